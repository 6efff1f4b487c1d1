#pragma once
// A font loaded by asset path ("Fonts/Inter") with its dynamic glyph atlas. Glyphs are
// rasterised on request, per code point and style, as signed-distance fields at one field
// size: a distance field scales cleanly, so one field serves every raster size and stays sharp
// at any viewing distance, and each glyph costs the slow field rendering once rather than once
// per size. Metrics are the outline's own at the asked raster size (unhinted, so they scale
// exactly). When the atlas has to grow or be cleared the font raises AtlasRebuilt, and every
// label using the font lays itself out again. Main thread only.
//
// With SetRasteriseOnWorker(true) (the application on a headset) glyphs are never rendered in
// the caller's frame: a request queues the missing ones for the glyph thread (one for every
// font, with FreeType faces of its own) and returns; DeliverAll, once a frame, puts what the
// thread finished into the atlases and raises GlyphsArrived, and the labels that lacked a glyph
// lay themselves out again, from the next frame. Prepare makes glyphs ahead (at start-up).
// With a glyph cache folder set (SetGlyphCacheFolder), the glyph thread first reads the font's
// cache file there (engine/text/GlyphCache: keyed by the font's bytes, field size and format)
// and makes only the fields it lacks; once it has caught up with a font and made new ones, it
// writes the file again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

class Texture;

enum class FontStyle { Normal = 0, Bold = 1 };

// A glyph at one raster size, in pixels of that size, relative to the pen position on the
// baseline (y up). The quad includes the distance field's margin.
struct CharacterInfo {
    float advance = 0;
    float minX = 0;
    float maxX = 0;
    float minY = 0;
    float maxY = 0;
    Vec2 uvMin{0, 0}; // texture coordinates of the quad's lower-left corner
    Vec2 uvMax{0, 0}; // and of its upper-right corner
    bool HasQuad() const { return maxX > minX && maxY > minY; }
};

class Font {
public:
    // The raster size of the distance fields in the atlas, and their margin around each glyph
    // in pixels of that size (the distance at which the field reaches 0 or 255).
    static constexpr int FieldSize = 32;
    static constexpr int SdfSpread = 4;

    // Loads the font at the asset path; a bold face is taken from the asset path + "-Bold"
    // when there is one, else emboldened from the regular outlines. None when the asset is
    // missing or unreadable (error says why).
    static std::shared_ptr<Font> Load(std::string_view assetPath, std::string* error = nullptr);
    static std::shared_ptr<Font> FromFile(const std::string& path, const std::string& boldPath,
                                          std::string name, std::string* error = nullptr);
    // The built-in font, for when a font asset is absent: a font from the system's font folders.
    // It may have no face at all (then it has no glyphs, and labels with it show nothing).
    static std::shared_ptr<Font> Default();

    // Raised when a font's atlas image grew or was cleared: texture coordinates of its glyphs
    // changed and AtlasTexture() is a new texture.
    static Event<Font&> AtlasRebuilt;
    // Raised by DeliverAll when glyphs a layout lacked have arrived (the atlas kept its size, so
    // the glyphs already placed kept their texture coordinates).
    static Event<Font&> GlyphsArrived;

    // Whether glyphs are rasterised on the glyph thread (off: in the request, as tests expect).
    static void SetRasteriseOnWorker(bool onWorker);
    static bool RasterisesOnWorker();
    // The folder of the glyph thread's cache files (the application's cache folder); empty: none.
    static void SetGlyphCacheFolder(const std::filesystem::path& folder);
    static std::filesystem::path GlyphCacheFolder();
    // Whether glyphs are on their way for any font: queued on the glyph thread, or made and not
    // yet delivered.
    static bool GlyphThreadBusy();
    // DeliverAll puts at most this many of a font's glyphs into its atlas a frame (about 0.1 ms).
    static constexpr std::size_t MaxDeliveredAFrame = 96;
    // What the glyph thread did for the fonts alive now: fields rendered, fields taken from the
    // cache files, and the CPU time it has spent (every font, since the process started).
    struct GlyphThreadStats {
        int made = 0, fromCache = 0;
        double cpuSeconds = 0;
    };
    static GlyphThreadStats ThreadStats();
    // The fields this font's glyph thread rendered, and those it took from the cache file.
    int GlyphsMade() const;
    int GlyphsFromCache() const;
    // Puts the glyphs the thread finished into every font's atlas (at most MaxDeliveredAFrame
    // each); main thread, once a frame.
    static void DeliverAll();
    // Blocks until the glyph thread has nothing left, then delivers (tests and start-up tools).
    static void FinishAll();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& Name() const { return name_; }
    bool HasFace() const;
    bool HasBoldFace() const;

    // Makes sure these code points are in the atlas for the raster size and style. Raises
    // AtlasRebuilt (at most once) when the atlas grew or had to be cleared.
    void RequestCharacters(std::u32string_view characters, int size, FontStyle style = FontStyle::Normal);
    // Makes the glyphs ahead on the glyph thread, when glyphs are rasterised there (nothing
    // otherwise: a request makes them when they are first needed).
    void Prepare(std::u32string_view characters, FontStyle style = FontStyle::Normal);
    // Whether a glyph was asked for and is still being made.
    bool IsPending(char32_t c, FontStyle style) const;
    // The glyph's info at that raster size when it was requested in that style and the font
    // has it.
    bool GetCharacterInfo(char32_t c, int size, FontStyle style, CharacterInfo& out) const;
    // Whether the font maps the code point to a glyph at all.
    bool HasCharacter(char32_t c) const;
    // Ascender and descender (negative) in pixels at that size, for placing the baseline.
    float Ascender(int size) const;
    float Descender(int size) const;

    const GlyphAtlas& Atlas() const { return atlas_; }
    // The atlas as a texture (single channel, bilinear, clamped). Kept up to date with the
    // atlas from the first call on; a rebuild replaces it with a new texture.
    std::shared_ptr<Texture> AtlasTexture();
    // Bumped on every rebuild; labels compare it to know their layout is stale.
    std::uint64_t AtlasGeneration() const { return generation_; }

private:
    struct Faces;
    struct Worker;
    struct Raster;
    Font(std::string name, std::unique_ptr<Faces> faces);
    // Queues the glyphs not yet in the atlas nor on their way.
    void Queue(std::u32string_view characters, FontStyle style);
    // Puts finished glyphs into the atlas; false when there were none.
    bool Deliver();
    // Into the atlas: false when it was full.
    bool Place(char32_t c, FontStyle style, const Raster& raster, bool& grew);
    // false when the atlas was full and had to be cleared.
    bool Rasterise(char32_t c, FontStyle style, bool& grew);

    std::string name_;
    std::unique_ptr<Faces> faces_;
    GlyphAtlas atlas_;
    // A glyph at FieldSize.
    struct Entry {
        CharacterInfo info;
        AtlasRect rect;
    };
    std::map<std::pair<char32_t, int>, Entry> glyphs_;
    void SyncTexture(bool create = false);

    std::shared_ptr<Worker> worker_; // made on the first queued glyph
    std::string path_, boldPath_;
    std::set<std::pair<char32_t, int>> pending_;

    std::uint64_t generation_ = 0;
    bool sized_ = false;
    std::shared_ptr<Texture> texture_;
    std::uint64_t textureRevision_ = 0;
};

} // namespace engine
