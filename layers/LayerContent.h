#pragma once
// What the layer stack asks of the content library: the catalogue's labels and order (for
// stepping through it) and loading. The application passes the image library through
// ImageLibraryContent; the stack's tests pass a scripted one, so that they decide when and
// how each load ends. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "content/ContentKinds.h"
#include "engine/core/Routine.h"
#include "models/ModelLoader.h"

namespace engine {
class Texture;
}

namespace qm {

class LayerContent {
public:
    // texture (none on failure, for an empty id and for the test pattern), error (empty when
    // none), facts; called exactly once when the load ends.
    using LoadDone =
        std::function<void(std::shared_ptr<engine::Texture> texture, const std::string& error, ContentInfo info)>;

    virtual ~LayerContent() = default;

    // A layer picture: with mipmaps, not kept readable on the CPU. wanted is asked before
    // every expensive step; false ends the load with "superseded".
    virtual engine::Routine Load(std::string id, LoadDone done, std::function<bool()> wanted, int page) = 0;
    // A model layer's model (the model loader's routine with the entry's file); done is called
    // once. Without a model loader every model ends with "model not found".
    virtual engine::Routine LoadModel(std::string id, ModelLoader::Done done, std::function<bool()> wanted);
    // "empty", the entry's label, or "missing image".
    virtual std::string LabelOf(std::string_view id) const = 0;
    // A throttled rescan of the folders.
    virtual void Rescan(bool force) = 0;
    virtual int EntryCount() const = 0;
    virtual std::string EntryId(int index) const = 0;
    // The entry's position, or -1 when the id has no entry.
    virtual int IndexOf(std::string_view id) const = 0;
};

} // namespace qm
