// Loading: a content id to a texture and its facts, with the file checks, the PDF and SVG
// conversions into cached PNG files and the drawing guides. Each slow step runs on a worker;
// the routine polls it once per frame on the main thread.
#include <atomic>
#include <chrono>
#include <exception>
#include <fmt/format.h>
#include <new>
#include <system_error>

#include "content/CacheFiles.h"
#include "content/Guides.h"
#include "content/SvgRaster.h"
#include "content/ImageLibrary.h"
#include "engine/assets/ImageCodec.h"
#include "engine/core/Files.h"
#include "engine/os/PdfPages.h"
#include "engine/render/GlWorker.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Texture.h"

namespace qm {

namespace fs = std::filesystem;
using engine::Routine;

namespace {

constexpr std::size_t MaxErrorLength = 120;
// The bands of a drawing drawn in one frame: as many as fit in this (and at least one).
constexpr auto SvgDrawTimePerFrame = std::chrono::milliseconds(2);

// The short text for an exception that escaped a step.
std::string ShortError(const std::exception_ptr& error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = "out of memory";
    } catch (...) {
        text = engine::InnermostMessage(std::current_exception());
    }
    if (text.empty()) text = "loading failed";
    if (text.size() > MaxErrorLength) text = text.substr(0, MaxErrorLength - 3) + "...";
    return text;
}

// Calls done at most once.
class Answer {
public:
    explicit Answer(ImageLibrary::LoadDone done) : done_(std::move(done)) {}
    bool Given() const { return given_; }
    void operator()(std::shared_ptr<engine::Texture> texture, const std::string& error, ContentInfo info) {
        if (given_) return;
        given_ = true;
        if (done_) done_(std::move(texture), error, info);
    }

private:
    ImageLibrary::LoadDone done_;
    bool given_ = false;
};

// Runs a nested routine to its end, one step per frame, from inside another routine:
//   co_await Nested(sub, error); if (error) std::rethrow_exception(error);
engine::WaitUntil Nested(Routine& sub, std::exception_ptr& error) {
    return engine::WaitUntil{[&sub, &error] {
        try {
            return !sub.Step();
        } catch (...) {
            error = std::current_exception();
            return true;
        }
    }};
}

// Cancels a running decode when the routine ends by any way, including being stopped.
struct CancelOnExit {
    engine::CancelToken token;
    ~CancelOnExit() { token.Cancel(); }
};

void Finish(engine::Texture& texture, const std::string& label) {
    texture.SetReadable(false); // the renderer frees the CPU copy once it holds the pixels
    texture.SetName(label);
    texture.SetWrap(engine::WrapMode::Clamp);
    texture.SetFilter(engine::FilterMode::Trilinear);
    texture.SetAnisoLevel(4);
}

struct Prepared {
    std::string key;
    std::string text; // the SVG's text
    std::string error;
};

Prepared PrepareConversion(ContentKind kind, const fs::path& source, const fs::path& folder) {
    Prepared p;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        p.error = "file is missing";
        return p;
    }
    auto length = fs::file_size(source, ec);
    if (ec) throw std::system_error(ec);
    int limit = kind == ContentKind::Pdf ? ImageLibrary::MaxPdfMegabytes : ImageLibrary::MaxSvgMegabytes;
    if (length > std::uintmax_t(limit) * 1048576) {
        p.error = fmt::format("file is larger than {} MB", limit);
        return p;
    }
    fs::create_directories(folder);
    auto modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(fs::last_write_time(source)));
    p.key = ImageLibrary::ConversionKey(source, length, modified);
    if (kind == ContentKind::Svg) {
        std::string error;
        if (!engine::Files::ReadAll(source, p.text, error, length + 1)) throw std::runtime_error(error);
        p.text = engine::vector::TextAsUtf8(p.text); // UTF-8 unless the file says otherwise
    }
    return p;
}

// Conversions (SVG preparing and saving, PDF pages) and the decoding of large pictures run
// in a lane of their own, so that a small picture's load never waits behind them on the
// shared pool.
engine::TaskPool& HeavyLane() {
    static engine::TaskPool lane(2);
    return lane;
}

// Pictures larger than this (in bytes) decode in the heavy lane.
constexpr std::uintmax_t SmallPictureBytes = 1u << 20;

ContentInfo FromPdf(const engine::PdfPages::Facts& f) {
    return ContentInfo{f.WidthMM, f.PageCount, f.Page};
}

} // namespace

struct ImageLibrary::ConvertResult {
    fs::path png;
    ContentInfo info{0, 0, 0};
    std::string error;
};

Routine ImageLibrary::Load(std::string id, LoadDone done, Wanted wanted, bool mipmaps, int page, bool preview) {
    // The routine's body first runs at its first step; what it needs to know whether the
    // library still exists is taken now.
    return LoadSteps(alive_, std::move(id), std::move(done), std::move(wanted), mipmaps, page, preview);
}

Routine ImageLibrary::LoadSteps(std::shared_ptr<bool> alive, std::string id, LoadDone done, Wanted wanted,
                                bool mipmaps, int page, bool preview) {
    Answer answer(std::move(done));
    ContentInfo info;
    auto superseded = [&] { return !*alive || disposed_ || (wanted && !wanted()); };
    try {
        // The first step runs a frame after the call: the library may be gone by then.
        if (!*alive || disposed_) {
            answer(nullptr, "superseded", info);
            co_return;
        }
        const Entry* found = Find(id);
        if (id.empty() || id == TestPatternId) {
            answer(nullptr, {}, info);
            co_return;
        }
        if (!found) {
            answer(nullptr, "image not found", info);
            co_return;
        }
        // The entry may be replaced by a rescan while the load runs: keep what is needed.
        Entry entry = *found;
        if (Guides::IsGuide(entry.Id)) {
            Routine sub = LoadGuide(entry, [&](auto t, const std::string& e, ContentInfo i) { answer(t, e, i); },
                                    mipmaps, preview);
            std::exception_ptr error;
            co_await Nested(sub, error);
            if (error) std::rethrow_exception(error);
            co_return;
        }

        fs::path file;
        if (entry.Sample) {
            std::error_code ec;
            if (!fs::is_regular_file(entry.Sample->File, ec)) {
                answer(nullptr, "cannot prepare the sample: file is missing", info);
                co_return;
            }
            file = entry.Sample->File;
        } else if (entry.Path) {
            file = *entry.Path;
        }

        ContentKind kind = ContentKinds::Of(entry.Id);
        if (kind == ContentKind::Model) {
            answer(nullptr, "a model is not a picture", info);
            co_return;
        }
        // A converted picture that does not decode (a cache file cut short by a crash or a full
        // disk) is removed and converted again, once.
        const fs::path source = file;
        const bool converted = kind == ContentKind::Pdf || kind == ContentKind::Svg;
        engine::Image image;
        for (int attempt = 0;; ++attempt) {
            if (converted) {
                if (superseded()) {
                    answer(nullptr, "superseded", info);
                    co_return;
                }
                auto result = std::make_shared<ConvertResult>();
                Routine sub = Convert(kind, source, page, result, superseded);
                std::exception_ptr error;
                co_await Nested(sub, error);
                if (error) std::rethrow_exception(error);
                if (!*alive) {
                    answer(nullptr, "superseded", info);
                    co_return;
                }
                info = result->info;
                if (!result->error.empty()) {
                    answer(nullptr, result->error, info);
                    co_return;
                }
                file = result->png;
            }
            const bool retry = converted && attempt == 0;
            auto damaged = [&] {
                std::error_code ec;
                fs::remove(file, ec);
                ++cacheRepairs_;
            };

            auto check = engine::TaskPool::Shared().Run([file] { return CheckFile(file); });
            co_await engine::WaitFor(check);
            if (check->IsFaulted() || !check->Result().empty()) {
                if (retry) {
                    damaged();
                    continue;
                }
                answer(nullptr, check->IsFaulted() ? check->Error() : check->Result(), info);
                co_return;
            }
            if (superseded()) {
                answer(nullptr, "superseded", info);
                co_return;
            }

            CancelOnExit decoding;
            engine::DecodeOptions options;
            options.maxSide = MaxSide;
            options.maxPixels = MaxPixels;
            options.bottomUp = true; // textures keep their rows bottom first
            std::error_code sizeError;
            const std::uintmax_t bytes = fs::file_size(file, sizeError);
            auto decode = engine::ImageCodec::DecodeFileAsync(
                file, decoding.token, options, !sizeError && bytes <= SmallPictureBytes ? nullptr : &HeavyLane());
            while (!decode->IsCompleted()) {
                co_await engine::NextFrame{};
                if (superseded()) {
                    answer(nullptr, "superseded", info);
                    co_return;
                }
            }
            std::string failure = decode->IsFaulted() ? decode->Error() : decode->Result().error;
            if (failure.empty() && decode->Result().image.Empty()) failure = "decoding failed";
            if (!failure.empty()) {
                if (retry) {
                    damaged();
                    continue;
                }
                answer(nullptr, failure, info);
                co_return;
            }
            image = std::move(decode->Result().image);
            break;
        }
        auto texture = std::make_shared<engine::Texture>(image.width, image.height,
                                                         engine::TextureFormat::RGBA8, mipmaps, true);
        if (!texture->SetPixels(std::move(image.pixels))) {
            answer(nullptr, "decoding failed", info);
            co_return;
        }
        Finish(*texture, entry.Label);
        answer(std::move(texture), {}, info);
    } catch (...) {
        // Whatever went wrong inside a step, the request is answered once; the clean-ups of
        // the steps (conversions in progress, a running decode) ran as the stack unwound.
        answer(nullptr, ShortError(std::current_exception()), info);
    }
}

void ImageLibrary::Lighten(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 235;
}

Routine ImageLibrary::LoadGuide(Entry entry, LoadDone done, bool mipmaps, bool preview) {
    if (preview) mipmaps = true;
    // Drawing and lightening both run on the worker; the main thread only wraps the pixels.
    auto draw = engine::TaskPool::Shared().Run([id = entry.Id, preview] {
        auto picture = Guides::Draw(id);
        if (picture && preview) Lighten(picture->Pixels);
        return picture;
    });
    co_await engine::WaitFor(draw);
    if (draw->IsFaulted() || !draw->Result() || draw->Result()->Width < 1 || draw->Result()->Height < 1) {
        done(nullptr, "the guide could not be drawn", ContentInfo{0, 1, 0});
        co_return;
    }
    Guides::Picture& picture = *draw->Result();
    auto texture = std::make_shared<engine::Texture>(picture.Width, picture.Height, engine::TextureFormat::RGBA8,
                                                     mipmaps, true);
    if (!texture->SetPixels(std::move(picture.Pixels))) {
        done(nullptr, "the guide could not be drawn", ContentInfo{0, 1, 0});
        co_return;
    }
    Finish(*texture, entry.Label);
    done(std::move(texture), {}, ContentInfo{picture.WidthMM, 1, 0});
}

Routine ImageLibrary::Convert(ContentKind kind, fs::path source, int page, std::shared_ptr<ConvertResult> out,
                              std::function<bool()> superseded) {
    auto alive = alive_;
    const fs::path folder = convertedFolder_;
    auto prepare = engine::TaskPool::Shared().Run([kind, source, folder] { return PrepareConversion(kind, source, folder); });
    co_await engine::WaitFor(prepare);
    if (!*alive) co_return;
    if (prepare->IsFaulted()) {
        out->error = prepare->Error();
        co_return;
    }
    if (!prepare->Result().error.empty()) {
        out->error = prepare->Result().error;
        co_return;
    }
    const std::string key = prepare->Result().key;

    if (kind == ContentKind::Svg) {
        const fs::path png = folder / (CacheName(key) + ".png");
        const std::string pngKey = png.string();
        float widthMM = 0;
        if (!SvgRaster::TryReadWidthMM(prepare->Result().text, widthMM)) widthMM = 0;
        // Another load converts the same drawing: wait for it, then use its file.
        while (svgRenders_.contains(pngKey)) {
            co_await engine::NextFrame{};
            if (!*alive) co_return;
        }
        std::error_code ec;
        if (fs::exists(png, ec)) {
            out->png = png;
            out->info = ContentInfo{widthMM, 1, 0};
            co_return;
        }
        svgRenders_.insert(pngKey);
        ++svgRendersStarted_;
        struct Release {
            ImageLibrary* library;
            std::shared_ptr<bool> alive;
            std::string key;
            ~Release() {
                if (*alive) library->svgRenders_.erase(key);
            }
        } release{this, alive, pngKey};

        // Preparing stops soon after the load is no longer wanted (it looks at the token as it
        // goes); the load does not wait for it.
        CancelOnExit preparing;
        auto prepared = HeavyLane().Run([text = std::move(prepare->Result().text), cancel = preparing.token] {
            return SvgRaster::Prepare(text, SvgRaster::LongSidePixels, &cancel);
        });
        while (!prepared->IsCompleted()) {
            co_await engine::NextFrame{};
            if (!*alive) co_return;
            if (superseded && superseded()) {
                out->error = "superseded";
                co_return;
            }
        }
        if (prepared->IsFaulted()) {
            out->error = "SVG: " + prepared->Error();
            co_return;
        }
        const int width = prepared->Result().Width, height = prepared->Result().Height;
        engine::Renderer* renderer = engine::Renderer::Active();
        std::unique_ptr<SvgRaster::BandDrawer> drawer;
        std::string failure = renderer ? "" : "no graphics device to draw on";
        std::shared_ptr<std::vector<std::uint8_t>> rgb;
        // Where the renderer has a worker of its own, the drawing goes there whole: the frame
        // step neither issues it nor waits for it, and the eyes' drawing never queues behind
        // it. It stops at a band's end once the load is no longer wanted.
        engine::GlWorker* worker = renderer ? renderer->OffThread() : nullptr;
        while (worker && !worker->Ready() && !worker->Failed()) { // made on its own thread
            co_await engine::NextFrame{};
            if (!*alive) co_return;
            if (engine::Renderer::Active() != renderer) {
                out->error = "SVG: the graphics device went away";
                co_return;
            }
        }
        if (worker && worker->Failed()) worker = nullptr;
        if (worker) {
            auto stop = std::make_shared<std::atomic<bool>>(false);
            struct StopOnExit {
                std::shared_ptr<std::atomic<bool>> stop;
                ~StopOnExit() { *stop = true; }
            } stopOnExit{stop};
            auto picture = std::make_shared<std::vector<std::uint8_t>>();
            auto drawing = std::make_shared<SvgRaster::Drawing>(std::move(prepared->Result()));
            auto drawn = worker->Run([drawing, stop, picture](engine::Renderer& device) {
                // Made, drawn and let go on the worker's thread (its device objects are its own).
                SvgRaster::BandDrawer drawer(std::move(*drawing), device);
                while (!drawer.Step())
                    if (*stop) throw std::runtime_error("superseded");
                *picture = drawer.Take();
            });
            while (!drawn->IsCompleted()) {
                co_await engine::NextFrame{};
                if (!*alive) co_return;
                if (superseded && superseded()) {
                    out->error = "superseded";
                    co_return;
                }
            }
            if (drawn->IsFaulted()) {
                out->error = "SVG: " + drawn->Error();
                co_return;
            }
            rgb = std::move(picture);
        } else if (renderer) {
            // Drawn band by band in the frame, a few milliseconds of bands a frame (at least
            // one), so that a large drawing never holds up a frame for all of its bands.
            try {
                drawer = std::make_unique<SvgRaster::BandDrawer>(std::move(prepared->Result()), *renderer);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        while (!rgb && failure.empty()) {
            bool done = false;
            try {
                const auto start = std::chrono::steady_clock::now();
                do done = drawer->Step();
                while (!done && std::chrono::steady_clock::now() - start < SvgDrawTimePerFrame);
            } catch (const std::exception& e) {
                failure = e.what();
                break;
            }
            if (done) break;
            co_await engine::NextFrame{};
            if (!*alive) co_return;
            if (superseded && superseded()) {
                out->error = "superseded";
                co_return;
            }
            if (engine::Renderer::Active() != renderer) failure = "the graphics device went away";
        }
        if (!failure.empty()) {
            out->error = "SVG: " + failure;
            co_return;
        }
        if (!rgb) rgb = std::make_shared<std::vector<std::uint8_t>>(drawer->Take());
        drawer.reset();
        auto saved = HeavyLane().Run([rgb, width, height, png] { SvgRaster::Save(std::move(*rgb), width, height, png); });
        co_await engine::WaitFor(saved);
        if (!*alive) co_return;
        if (saved->IsFaulted()) {
            out->error = "SVG: " + saved->Error();
            co_return;
        }
        out->png = png;
        out->info = ContentInfo{widthMM, 1, 0};
        co_return;
    }

    // PDF: the facts of the requested page, read once per run.
    const std::string factsKey = key + "|" + std::to_string(page);
    ContentInfo facts;
    if (auto it = pdfFacts_.find(factsKey); it != pdfFacts_.end()) {
        facts = it->second;
    } else {
        auto read = engine::TaskPool::Shared().Run(
            [source, page] { return FromPdf(engine::PdfPages::Render(source, page, {}, false)); });
        co_await engine::WaitFor(read);
        if (!*alive) co_return;
        if (read->IsFaulted()) {
            out->error = "PDF: " + read->Error();
            co_return;
        }
        facts = read->Result();
        pdfFacts_[factsKey] = facts;
    }
    const fs::path pagePng = folder / (CacheName(key + "|" + std::to_string(facts.Page)) + ".png");
    const std::string pageKey = pagePng.string();

    // One render per page file: a later load of the same page waits for the first one.
    std::shared_ptr<engine::Task<ContentInfo>> render;
    if (auto it = pdfRenders_.find(pageKey); it != pdfRenders_.end() && !it->second->IsCompleted()) {
        render = it->second;
    } else {
        std::error_code ec;
        if (fs::exists(pagePng, ec)) {
            render = std::make_shared<engine::Task<ContentInfo>>();
            render->SetResult(facts);
        } else {
            int shown = facts.Page;
            render = HeavyLane().Run(
                [source, shown, pagePng] { return FromPdf(engine::PdfPages::Render(source, shown, pagePng, true)); });
            ++pdfRendersStarted_;
        }
        pdfRenders_[pageKey] = render;
    }
    // The entry goes when this load ends by any way, but only while it still holds this
    // load's task: a newer render of the same page keeps its own.
    struct Forget {
        ImageLibrary* library;
        std::shared_ptr<bool> alive;
        std::string key;
        std::shared_ptr<engine::Task<ContentInfo>> task;
        ~Forget() {
            if (!*alive) return;
            auto it = library->pdfRenders_.find(key);
            if (it != library->pdfRenders_.end() && it->second == task) library->pdfRenders_.erase(it);
        }
    } forget{this, alive, pageKey, render};
    co_await engine::WaitFor(render);
    if (!*alive) co_return;
    if (render->IsFaulted()) {
        out->error = "PDF: " + render->Error();
        co_return;
    }
    out->png = pagePng;
    out->info = facts;
}

} // namespace qm
