#pragma once
// A content library with nothing in it: for a layer stack whose views only need anchors.
#include "layers/LayerContent.h"

namespace qmtest {

class NoContent final : public qm::LayerContent {
public:
    engine::Routine Load(std::string, LoadDone, std::function<bool()>, int) override { co_return; }
    std::string LabelOf(std::string_view) const override { return "empty"; }
    void Rescan(bool) override {}
    int EntryCount() const override { return 0; }
    std::string EntryId(int) const override { return {}; }
    int IndexOf(std::string_view) const override { return -1; }
};

} // namespace qmtest
