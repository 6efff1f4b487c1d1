#pragma once
// The library's small pictures and one-line titles, made on demand: a menu asks Thumbnail(id)
// every frame for the tiles it shows; the first ask queues the id and one routine (Worker)
// loads each queued entry, shrinks it to at most 320 pixels on its long side and keeps at
// most 60, forgetting the least recently used. Models are loaded, drawn off-screen and
// described. Failures wait 20 s before the next try; changed files are redone.
// Main thread; the loads put their file work on workers.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "content/ImageLibrary.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"

namespace engine {
class RenderTarget;
class Texture;
} // namespace engine

namespace qm {

class ModelLoader;

class Thumbnails {
public:
    static constexpr int ThumbnailSize = 320;
    static constexpr int MaxThumbnails = 60;
    static constexpr double ThumbnailRetrySeconds = 20.0;
    static constexpr int MaxPreviewModelMegabytes = 24;
    static constexpr std::uint64_t MaxPreviewModelBytes = std::uint64_t(MaxPreviewModelMegabytes) << 20;

    // background: the colour model previews are drawn on (the panels' surface).
    Thumbnails(ImageLibrary& images, ModelLoader& models, engine::Vec4 background);
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // The picture, or none (not ready, failed, or no preview); the first ask queues the id.
    std::shared_ptr<engine::RenderTarget> Thumbnail(const std::string& id);
    // True for entries that never get a picture, and for failures not queued again yet.
    bool HasNoPreview(const std::string& id) const;
    // Never ends; the root component starts it once.
    engine::Routine Worker();
    // Destroys every thumbnail.
    void Dispose();

    // Tests: the real-time clock (seconds), what is stored and queued.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    std::size_t Count() const { return thumbnails_.size(); }
    bool Queued(const std::string& id) const { return queued_.count(id) > 0; }
    // Picture thumbnails: the size a picture of this size is shrunk to.
    static std::pair<int, int> ShrunkSize(int width, int height);
    // The title of a picture, PDF page, SVG drawing or guide.
    static std::string Details(const std::string& id, int pictureWidth, int pictureHeight, const ContentInfo& info);

private:
    struct FileState {
        ImageLibrary::TimePoint modified{};
        std::int64_t bytes = 0;
        bool operator==(const FileState&) const = default;
    };
    std::optional<FileState> StateOf(const std::string& id) const;
    void ForgetIfChanged(const std::string& id);
    void StoreThumbnail(const std::string& id, const std::shared_ptr<engine::Texture>& full);
    void StoreRendered(const std::string& id, std::shared_ptr<engine::RenderTarget> thumbnail);
    void EvictThumbnails();
    void Fail(const std::string& id, const std::string& message, bool log);
    engine::Routine BuildModelPreview(std::string id);
    engine::Routine BuildPicture(std::string id);

    ImageLibrary& images_;
    ModelLoader& models_;
    engine::Vec4 background_;
    std::function<double()> clock_;
    std::map<std::string, std::shared_ptr<engine::RenderTarget>> thumbnails_;
    std::map<std::string, double> used_;
    std::map<std::string, double> failed_;
    std::set<std::string> noPreview_;
    std::map<std::string, FileState> previewOf_;
    std::deque<std::string> queue_;
    std::set<std::string> queued_;
    bool disposed_ = false;
    std::shared_ptr<engine::RenderTarget> scratch_; // the previews' multisampled target
};

} // namespace qm
