#include "engine/text/Font.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H

#include "engine/assets/Assets.h"
#include "engine/core/Tasks.h"
#include "engine/core/Time.h"
#include "engine/scene/Texture.h"
#include "engine/text/GlyphCache.h"

namespace engine {

Event<Font&> Font::AtlasRebuilt;
Event<Font&> Font::GlyphsArrived;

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

// A glyph's distance field as FreeType made it (rows top-down), and its metrics at FieldSize.
struct Font::Raster : GlyphField {
    bool present = false; // the face has it
};

// The glyph thread's side of one font: FreeType objects of its own (a face is never used by two
// threads), opened on its first job, and what it finished for the main thread to collect.
struct Font::Worker {
    std::string name, path, boldPath;
    std::mutex faceLock;
    std::unique_ptr<Faces> faces;
    bool opened = false;
    // Under faceLock: every field known (read from the cache file or made here), the font's
    // key, the cache file those were last read from, and whether some are not in it yet.
    GlyphCache::Fields fields;
    std::uint64_t key = 0;
    bool keyed = false;
    std::filesystem::path cacheFile;
    bool unsaved = false;
    std::atomic<int> made{0}, fromCache{0};
    std::mutex doneLock;
    std::vector<std::pair<int, Raster>> done; // style, raster; the code point is in `codes`
    std::vector<char32_t> codes;
    std::atomic<int> queued{0};
};

namespace {

std::atomic<bool> onWorker{false};
std::atomic<std::int64_t> glyphThreadNanoseconds{0};

std::int64_t ThreadCpuNanoseconds() {
    return std::int64_t(Time::ThreadCpuSeconds() * 1e9);
}

std::mutex& CacheFolderLock() {
    static std::mutex lock;
    return lock;
}
std::filesystem::path& CacheFolder() {
    static std::filesystem::path folder;
    return folder;
}

// One thread for every font's glyphs, apart from the pool that decodes pictures, so that a
// glyph never waits behind a large picture.
TaskPool& GlyphThread() {
    static TaskPool pool(1);
    return pool;
}

// Never destroyed: fonts held by statics go at exit, in any order.
std::vector<Font*>& LiveFonts() {
    static auto* fonts = new std::vector<Font*>();
    return *fonts;
}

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

Font::Font(std::string name, std::unique_ptr<Faces> faces) : name_(std::move(name)), faces_(std::move(faces)) {
    LiveFonts().push_back(this);
}

Font::~Font() {
    auto& live = LiveFonts();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

namespace {

// Opens a face set for the glyph size; false when the regular face cannot be read.
bool OpenFaces(const std::string& path, const std::string& boldPath, FT_Library& library, FT_Face& regular,
               FT_Face& bold, int spread, int size) {
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Int s = spread;
    FT_Property_Set(library, "sdf", "spread", &s);
    if (FT_New_Face(library, path.c_str(), 0, &regular) != 0) {
        regular = nullptr;
        return false;
    }
    if (!boldPath.empty() && FT_New_Face(library, boldPath.c_str(), 0, &bold) != 0) bold = nullptr;
    for (FT_Face face : {regular, bold})
        if (face) FT_Set_Pixel_Sizes(face, 0, size);
    return true;
}

} // namespace

void Font::SetRasteriseOnWorker(bool worker) {
    onWorker = worker;
}

bool Font::RasterisesOnWorker() {
    return onWorker;
}

void Font::SetGlyphCacheFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(CacheFolderLock());
    CacheFolder() = folder;
}

std::filesystem::path Font::GlyphCacheFolder() {
    std::lock_guard lock(CacheFolderLock());
    return CacheFolder();
}

int Font::GlyphsMade() const {
    return worker_ ? worker_->made.load() : 0;
}

int Font::GlyphsFromCache() const {
    return worker_ ? worker_->fromCache.load() : 0;
}

Font::GlyphThreadStats Font::ThreadStats() {
    GlyphThreadStats stats;
    for (Font* f : LiveFonts()) {
        stats.made += f->GlyphsMade();
        stats.fromCache += f->GlyphsFromCache();
    }
    stats.cpuSeconds = double(glyphThreadNanoseconds.load()) * 1e-9;
    return stats;
}

bool Font::GlyphThreadBusy() {
    for (Font* f : LiveFonts()) {
        if (!f->worker_) continue;
        if (f->worker_->queued.load() > 0) return true;
        std::lock_guard lock(f->worker_->doneLock);
        if (!f->worker_->done.empty()) return true;
    }
    return false;
}

std::shared_ptr<Font> Font::FromFile(const std::string& path, const std::string& boldPath, std::string name,
                                     std::string* error) {
    auto faces = std::make_unique<Faces>();
    if (FT_Error e = FT_Init_FreeType(&faces->library)) {
        if (error) *error = "freetype: " + FreeTypeError(e);
        return nullptr;
    }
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
    auto font = std::shared_ptr<Font>(new Font(std::move(name), std::move(faces)));
    font->path_ = path;
    font->boldPath_ = font->faces_->bold ? boldPath : std::string();
    return font;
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

namespace {

// The glyph's distance field and metrics from a face sized to the field size.
template <class Raster> void RenderGlyph(FT_Face face, bool embolden, char32_t c, bool render, Raster& out) {
    FT_UInt index = FT_Get_Char_Index(face, c);
    // Unknown characters get no entry: they measure and draw as nothing.
    if (index == 0) return;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (embolden) FT_GlyphSlot_Embolden(slot);
    out.present = true;
    out.advance = static_cast<float>(slot->advance.x) / 64.0f;
    if (!render || slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0 ||
        FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) != 0 || slot->bitmap.width == 0 || slot->bitmap.rows == 0)
        return;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // FreeType may hand rows bottom-up (negative pitch); copy top-down.
    out.rows.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int r = 0; r < out.height; ++r) {
        const unsigned char* src = bitmap.pitch >= 0
                                       ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch
                                       : bitmap.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - r) * -bitmap.pitch;
        std::copy(src, src + out.width, out.rows.begin() + static_cast<std::ptrdiff_t>(r) * out.width);
    }
}

} // namespace

bool Font::Place(char32_t c, FontStyle style, const Raster& raster, bool& grew) {
    Entry entry;
    entry.info.advance = raster.advance;
    if (!raster.rows.empty()) {
        auto placed = atlas_.Add(raster.width, raster.height, raster.rows.data(), raster.width, entry.rect);
        if (placed == GlyphAtlas::Placed::Full) return false;
        grew = grew || placed == GlyphAtlas::Placed::Grew;
        entry.info.minX = static_cast<float>(raster.left);
        entry.info.maxX = static_cast<float>(raster.left + raster.width);
        entry.info.maxY = static_cast<float>(raster.top);
        entry.info.minY = static_cast<float>(raster.top - raster.height);
    }
    glyphs_[{c, static_cast<int>(style)}] = entry;
    return true;
}

bool Font::Rasterise(char32_t c, FontStyle style, bool& grew) {
    FT_Face face = faces_->For(style);
    Raster raster;
    RenderGlyph(face, style == FontStyle::Bold && face != faces_->bold, c, true, raster);
    if (!raster.present) return true;
    return Place(c, style, raster, grew);
}

void Font::Prepare(std::u32string_view characters, FontStyle style) {
    if (onWorker && HasFace()) Queue(characters, style);
}

bool Font::IsPending(char32_t c, FontStyle style) const {
    return pending_.contains({c, static_cast<int>(style)});
}

void Font::Queue(std::u32string_view characters, FontStyle style) {
    if (!sized_) {
        for (FT_Face face : {faces_->regular, faces_->bold})
            if (face) FT_Set_Pixel_Sizes(face, 0, FieldSize);
        sized_ = true;
    }
    std::vector<char32_t> wanted;
    for (char32_t c : characters) {
        const std::pair<char32_t, int> key{c, static_cast<int>(style)};
        if (c < 0x20 || glyphs_.contains(key) || pending_.contains(key)) continue;
        // The advance now (loading an outline is quick; its distance field is what is slow), so
        // that text measures and places right before its glyphs arrive.
        FT_Face face = faces_->For(style);
        Raster metrics;
        RenderGlyph(face, style == FontStyle::Bold && face != faces_->bold, c, false, metrics);
        if (!metrics.present) continue;
        Entry entry;
        entry.info.advance = metrics.advance;
        glyphs_[key] = entry;
        pending_.insert(key);
        wanted.push_back(c);
    }
    if (wanted.empty()) return;
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
        worker_->name = name_;
        worker_->path = path_;
        worker_->boldPath = boldPath_;
    }
    worker_->queued.fetch_add(1);
    GlyphThread().Post([worker = worker_, wanted = std::move(wanted), style] {
        const std::int64_t started = ThreadCpuNanoseconds();
        {
            std::lock_guard faces(worker->faceLock);
            if (!worker->opened) {
                worker->opened = true;
                auto f = std::make_unique<Faces>();
                if (OpenFaces(worker->path, worker->boldPath, f->library, f->regular, f->bold, SdfSpread, FieldSize))
                    worker->faces = std::move(f);
                worker->keyed = worker->faces &&
                                GlyphCache::FontKey(worker->path, worker->boldPath, FieldSize, SdfSpread, worker->key);
            }
            // The cache file of the folder set now (a later run in the process may set another).
            const std::filesystem::path folder = GlyphCacheFolder();
            const std::filesystem::path file =
                worker->keyed && !folder.empty() ? GlyphCache::FileFor(folder, worker->name) : std::filesystem::path();
            if (file != worker->cacheFile) {
                worker->cacheFile = file;
                GlyphCache::Fields stored;
                // Missing, damaged or another font's: replaced with what this font knows.
                worker->unsaved = !file.empty() && !GlyphCache::Read(file, worker->key, stored);
                for (auto& [k, field] : stored)
                    worker->fields.try_emplace(k, std::move(field));
            }
            const int styleKey = static_cast<int>(style);
            for (char32_t c : wanted) {
                Raster raster;
                if (auto it = worker->fields.find({c, styleKey}); it != worker->fields.end()) {
                    static_cast<GlyphField&>(raster) = it->second;
                    raster.present = true;
                    worker->fromCache.fetch_add(1);
                } else if (worker->faces) {
                    FT_Face face = worker->faces->For(style);
                    RenderGlyph(face, style == FontStyle::Bold && face != worker->faces->bold, c, true, raster);
                    worker->made.fetch_add(1);
                    if (raster.present) {
                        worker->fields[{c, styleKey}] = raster;
                        worker->unsaved = true;
                    }
                }
                std::lock_guard done(worker->doneLock);
                worker->done.emplace_back(styleKey, std::move(raster));
                worker->codes.push_back(c);
            }
            // Written once the thread has caught up with this font (the start-up's preparation
            // is several jobs), and again whenever later glyphs were new.
            if (worker->unsaved && worker->queued.load() == 1 && !worker->cacheFile.empty() && !worker->fields.empty()) {
                std::error_code ec;
                std::filesystem::create_directories(worker->cacheFile.parent_path(), ec);
                std::string error;
                GlyphCache::Write(worker->cacheFile, worker->key, worker->fields, error);
                worker->unsaved = false; // a cache that cannot be written is simply not kept
            }
        }
        glyphThreadNanoseconds.fetch_add(ThreadCpuNanoseconds() - started);
        worker->queued.fetch_sub(1);
    });
}

bool Font::Deliver() {
    if (!worker_) return false;
    std::vector<std::pair<int, Raster>> done;
    std::vector<char32_t> codes;
    {
        // At most a frame's share: a start that reads hundreds from the cache file spreads them
        // over a few frames rather than placing them all in one.
        std::lock_guard lock(worker_->doneLock);
        if (worker_->done.size() <= MaxDeliveredAFrame) {
            done.swap(worker_->done);
            codes.swap(worker_->codes);
        } else {
            const auto n = static_cast<std::ptrdiff_t>(MaxDeliveredAFrame);
            done.assign(std::make_move_iterator(worker_->done.begin()), std::make_move_iterator(worker_->done.begin() + n));
            codes.assign(worker_->codes.begin(), worker_->codes.begin() + n);
            worker_->done.erase(worker_->done.begin(), worker_->done.begin() + n);
            worker_->codes.erase(worker_->codes.begin(), worker_->codes.begin() + n);
        }
    }
    if (done.empty()) return false;
    bool grew = false, cleared = false;
    for (std::size_t i = 0; i < done.size(); ++i) {
        const auto style = static_cast<FontStyle>(done[i].first);
        const char32_t c = codes[i];
        pending_.erase({c, done[i].first});
        const Raster& raster = done[i].second;
        if (!raster.present) {
            glyphs_.erase({c, done[i].first});
            continue;
        }
        if (!Place(c, style, raster, grew)) {
            // Full at the largest size: start again; the labels ask for what they still show.
            atlas_.Clear();
            std::erase_if(glyphs_, [&](const auto& g) { return !pending_.contains(g.first); });
            cleared = true;
            Place(c, style, raster, grew);
        }
    }
    SyncTexture();
    if (grew || cleared) {
        ++generation_;
        AtlasRebuilt(*this);
    } else {
        GlyphsArrived(*this);
    }
    return true;
}

void Font::DeliverAll() {
    // A handler may make or free fonts: go through a copy, checking each is still there.
    std::vector<Font*> fonts = LiveFonts();
    for (Font* f : fonts)
        if (std::find(LiveFonts().begin(), LiveFonts().end(), f) != LiveFonts().end()) f->Deliver();
}

void Font::FinishAll() {
    while (GlyphThreadBusy()) {
        DeliverAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DeliverAll();
}

void Font::RequestCharacters(std::u32string_view characters, int size, FontStyle style) {
    if (!HasFace() || size <= 0) return;
    if (onWorker) {
        Queue(characters, style);
        return;
    }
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
            i = static_cast<std::size_t>(-1);
        }
    }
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
