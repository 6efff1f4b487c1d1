// The glyph thread's cache file: a second start takes every field it has from the file and
// makes none, fields made later are added, and a file that is truncated, damaged or made for
// other faces or another format is ignored (the glyphs are made again, right) and replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/text/Font.h"
#include "engine/text/GlyphCache.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

namespace fs = std::filesystem;

const char* Regular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const char* Bold = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
const std::u32string Text = U"Quillmaren 0123 \u00c4\u00d6 \u2192";

// The glyph thread on, with its cache in the folder, for one test.
struct OnTheGlyphThread {
    // Both settings are static on Font, so they reach every font in the process. The tests build
    // this before their fonts and after their TempDir; locals are destroyed in reverse order, so
    // the settings are reset before the TempDir goes.
    explicit OnTheGlyphThread(const fs::path& folder) {
        Font::SetRasteriseOnWorker(true);
        Font::SetGlyphCacheFolder(folder);
    }
    ~OnTheGlyphThread() {
        Font::SetRasteriseOnWorker(false);
        Font::SetGlyphCacheFolder({});
    }
};

// Each call builds a new Font from the same faces under the same name, which stands in for a fresh
// start of the program. Callers look at the counts and the cache file right after it returns, so
// it must end with FinishAll. A font that failed to load is returned null after the failure is
// recorded.
std::shared_ptr<Font> Prepared(const std::u32string& text = Text) {
    auto font = Font::FromFile(Regular, Bold, "Fonts/Test");
    EXPECT_TRUE(font);
    if (!font) return font;
    font->Prepare(text, FontStyle::Normal);
    font->Prepare(text, FontStyle::Bold);
    Font::FinishAll();
    return font;
}

// A glyph's metrics and the pixels of its field, wherever its atlas put it.
std::string FieldOf(const Font& font, char32_t c, FontStyle style) {
    CharacterInfo info;
    // Two fonts that both lack a glyph compare equal here, so the callers' checks on glyph counts
    // are what show that fields exist at all.
    if (!font.GetCharacterInfo(c, Font::FieldSize, style, info)) return "absent";
    std::string out = std::to_string(info.advance) + " " + std::to_string(info.minX) + " " +
                      std::to_string(info.maxX) + " " + std::to_string(info.minY) + " " + std::to_string(info.maxY);
    const auto& atlas = font.Atlas();
    // Adding 0.5 rounds to the nearest texel. An edge at texel 40 that comes back from the uv as
    // 39.9999 would be cut to 39 without it, shifting the compared pixels by one column.
    const int x0 = int(info.uvMin.x * atlas.Width() + 0.5f), x1 = int(info.uvMax.x * atlas.Width() + 0.5f);
    // uvMax.y gives the first row and uvMin.y the end, because v runs against the row order.
    // Swapped, the loop below would copy nothing and differing pixels would go unnoticed.
    const int y0 = int(info.uvMax.y * atlas.Height() + 0.5f), y1 = int(info.uvMin.y * atlas.Height() + 0.5f);
    for (int y = y0; y < y1; ++y)
        out.append(reinterpret_cast<const char*>(&atlas.Pixels()[std::size_t(y) * atlas.Width() + x0]),
                   std::size_t(x1 - x0));
    return out;
}

void ExpectSameFields(const Font& a, const Font& b, const std::string& what) {
    for (char32_t c : Text)
        for (FontStyle style : {FontStyle::Normal, FontStyle::Bold})
            EXPECT_EQ(FieldOf(a, c, style), FieldOf(b, c, style)) << what << ": U+" << std::hex << unsigned(c);
}

// The folder must exist, as directory_iterator throws otherwise.
bool NoTemporaryFiles(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part") return false;
    return true;
}

} // namespace

TEST(GlyphCache, ASecondStartTakesWhatTheFirstMadeAndLaterGlyphsAreAdded) {
    qmtest::TempDir dir("glyphs");
    const fs::path folder = dir / "glyphs";
    OnTheGlyphThread on(folder);
    auto first = Prepared();
    ASSERT_TRUE(first);
    // Text has 17 different code points, so two styles give at most 34 glyphs; 20 is a loose lower
    // bound.
    EXPECT_GT(first->GlyphsMade(), 20);
    EXPECT_EQ(first->GlyphsFromCache(), 0);
    const fs::path file = folder / "Fonts-Test.glyphs";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(NoTemporaryFiles(folder));

    auto second = Prepared();
    EXPECT_EQ(second->GlyphsMade(), 0);
    EXPECT_EQ(second->GlyphsFromCache(), first->GlyphsMade());
    ExpectSameFields(*first, *second, "from the cache");

    // A glyph first met later is made once and kept for the next start.
    second->RequestCharacters(U"z", 24, FontStyle::Normal);
    second->RequestCharacters(U"z", 24, FontStyle::Bold);
    Font::FinishAll();
    // One new letter in two styles makes two fields. They were requested at size 24 yet are
    // compared at FieldSize below, so one field serves both sizes.
    EXPECT_EQ(second->GlyphsMade(), 2);
    auto third = Prepared(Text + U"z");
    EXPECT_EQ(third->GlyphsMade(), 0);
    EXPECT_EQ(FieldOf(*third, U'z', FontStyle::Bold), FieldOf(*second, U'z', FontStyle::Bold));
    EXPECT_TRUE(NoTemporaryFiles(folder));
}

// Read back all at once, a start's glyphs still reach the atlas a frame's share at a time.
TEST(GlyphCache, GlyphsReadBackArriveAFramesShareAtATime) {
    qmtest::TempDir dir("glyphs");
    OnTheGlyphThread on(dir / "glyphs");
    std::u32string latin;
    // The range gives 350 code points. Those that are not pending after Prepare are left out of
    // the wanted count below.
    for (char32_t c = 0x21; c < 0x17f; ++c)
        latin += c;
    // This font only fills the cache file and is dropped at once; the next one does the reading.
    Prepared(latin);
    auto font = Font::FromFile(Regular, Bold, "Fonts/Test");
    font->Prepare(latin, FontStyle::Normal);
    const int wanted = int(std::count_if(latin.begin(), latin.end(),
                                         [&](char32_t c) { return font->IsPending(c, FontStyle::Normal); }));
    ASSERT_GT(wanted, int(Font::MaxDeliveredAFrame) + 10);
    // Polls for at least 5 s without delivering anything. FinishAll here would empty the queue and
    // leave no backlog to measure.
    for (int i = 0; i < 5000 && font->GlyphsFromCache() < wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(font->GlyphsFromCache(), wanted);
    EXPECT_EQ(font->GlyphsMade(), 0);
    Font::DeliverAll();
    auto pending = [&] {
        return int(std::count_if(latin.begin(), latin.end(), [&](char32_t c) { return font->IsPending(c, FontStyle::Normal); }));
    };
    // The margin asserted above leaves at least 11 glyphs pending after one delivery, so the font
    // is still busy although all its fields have been read.
    EXPECT_EQ(pending(), wanted - int(Font::MaxDeliveredAFrame));
    EXPECT_TRUE(Font::GlyphThreadBusy());
    Font::FinishAll();
    EXPECT_EQ(pending(), 0);
    EXPECT_FALSE(Font::GlyphThreadBusy());
}

TEST(GlyphCache, ADamagedOrForeignFileIsIgnoredAndReplaced) {
    qmtest::TempDir dir("glyphs");
    const fs::path folder = dir / "glyphs";
    OnTheGlyphThread on(folder);
    auto reference = Prepared();
    ASSERT_TRUE(reference);
    const fs::path file = folder / "Fonts-Test.glyphs";
    const std::string good = qmtest::ReadFile(file);
    // Keeps the patched offsets inside the file, and size - 10 beyond the 32 header bytes, in the
    // body.
    ASSERT_GT(good.size(), 100u);
    // Works on a copy of the good bytes, so each case carries only its own damage.
    auto patched = [&](std::size_t at, unsigned char value) {
        std::string s = good;
        s[at] = char(value);
        return s;
    };
    // Header: magic (8), version (4), key (8), count (4), body hash (8).
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""},
                 {"truncated", good.substr(0, good.size() / 2)},
                 {"a field's byte changed", patched(good.size() - 10, good[good.size() - 10] ^ 0x55)},
                 {"another format version", patched(8, 9)},
                 {"made for other faces", patched(12, good[12] ^ 1)},
                 {"a count past the end", patched(20, good[20] + 7)},
                 {"not ours", std::string(400, 'x')}};
    for (const auto& c : cases) {
        // Overwrites the whole file, since the previous round left a good one behind.
        qmtest::WriteFile(file, c.bytes);
        auto font = Prepared();
        EXPECT_EQ(font->GlyphsFromCache(), 0) << c.name;
        EXPECT_EQ(font->GlyphsMade(), reference->GlyphsMade()) << c.name;
        ExpectSameFields(*reference, *font, c.name);
        // Replaced: the next start reads it whole.
        auto next = Prepared();
        EXPECT_EQ(next->GlyphsMade(), 0) << c.name;
        EXPECT_EQ(next->GlyphsFromCache(), reference->GlyphsMade()) << c.name;
    }
    EXPECT_TRUE(NoTemporaryFiles(folder));
}

TEST(GlyphCache, TheKeyFollowsTheFacesAndTheFieldSize) {
    std::uint64_t inter = 0, interBold = 0, icons = 0, larger = 0, again = 0;
    const std::string iconsPath = (qmtest::SourceDir() / "assets/Fonts/Icons.ttf").string();
    ASSERT_TRUE(GlyphCache::FontKey(Regular, "", 32, 4, inter));
    ASSERT_TRUE(GlyphCache::FontKey(Regular, Bold, 32, 4, interBold));
    ASSERT_TRUE(GlyphCache::FontKey(iconsPath, "", 32, 4, icons));
    // Only the third argument differs from the first call, so a different key must come from it.
    ASSERT_TRUE(GlyphCache::FontKey(Regular, "", 48, 4, larger));
    ASSERT_TRUE(GlyphCache::FontKey(Regular, "", 32, 4, again));
    EXPECT_EQ(inter, again);
    EXPECT_NE(inter, interBold);
    EXPECT_NE(inter, icons);
    EXPECT_NE(inter, larger);
    std::uint64_t none = 0;
    EXPECT_FALSE(GlyphCache::FontKey("/no/such/font.otf", "", 32, 4, none));
}
