/*
 * Decides a content's kind from its id alone, without opening a file: prefixes are tested first,
 * and only the remaining ids are judged by extension.
 */
#include "content/ContentKinds.h"

#include <string>

namespace qm {

namespace {

std::string LowerExtension(std::string_view id) {
    auto slash = id.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? id : id.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A leading dot starts a name, not an extension, so "plans/.pdf" yields nothing.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

} // namespace

ContentKind ContentKinds::Of(std::string_view id) {
    // The colon keeps "sample3d:" ids out of this test.
    if (id.empty() || id.starts_with("sample:")) return ContentKind::Image;
    if (id.starts_with("sample3d:")) return ContentKind::Model;
    std::string ext = LowerExtension(id);
    if (ext == ".pdf") return ContentKind::Pdf;
    if (ext == ".svg") return ContentKind::Svg;
    if (ext == ".glb" || ext == ".gltf" || ext == ".obj" || ext == ".stl") return ContentKind::Model;
    // Guide ids such as "guide:grid-1cm" have no extension and end here.
    return ContentKind::Image;
}

} // namespace qm
