#pragma once
// Content ids and kinds. A content id names what a layer shows: empty, "sample:" + name,
// "sample:test-pattern", "guide:" + key, "sample3d:" + key, or a file path (full, or a bare
// file name found through the catalogue's file-name index). Ids compare ordinally.
#include <cstdint>
#include <string_view>

namespace qm {

// Stored as its integer.
enum class ContentKind : std::int32_t { Image = 0, Pdf = 1, Svg = 2, Model = 3 };

// What a load learnt about the content: its real width (0 = unknown), the number of pages and
// the zero-based page actually shown.
struct ContentInfo {
    float WidthMM = 0;
    std::int32_t PageCount = 1;
    std::int32_t Page = 0;

    friend bool operator==(const ContentInfo&, const ContentInfo&) = default;
};

class ContentKinds {
public:
    // Image for empty ids and every "sample:" id, Model for "sample3d:", otherwise by the
    // lower-cased extension (.pdf, .svg, .glb/.gltf/.obj/.stl); anything else is an Image.
    static ContentKind Of(std::string_view id);
    // Every kind but Model lies flat on a board.
    static bool IsFlat(ContentKind kind) { return kind != ContentKind::Model; }
};

} // namespace qm
