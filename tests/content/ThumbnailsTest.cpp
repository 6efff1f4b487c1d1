// Library thumbnails and titles on real files through the real loaders and the headless
// renderer: sizes, eviction, retries, model previews and their size limit, and changes.
#include <gtest/gtest.h>

#include "content/Thumbnails.h"
#include "engine/assets/ImageCodec.h"
#include "engine/scene/Objects.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Scene.h"
#include "models/ModelLoader.h"
#include "tests/content/ContentFixtures.h"
#include "tests/gltf/GltfWriter.h"
#include "tests/render/RenderFixture.h"

namespace {

namespace fs = std::filesystem;
using qm::Thumbnails;

TEST(Thumbnails, SizesAndTitles) {
    struct Size {
        int w, h, tw, th;
    } sizes[] = {{4000, 3000, 320, 240}, {640, 333, 320, 166}, {100, 50, 100, 50}, {3000, 4000, 240, 320},
                 {5000, 1, 320, 1}};
    for (const auto& s : sizes)
        EXPECT_EQ(Thumbnails::ShrunkSize(s.w, s.h), std::make_pair(s.tw, s.th)) << s.w << "x" << s.h;
    EXPECT_EQ(Thumbnails::Details("/d/a.pdf", 210, 297, {210, 3, 0}), "PDF  3 pages  210 x 297 mm");
    EXPECT_EQ(Thumbnails::Details("/d/a.pdf", 210, 297, {210, 1, 0}), "PDF  1 page  210 x 297 mm");
    EXPECT_EQ(Thumbnails::Details("/d/a.svg", 200, 100, {150, 1, 0}), "SVG drawing  150 x 75 mm");
    EXPECT_EQ(Thumbnails::Details("guide:grid-1cm", 200, 100, {150, 1, 0}), "Drawing guide  150 x 75 mm");
    EXPECT_EQ(Thumbnails::Details("/d/a.png", 100, 50, {0, 1, 0}), "Picture  100 x 50 px");
}

class ThumbnailWork : public ::testing::Test {
protected:
    void SetUp() override {
        contenttest::ConfigureDevice(dir.Path());
        fs::create_directories(dir / "S" / "Download");
    }
    void TearDown() override {
        worker = {};
        thumbnails.reset();
        library.reset();
        engine::Objects::ReleaseDiscarded();
        scene.EndFrame();
    }
    fs::path Put(const std::string& name, const std::string& bytes) {
        fs::path p = dir / "S" / "Download" / name;
        contenttest::WriteBytes(p, bytes);
        return p;
    }
    void Start() {
        library = std::make_unique<qm::ImageLibrary>();
        thumbnails = std::make_unique<Thumbnails>(*library, models, engine::Vec4(0.2f, 0.2f, 0.25f, 1));
        thumbnails->SetClock([this] { return now; });
        worker = thumbnails->Worker();
    }
    // Steps the worker until nothing is queued or being worked on.
    void Drain(const std::vector<std::string>& ids) {
        for (int i = 0; i < 20000; ++i) {
            bool busy = false;
            for (const auto& id : ids) busy |= thumbnails->Queued(id);
            if (!busy) break;
            worker.Step();
            engine::Objects::ReleaseDiscarded();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        worker.Step();
    }
    std::string Title(const std::string& id) { return library->Describe(*library->Find(id)).first; }

    qmtest::TempDir dir{"thumbnails"};
    engine::Scene scene;
    qm::ModelLoader models{scene};
    std::unique_ptr<qm::ImageLibrary> library;
    std::unique_ptr<Thumbnails> thumbnails;
    engine::Routine worker;
    double now = 100;
};

TEST_F(ThumbnailWork, PicturesShrinkAndTheLeastRecentlyUsedGo) {
    QM_REQUIRE_RENDERER();
    const std::string big = Put("big.png", contenttest::Png(4000, 3000)).string();
    std::vector<std::string> ids{big};
    for (int i = 0; i < 61; ++i) ids.push_back(Put("p" + std::to_string(i) + ".png", contenttest::Png(8, 6)).string());
    Start();
    EXPECT_FALSE(thumbnails->Thumbnail(big)); // queued by the first ask
    Drain({big});
    auto picture = thumbnails->Thumbnail(big);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 320);
    EXPECT_EQ(picture->Height(), 240);
    // 61 more, asked one after the other: 60 stay, without the one asked least recently.
    for (std::size_t i = 1; i < ids.size(); ++i) {
        now += 1;
        thumbnails->Thumbnail(ids[i]);
        Drain({ids[i]});
    }
    EXPECT_EQ(thumbnails->Count(), 60u);
    EXPECT_FALSE(thumbnails->Thumbnail(big));
    EXPECT_TRUE(thumbnails->Thumbnail(ids[5]));
}

// A picture is shrunk to its thumbnail's size before the frame draws it: each pixel is the
// average of what it covers, so the halves of a red and blue picture stay pure and a fine
// black and white checker comes out grey.
TEST_F(ThumbnailWork, APictureThumbnailAveragesWhatEachPixelCovers) {
    QM_REQUIRE_RENDERER();
    engine::Image source;
    source.width = 1000;
    source.height = 500;
    source.channels = 4;
    source.pixels.assign(std::size_t(1000) * 500 * 4, 0);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) {
            std::uint8_t* p = source.pixels.data() + (std::size_t(y) * 1000 + std::size_t(x)) * 4;
            const bool checker = y >= 250 && x < 500; // one quadrant: one-pixel black and white
            const std::uint8_t v = ((x + y) % 2) ? 255 : 0;
            p[0] = checker ? v : (x < 500 ? 255 : 0);
            p[1] = checker ? v : 0;
            p[2] = checker ? v : (x < 500 ? 0 : 255);
            p[3] = 255;
        }
    std::string error;
    const fs::path file = dir / "S" / "Download" / "halves.png";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(engine::ImageCodec::WritePng(source, file, error)) << error;
    Start();
    thumbnails->Thumbnail(file.string());
    Drain({file.string()});
    auto picture = thumbnails->Thumbnail(file.string());
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), 320);
    ASSERT_EQ(picture->Height(), 160);
    engine::Image pixels;
    ASSERT_TRUE(qmtest::SharedRenderer()->ReadPixels(*picture, pixels, 4, error)) << error;
    // The right half is blue in every row; on the left one row half is red, the other grey.
    for (int y : {10, 150}) {
        const std::uint8_t* right = pixels.At(240, y);
        EXPECT_EQ(std::vector<int>(right, right + 3), (std::vector<int>{0, 0, 255})) << y;
    }
    const std::uint8_t* a = pixels.At(80, 10);
    const std::uint8_t* b = pixels.At(80, 150);
    const bool redFirst = a[1] == 0;
    const std::uint8_t* red = redFirst ? a : b;
    const std::uint8_t* grey = redFirst ? b : a;
    EXPECT_EQ(std::vector<int>(red, red + 3), (std::vector<int>{255, 0, 0}));
    // A 3 x 3 box of the checker holds 4 or 5 white pixels of 9 (113 or 142); sampling the
    // full picture at a point would give anything from black to white.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(grey[c], 128, 15) << c;
}

TEST_F(ThumbnailWork, ABrokenPictureWaitsTwentySeconds) {
    QM_REQUIRE_RENDERER();
    const std::string broken = Put("broken.png", contenttest::Png(8, 6).substr(0, 40)).string();
    Start();
    thumbnails->Thumbnail(broken);
    EXPECT_FALSE(thumbnails->HasNoPreview(broken));
    Drain({broken});
    EXPECT_TRUE(thumbnails->HasNoPreview(broken));
    now += 19;
    thumbnails->Thumbnail(broken);
    EXPECT_FALSE(thumbnails->Queued(broken));
    now += 1.5;
    thumbnails->Thumbnail(broken);
    EXPECT_TRUE(thumbnails->Queued(broken));
    EXPECT_FALSE(thumbnails->HasNoPreview(broken));
}

TEST_F(ThumbnailWork, ModelsGetAPreviewUpToTwentyFourMebibytes) {
    QM_REQUIRE_RENDERER();
    auto glb = [](std::size_t size) {
        qmtest::GltfWriter w;
        w.Triangle({-1, 0, 0}, {1, 0, 0}, {0, 1.5f, 0});
        const std::size_t plain = w.Glb().size();
        w.binPadding = size - plain;
        return w.Glb();
    };
    const std::string fits = Put("fits.glb", glb(Thumbnails::MaxPreviewModelBytes)).string();
    const std::string large = Put("large.glb", glb(Thumbnails::MaxPreviewModelBytes + 1)).string();
    ASSERT_EQ(fs::file_size(fits), Thumbnails::MaxPreviewModelBytes);
    Start();
    thumbnails->Thumbnail(fits);
    thumbnails->Thumbnail(large);
    Drain({fits, large});
    auto picture = thumbnails->Thumbnail(fits);
    ASSERT_TRUE(picture) << Title(fits);
    EXPECT_EQ(picture->Width(), 320);
    EXPECT_EQ(Title(fits), "3D model  200 x 150 x 0 cm  1 triangles");
    EXPECT_FALSE(thumbnails->Thumbnail(large));
    EXPECT_TRUE(thumbnails->HasNoPreview(large));
    EXPECT_EQ(Title(large), "3D model  (large: no preview)");
    // The preview is the model, drawn on the background: its middle differs from a corner.
    engine::Image pixels;
    std::string error;
    ASSERT_TRUE(qmtest::SharedRenderer()->ReadPixels(*picture, pixels, 4, error)) << error;
    const std::uint8_t* corner = pixels.At(2, 2);
    const std::uint8_t* middle = pixels.At(160, 150);
    EXPECT_NEAR(corner[0], 51, 2);
    EXPECT_GT(std::abs(int(middle[0]) - int(corner[0])), 40);

    // The practice scene's tile, kept for a person to look at.
    thumbnails->Thumbnail("sample3d:site");
    Drain({"sample3d:site"});
    auto site = thumbnails->Thumbnail("sample3d:site");
    ASSERT_TRUE(site) << Title("sample3d:site");
    EXPECT_EQ(Title("sample3d:site").substr(0, 10), "3D model  ");
    ASSERT_TRUE(qmtest::SharedRenderer()->ReadPixels(*site, pixels, 4, error)) << error;
    std::error_code ec;
    fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
    engine::ImageCodec::WritePng(pixels, qmtest::BinaryDir() / "screenshots" / "preview-site.png", error);
}

TEST_F(ThumbnailWork, AFileChangedWhileItsThumbnailIsMadeIsNotStored) {
    QM_REQUIRE_RENDERER();
    const fs::path file = Put("moving.png", contenttest::Png(2000, 1500));
    Start();
    thumbnails->Thumbnail(file.string());
    worker.Step(); // the work has begun
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    Drain({file.string()});
    EXPECT_EQ(thumbnails->Count(), 0u);
    EXPECT_FALSE(thumbnails->HasNoPreview(file.string()));
    // Asked again, it is made from the file as it is now.
    thumbnails->Thumbnail(file.string());
    Drain({file.string()});
    EXPECT_TRUE(thumbnails->Thumbnail(file.string()));
}

} // namespace
