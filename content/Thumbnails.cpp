/*
 * Makes small preview tiles for pictures, drawings, PDFs and models, one id at a time, and keeps a
 * bounded set of them. Thumbnail answers at once, with a stored tile or with null after queueing
 * the id; Worker, stepped once a frame, takes ids from that queue and runs BuildPicture or
 * BuildModelPreview for each. Both builders end in StoreRendered on success or Fail on failure,
 * and Thumbnail reads the maps these fill. Tiles go stale by the file state noted in previewOf_,
 * and the least recently asked for go first when there are too many.
 */
#include "content/Thumbnails.h"

#include <cfenv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "app/log/AppLog.h"
#include "content/ContentKinds.h"
#include "content/Guides.h"
#include "engine/core/Tasks.h"
#include "engine/core/Time.h"
#include "engine/render/Renderer.h"
#include "engine/scene/CommandList.h"
#include "engine/scene/Objects.h"
#include "engine/scene/RenderTarget.h"
#include "engine/scene/Texture.h"
#include "models/ModelLoader.h"
#include "models/ModelPreview.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

// Releases a texture or target at the end of the frame however the work on it ends.
template <class T> struct ReleaseOnExit {
    std::shared_ptr<T> object;
    // The guard holds a share of its own, so the object is discarded on each co_return and on an
    // exception alike.
    ~ReleaseOnExit() {
        if (object) engine::Objects::Discard(std::move(object));
    }
};

// RGBA pixels made width x height by averaging the box of source pixels each one covers (a
// worker's part of a picture thumbnail: the frame then only copies the result).
struct Shrunk {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
};
// Box edges are computed in integers from the output index, so when shrinking, neighbouring boxes
// meet without gaps or overlap: 5 source columns made 2 wide give columns 0-1 and 2-4. The caller
// must pass at least sourceWidth x sourceHeight x 4 bytes, since nothing here checks the length.
Shrunk BoxShrink(const std::vector<std::uint8_t>& pixels, int sourceWidth, int sourceHeight, int width, int height) {
    Shrunk out{std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4), width, height};
    for (int y = 0; y < height; ++y) {
        // The product is taken in 64 bits because row times source height could overflow an int
        // for very large pictures.
        const int y0 = int(std::int64_t(y) * sourceHeight / height);
        // At least one row is covered even when the output is as tall as the source or taller; an
        // empty box would make n zero and the division below fail.
        const int y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * sourceHeight / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(std::int64_t(x) * sourceWidth / width);
            const int x1 = std::max(x0 + 1, int(std::int64_t(x + 1) * sourceWidth / width));
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = pixels.data() + (std::size_t(sy) * std::size_t(sourceWidth) + std::size_t(x0)) * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
            }
            const std::uint32_t n = std::uint32_t((y1 - y0) * (x1 - x0));
            std::uint8_t* o = out.pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // Adding n / 2 rounds to nearest instead of down: a sum of 7 over 2 pixels gives (7 +
            // 1) / 2 = 4, not 3.
            for (int c = 0; c < 4; ++c)
                o[c] = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// A file's state as it is now (the catalogue's may be older): its time and length.
std::optional<std::pair<fs::file_time_type, std::uintmax_t>> FileNow(const std::optional<std::string>& path) {
    // Without a path there is no file to watch: the same default pair comes back each time, so
    // Worker's before and after compare equal and the tile stays.
    if (!path) return std::pair<fs::file_time_type, std::uintmax_t>{};
    std::error_code ec;
    auto time = fs::last_write_time(*path, ec);
    // An unreadable file gives nullopt, which differs from any real state, so a file that vanishes
    // during the work counts as changed.
    if (ec) return std::nullopt;
    auto size = fs::file_size(*path, ec);
    if (ec) return std::nullopt;
    return std::pair{time, size};
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. This holds only while the thread's
// rounding mode is the default one.
int RoundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v)); // the default rounding mode: halves to even
}

} // namespace

Thumbnails::Thumbnails(ImageLibrary& images, ModelLoader& models, engine::Vec4 background)
    : images_(images), models_(models), background_(background),
      clock_([] { return engine::Time::RealtimeSinceStartup(); }) {}

Thumbnails::~Thumbnails() {
    Dispose();
}

// This is the catalogue's view of the file, cheap enough for each ask; FileNow reads the disk
// instead.
std::optional<Thumbnails::FileState> Thumbnails::StateOf(const std::string& id) const {
    const ImageLibrary::Entry* entry = images_.Find(id);
    if (!entry) return std::nullopt;
    return FileState{entry->Modified, entry->Bytes};
}

// The factor is capped at 1, so small pictures are never enlarged. The inner maximum with 1 avoids
// dividing by zero for an empty picture, and the outer ones keep a very thin picture at least one
// pixel wide and high.
std::pair<int, int> Thumbnails::ShrunkSize(int width, int height) {
    const double factor = std::min(1.0, double(ThumbnailSize) / std::max(std::max(width, height), 1));
    return {std::max(1, RoundHalfEven(width * factor)), std::max(1, RoundHalfEven(height * factor))};
}

// The height in millimetres follows from the picture's proportions: 210 mm wide at 1448 x 2048
// pixels gives 210 * 2048 / 1448, shown as "210 x 297 mm". An unknown width leaves the size out.
std::string Thumbnails::Details(const std::string& id, int pictureWidth, int pictureHeight, const ContentInfo& info) {
    std::string mm;
    if (info.WidthMM > 0 && pictureWidth > 0)
        mm = fmt::format("  {:.0f} x {:.0f} mm", info.WidthMM, info.WidthMM * pictureHeight / pictureWidth);
    if (Guides::IsGuide(id)) return "Drawing guide" + mm;
    switch (ContentKinds::Of(id)) {
    case ContentKind::Svg: return "SVG drawing" + mm;
    case ContentKind::Pdf:
        return fmt::format("PDF  {} page{}{}", info.PageCount, info.PageCount == 1 ? "" : "s", mm);
    default: return fmt::format("Picture  {} x {} px", pictureWidth, pictureHeight);
    }
}

// Null means "nothing to show now", whether the tile is pending, failed or ruled out; HasNoPreview
// tells these apart. The staleness check comes first, so that a changed file also clears an old
// failure or a too-large verdict before those are consulted.
std::shared_ptr<engine::RenderTarget> Thumbnails::Thumbnail(const std::string& id) {
    if (id.empty() || disposed_) return nullptr;
    ForgetIfChanged(id);
    if (noPreview_.count(id)) return nullptr;
    if (auto it = thumbnails_.find(id); it != thumbnails_.end()) {
        // Each ask renews the time that EvictThumbnails goes by, so tiles still being shown
        // outlive the others.
        used_[id] = clock_();
        return it->second;
    }
    // A failed id is not queued again until ThumbnailRetrySeconds have passed, which keeps a
    // broken file from being rebuilt over and over.
    if (auto it = failed_.find(id); it != failed_.end() && clock_() - it->second < ThumbnailRetrySeconds)
        return nullptr;
    // The id stays in queued_ until Worker has finished with it, not just until it leaves the
    // queue, so asking on each frame during a build adds no second job.
    if (queued_.insert(id).second) queue_.push_back(id);
    return nullptr;
}

bool Thumbnails::HasNoPreview(const std::string& id) const {
    // A failed id that is queued for another try counts as pending again, although its failed_
    // entry is still there.
    return noPreview_.count(id) > 0 || (failed_.count(id) > 0 && !queued_.count(id));
}

void Thumbnails::ForgetIfChanged(const std::string& id) {
    auto marked = previewOf_.find(id);
    if (marked == previewOf_.end()) return;
    std::optional<FileState> now = StateOf(id);
    // An id that has left the catalogue has no state to compare with, so what is known about it is
    // kept.
    if (!now || *now == marked->second) return;
    previewOf_.erase(marked);
    failed_.erase(id);
    noPreview_.erase(id);
    if (auto it = thumbnails_.find(id); it != thumbnails_.end()) {
        engine::Objects::Discard(std::move(it->second));
        thumbnails_.erase(it);
        used_.erase(id);
    }
}

// The graphics device does the scaling here, for textures whose pixels BuildPicture cannot shrink
// on a worker. It throws without an active renderer, and BuildPicture turns that into a failure.
void Thumbnails::StoreThumbnail(const std::string& id, const std::shared_ptr<engine::Texture>& full) {
    engine::Renderer* renderer = engine::Renderer::Active();
    if (!renderer) throw std::runtime_error("no renderer");
    auto [width, height] = ShrunkSize(full->Width(), full->Height());
    auto target = std::make_shared<engine::RenderTarget>(width, height, false, 1);
    target->ColorTexture()->SetName("Thumbnail");
    target->ColorTexture()->SetFilter(engine::FilterMode::Bilinear);
    target->ColorTexture()->SetWrap(engine::WrapMode::Clamp);
    engine::CommandList list;
    list.Blit(full, target);
    renderer->Execute(list);
    StoreRendered(id, std::move(target));
}

void Thumbnails::StoreRendered(const std::string& id, std::shared_ptr<engine::RenderTarget> thumbnail) {
    if (auto it = thumbnails_.find(id); it != thumbnails_.end()) engine::Objects::Discard(std::move(it->second));
    thumbnails_[id] = std::move(thumbnail);
    // Stamped before evicting: a tile without a used_ entry counts as time 0 and would be the
    // first to go.
    used_[id] = clock_();
    EvictThumbnails();
}

// Each round scans the whole map for the smallest time, which is fine for a set kept this small by
// MaxThumbnails.
void Thumbnails::EvictThumbnails() {
    while (static_cast<int>(thumbnails_.size()) > MaxThumbnails) {
        auto oldest = thumbnails_.begin();
        double oldestTime = std::numeric_limits<double>::infinity();
        for (auto it = thumbnails_.begin(); it != thumbnails_.end(); ++it) {
            auto used = used_.find(it->first);
            double t = used == used_.end() ? 0 : used->second;
            if (t < oldestTime) {
                oldestTime = t;
                oldest = it;
            }
        }
        engine::Objects::Discard(std::move(oldest->second));
        // used_ is cleared first because the key is read from the map element that the next line
        // destroys.
        used_.erase(oldest->first);
        thumbnails_.erase(oldest);
    }
}

void Thumbnails::Fail(const std::string& id, const std::string& message, bool log) {
    failed_[id] = clock_();
    if (log) AppLog::Write("thumbnail_failed", id + ": " + message);
}

engine::Routine Thumbnails::Worker() {
    for (;;) {
        if (disposed_) co_return;
        if (queue_.empty()) {
            co_await engine::NextFrame{};
            continue;
        }
        const std::string id = queue_.front();
        queue_.pop_front();
        const ImageLibrary::Entry* entry = images_.Find(id);
        // The path is copied, so nothing after the first wait depends on the catalogue's entry.
        std::optional<std::string> path = entry ? entry->Path : std::nullopt;
        // The file as it is when the work starts; a thumbnail of a file that changed meanwhile
        // is dropped (the next ask makes it again).
        auto before = FileNow(path);
        // Noted before the build, not after it: if the catalogue's state changes during the work,
        // the next ask sees a difference and starts again.
        if (auto state = StateOf(id)) previewOf_[id] = *state;
        engine::Routine work = ContentKinds::Of(id) == ContentKind::Model ? BuildModelPreview(id) : BuildPicture(id);
        // One id's failure never stops the worker.
        for (;;) {
            // Starts false on each turn, so an exception from Step ends the work as a normal
            // finish does.
            bool running = false;
            try {
                running = work.Step();
            } catch (const std::exception& e) {
                Fail(id, e.what(), true);
            } catch (...) {
                Fail(id, "the thumbnail could not be made", true);
            }
            if (!running) break;
            co_await engine::NextFrame{};
        }
        queued_.erase(id);
        if (thumbnails_.count(id) && FileNow(path) != before) {
            engine::Objects::Discard(std::move(thumbnails_[id]));
            thumbnails_.erase(id);
            used_.erase(id);
            // With the mark gone and no failure recorded, the next ask goes straight to the queue.
            previewOf_.erase(id);
        }
        co_await engine::NextFrame{};
    }
}

engine::Routine Thumbnails::BuildPicture(std::string id) {
    std::shared_ptr<engine::Texture> texture;
    ContentInfo info;
    std::string error;
    // The callback writes to locals by reference; they live in the coroutine's frame and so
    // outlast the waits while the load is stepped.
    engine::Routine load = images_.Load(
        id,
        [&](std::shared_ptr<engine::Texture> t, const std::string& e, ContentInfo i) {
            texture = std::move(t);
            error = e;
            info = i;
        },
        {}, false, 0, true);
    while (load.Step()) co_await engine::NextFrame{};
    // The full-size picture goes in every case.
    ReleaseOnExit<engine::Texture> full{texture};
    if (!texture) {
        // The message is kept out of the log here, unlike the later failures in this routine.
        Fail(id, error, false);
        co_return;
    }
    images_.SetDetail(id, Details(id, texture->Width(), texture->Height(), info));
    failed_.erase(id);
    // The picture is made the thumbnail's size on a worker first, so that the frame that draws
    // the thumbnail uploads only its pixels, not the whole picture (a 2048 px picture's upload
    // and blit took that frame 6-8 ms, a 512 px one 0.5-1.2 ms).
    if (texture->Format() == engine::TextureFormat::RGBA8 &&
        texture->Pixels().size() == std::size_t(texture->Width()) * std::size_t(texture->Height()) * 4) {
        auto [tw, th] = ShrunkSize(texture->Width(), texture->Height());
        // The task owns the pixels it was given and copies of the sizes, so it touches neither the
        // texture nor this routine's frame. The texture has given up its pixels by then, so a
        // failure from here on ends the routine instead of falling back to StoreThumbnail.
        auto shrink = engine::TaskPool::Shared().Run(
            [pixels = texture->TakePixels(), w = texture->Width(), h = texture->Height(), tw, th] {
                return BoxShrink(pixels, w, h, tw, th);
            });
        co_await engine::WaitFor(shrink);
        if (shrink->IsFaulted()) {
            Fail(id, shrink->Error(), true);
            co_return;
        }
        Shrunk& small = shrink->Result();
        // The tile holds the pixels themselves: the renderer uploads them when it first draws
        // the tile, and the frame step makes no copy (a copy on the graphics device took the step
        // 0.45-0.8 ms).
        auto tile = std::make_shared<engine::RenderTarget>(small.width, small.height, false, 1);
        tile->ColorTexture()->SetName("Thumbnail");
        tile->ColorTexture()->SetFilter(engine::FilterMode::Bilinear);
        tile->ColorTexture()->SetWrap(engine::WrapMode::Clamp);
        if (!tile->ColorTexture()->SetPixels(std::move(small.pixels))) {
            engine::Objects::Discard(std::move(tile));
            Fail(id, "the thumbnail could not be made", true);
            co_return;
        }
        StoreRendered(id, std::move(tile));
        co_return;
    }
    try {
        StoreThumbnail(id, texture);
    } catch (const std::exception& e) {
        Fail(id, e.what(), true);
    }
}

engine::Routine Thumbnails::BuildModelPreview(std::string id) {
    const ImageLibrary::Entry* entry = images_.Find(id);
    if (!entry) {
        Fail(id, "", false);
        co_return;
    }
    std::optional<std::string> path = entry->Path;
    // 2. Large models are never loaded for a preview: the file and what it names.
    if (path) {
        // If the size cannot be read, the limit is skipped and the loader gets to report the
        // problem.
        std::error_code ec;
        std::uint64_t bytes = fs::file_size(*path, ec);
        if (!ec) {
            std::string ext = fs::path(*path).extension().string();
            for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A glTF model can keep its buffers and textures in other files, so a small main file
            // may still stand for a large load; their bytes count towards the limit too. The
            // extension was lowercased so that ".GLB" is treated the same.
            if (ext == ".gltf" || ext == ".glb") bytes += ModelLoader::ExternalFiles(*path).first;
            if (bytes > MaxPreviewModelBytes) {
                images_.SetDetail(id, "3D model  (large: no preview)");
                // Unlike a failure this has no retry time: it holds until ForgetIfChanged sees the
                // file change.
                noPreview_.insert(id);
                co_return;
            }
        }
    }
    // 3. Loaded like a layer's model, always wanted.
    std::unique_ptr<ModelLoader::Result> model;
    std::string error;
    engine::Routine load = models_.Load(
        id, path,
        [&](std::unique_ptr<ModelLoader::Result> r, const std::string& e) {
            model = std::move(r);
            error = e;
        },
        {});
    while (load.Step()) co_await engine::NextFrame{};
    if (!model) {
        images_.SetDetail(id, "3D model: " + error);
        Fail(id, error, false);
        co_return;
    }
    // 4. Described and drawn; the model is discarded in every case (the result's destructor).
    try {
        images_.SetDetail(id, ModelPreview::Describe(*model));
        std::string why;
        // scratch_ is handed over by address and kept in the object between previews; Dispose
        // discards it.
        auto picture = ModelPreview::Render(*model, ThumbnailSize, background_, why, &scratch_);
        if (!picture) throw std::runtime_error(why);
        StoreRendered(id, std::move(picture));
        // Cleared only once the tile is stored, so a throw above leaves any earlier failure to be
        // overwritten by Fail with a new time.
        failed_.erase(id);
    } catch (const std::exception& e) {
        Fail(id, e.what(), true);
    }
}

// Setting disposed_ makes Thumbnail return null from now on and lets Worker end when it next
// reaches the top of its loop.
void Thumbnails::Dispose() {
    disposed_ = true;
    for (auto& [id, thumbnail] : thumbnails_) engine::Objects::Discard(std::move(thumbnail));
    thumbnails_.clear();
    used_.clear();
    if (scratch_) engine::Objects::Discard(std::move(scratch_));
}

} // namespace qm
