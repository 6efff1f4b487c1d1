/*
 * Turns font outlines into signed-distance glyph images packed in one atlas, and answers metric
 * and texture-coordinate queries from the stored results. A caller first requests characters,
 * which rasterises the absent ones at FieldSize, brings an existing texture up to date and
 * announces atlas growth or clearing; only then can GetCharacterInfo find them, scaled to the
 * asked size. Glyph entries hold pixel rectangles in the atlas, so the two must be cleared
 * together. A font may hold no face, in which case requests do nothing and lookups fail.
 */
#include "engine/text/Font.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H

#include "engine/assets/Assets.h"
#include "engine/scene/Texture.h"

namespace engine {

// One event serves all fonts, so a handler must compare the font it is given with its own.
Event<Font&> Font::AtlasRebuilt;

struct Font::Faces {
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr; // none: bold is emboldened from the regular outlines
    ~Faces() {
        // Faces belong to the library and FT_Done_FreeType destroys any still open, so they are
        // closed first. The null checks let this run after a load that stopped halfway.
        if (bold) FT_Done_Face(bold);
        if (regular) FT_Done_Face(regular);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face For(FontStyle style) const { return style == FontStyle::Bold && bold ? bold : regular; }
};

namespace {

std::string FreeTypeError(FT_Error code) {
    // FT_Error_String gives null when FreeType was built without its message table, so the number
    // is shown instead.
    const char* text = FT_Error_String(code);
    return text ? text : "freetype error " + std::to_string(code);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

Font::Font(std::string name, std::unique_ptr<Faces> faces)
    : name_(std::move(name)), faces_(std::move(faces)) {}
// Defined here, where Faces is complete, since unique_ptr cannot delete an incomplete type.
Font::~Font() = default;

std::shared_ptr<Font> Font::FromFile(const std::string& path, const std::string& boldPath, std::string name,
                                     std::string* error) {
    auto faces = std::make_unique<Faces>();
    if (FT_Error e = FT_Init_FreeType(&faces->library)) {
        if (error) *error = "freetype: " + FreeTypeError(e);
        return nullptr;
    }
    // The spread must be in place before the first render, as it fixes the margin and slope of
    // every field in the atlas.
    FT_Int spread = SdfSpread;
    FT_Property_Set(faces->library, "sdf", "spread", &spread);
    if (FT_Error e = FT_New_Face(faces->library, path.c_str(), 0, &faces->regular)) {
        faces->regular = nullptr;
        if (error) *error = "cannot read font " + path + ": " + Lower(FreeTypeError(e));
        return nullptr;
    }
    if (!FT_IS_SCALABLE(faces->regular)) {
        if (error) *error = "font has no outlines: " + path;
        return nullptr;
    }
    // A missing or broken bold face is no failure: bold text is emboldened instead.
    if (!boldPath.empty() && FT_New_Face(faces->library, boldPath.c_str(), 0, &faces->bold) != 0)
        faces->bold = nullptr;
    return std::shared_ptr<Font>(new Font(std::move(name), std::move(faces)));
}

std::shared_ptr<Font> Font::Load(std::string_view assetPath, std::string* error) {
    static const std::vector<std::string> FontExtensions{".otf", ".ttf"};
    auto path = Assets::Resolve(assetPath, FontExtensions);
    if (!path) {
        if (error) *error = "font asset is missing: " + std::string(assetPath);
        return nullptr;
    }
    // For "Fonts/Inter" this looks up "Fonts/Inter-Bold"; no match becomes an empty path, which
    // FromFile skips.
    auto bold = Assets::Resolve(std::string(assetPath) + "-Bold", FontExtensions);
    return FromFile(path->string(), bold ? bold->string() : std::string(), std::string(assetPath), error);
}

std::shared_ptr<Font> Font::Default() {
    static std::shared_ptr<Font> font = [] {
        static const std::array<std::array<const char*, 2>, 3> Candidates{{
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
            {"/system/fonts/Roboto-Regular.ttf", ""},
            {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
             "/usr/share/fonts/opentype/inter/Inter-Bold.otf"},
        }};
        for (const auto& [regular, bold] : Candidates) {
            std::error_code ec;
            if (!std::filesystem::exists(regular, ec)) continue;
            if (auto f = FromFile(regular, bold, "Default")) return f;
        }
        // With no usable candidate the font is made without faces, so callers get an object rather
        // than null.
        return std::shared_ptr<Font>(new Font("Default", nullptr));
    }();
    return font;
}

bool Font::HasFace() const {
    return faces_ && faces_->regular;
}
bool Font::HasBoldFace() const {
    return faces_ && faces_->bold;
}

bool Font::HasCharacter(char32_t c) const {
    // Glyph index 0 is FreeType's answer for an unmapped code point.
    return HasFace() && FT_Get_Char_Index(faces_->regular, c) != 0;
}

float Font::Ascender(int size) const {
    if (!HasFace()) return size * 0.8f;
    // Face metrics are in font units: an ascender of 1900 with 2000 units per em at size 20 gives
    // 19 pixels. No pixel size has to be set on the face for this.
    return static_cast<float>(faces_->regular->ascender) * size / faces_->regular->units_per_EM;
}

float Font::Descender(int size) const {
    if (!HasFace()) return size * -0.2f;
    return static_cast<float>(faces_->regular->descender) * size / faces_->regular->units_per_EM;
}

// Returns false only when the atlas is full, before an entry is stored, so the caller can clear
// and retry. Characters that cannot be loaded return true without an entry, and are tried again at
// each later request.
bool Font::Rasterise(char32_t c, FontStyle style, bool& grew) {
    FT_Face face = faces_->For(style);
    FT_UInt index = FT_Get_Char_Index(face, c);
    // Unknown characters get no entry: they measure and draw as nothing.
    if (index == 0) return true;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return true;
    FT_GlyphSlot slot = face->glyph;
    // Emboldening works on the outline and also widens the advance, so it comes before the advance
    // is read and the field is rendered.
    if (style == FontStyle::Bold && face != faces_->bold) FT_GlyphSlot_Embolden(slot);

    Entry entry;
    entry.info.advance = static_cast<float>(slot->advance.x) / 64.0f;
    // A space has no contours, so it keeps an empty rectangle and only its advance, which still
    // moves the pen.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0 &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) == 0 && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
        const FT_Bitmap& bitmap = slot->bitmap;
        int width = static_cast<int>(bitmap.width);
        int height = static_cast<int>(bitmap.rows);
        // FreeType may hand rows bottom-up (negative pitch); copy top-down.
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height);
        for (int r = 0; r < height; ++r) {
            const unsigned char* src =
                bitmap.pitch >= 0
                    ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch
                    : bitmap.buffer + static_cast<std::ptrdiff_t>(height - 1 - r) * -bitmap.pitch;
            std::copy(src, src + width, rows.begin() + static_cast<std::ptrdiff_t>(r) * width);
        }
        auto placed = atlas_.Add(width, height, rows.data(), width, entry.rect);
        if (placed == GlyphAtlas::Placed::Full) return false;
        grew = grew || placed == GlyphAtlas::Placed::Grew;
        // With bitmap_left -3, bitmap_top 25 and a 20 by 30 bitmap, the quad spans x -3 to 17 and
        // y -5 to 25.
        entry.info.minX = static_cast<float>(slot->bitmap_left);
        entry.info.maxX = static_cast<float>(slot->bitmap_left + width);
        entry.info.maxY = static_cast<float>(slot->bitmap_top);
        entry.info.minY = static_cast<float>(slot->bitmap_top - height);
    }
    glyphs_[{c, static_cast<int>(style)}] = entry;
    return true;
}

void Font::RequestCharacters(std::u32string_view characters, int size, FontStyle style) {
    if (!HasFace() || size <= 0) return;
    if (!sized_) {
        for (FT_Face face : {faces_->regular, faces_->bold})
            if (face) FT_Set_Pixel_Sizes(face, 0, FieldSize);
        sized_ = true;
    }
    bool grew = false;
    bool cleared = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        if (c < 0x20 || glyphs_.contains({c, static_cast<int>(style)})) continue;
        if (!Rasterise(c, style, grew)) {
            if (cleared) break; // this request alone does not fit; keep what did
            // Full at the largest size: start again with only what this request needs.
            atlas_.Clear();
            glyphs_.clear();
            cleared = true;
            // The loop's ++i wraps this to 0, so characters placed earlier in this request and
            // lost in the clear are placed again.
            i = static_cast<std::size_t>(-1);
        }
    }
    // Texture and generation are updated before the event, so handlers already see the new state.
    SyncTexture();
    if (grew || cleared) {
        ++generation_;
        AtlasRebuilt(*this);
    }
}

std::shared_ptr<Texture> Font::AtlasTexture() {
    if (!texture_) SyncTexture(true);
    return texture_;
}

void Font::SyncTexture(bool create) {
    if (!texture_ && !create) return;
    if (!texture_ || texture_->Width() != atlas_.Width() || texture_->Height() != atlas_.Height()) {
        // A new object rather than a resized one: materials holding the old texture keep
        // drawing it until they are told of the rebuild, and never see a half-updated image.
        texture_ =
            std::make_shared<Texture>(atlas_.Width(), atlas_.Height(), TextureFormat::R8, false, false);
        texture_->SetName(name_ + " atlas");
        texture_->SetFilter(FilterMode::Bilinear);
        texture_->SetWrap(WrapMode::Clamp);
        // The atlas revision is at least 1 from its constructor on, so 0 forces the upload below.
        textureRevision_ = 0;
    }
    if (textureRevision_ == atlas_.Revision()) return;
    // The atlas image's first row is the texture's row 0 (v = 0), as GetCharacterInfo assumes.
    texture_->SetPixels(atlas_.Pixels());
    textureRevision_ = atlas_.Revision();
}

bool Font::GetCharacterInfo(char32_t c, int size, FontStyle style, CharacterInfo& out) const {
    auto it = glyphs_.find({c, static_cast<int>(style)});
    if (it == glyphs_.end() || size <= 0) return false;
    float scale = static_cast<float>(size) / FieldSize;
    const CharacterInfo& field = it->second.info;
    out.advance = field.advance * scale;
    out.minX = field.minX * scale;
    out.maxX = field.maxX * scale;
    out.minY = field.minY * scale;
    out.maxY = field.maxY * scale;
    // The atlas image's first row is the texture's v = 0, so a glyph's top edge has the
    // smaller v. Computed here because growing the atlas changes every glyph's coordinates.
    const AtlasRect& r = it->second.rect;
    float w = static_cast<float>(atlas_.Width());
    float h = static_cast<float>(atlas_.Height());
    // A rectangle at (10, 20) of 30 by 40 in a 256-pixel atlas gives uvMin (10/256, 60/256) and
    // uvMax (40/256, 20/256).
    out.uvMin = {r.x / w, (r.y + r.height) / h};
    out.uvMax = {(r.x + r.width) / w, r.y / h};
    return true;
}

} // namespace engine
