#pragma once
// The catalogue of everything that can become a layer (picture files, PDF documents, SVG
// drawings and model files found in the shared folders and the application's own folder,
// the built-in sample pictures, the drawing guides, the practice models and the test
// pattern), and the loading of an entry into a texture.
//
// Main thread only, except where a member says otherwise. The folder scan runs on a worker
// and is applied by the next Rescan call; a scan that a newer one replaced is never applied.
// Loading is a stepwise routine (engine/core/Routine.h) that the caller runs once per frame;
// the file checks, conversions and decoding inside it run on workers.
//
// Contents: constants, Entry, construction, catalogue (Rescan, Find, LabelOf, IndexOf,
// Describe), texts (SampleLabel, Age, SubfolderOf), loading (Load and its helpers).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/ContentKinds.h"
#include "engine/core/Routine.h"
#include "engine/core/Tasks.h"

namespace engine {
class Texture;
}

namespace qm {

// Where an entry came from; the member names are shown to the user.
enum class ImageSource : std::int32_t { Samples = 0, Downloads = 1, Documents = 2, App = 3, Pictures = 4 };
std::string_view SourceName(ImageSource source);

class ImageLibrary {
public:
    static constexpr double RescanSeconds = 3.0;
    static constexpr int MaxFolderDepth = 3;
    static constexpr std::size_t MaxFiles = 3000;
    static constexpr std::string_view SamplePrefix = "sample:";
    // Ids of files whose path is not valid UTF-8 (which no project file could keep): this
    // prefix, then the path with each byte of an invalid sequence and each "%" as %XX.
    static constexpr std::string_view BytesPrefix = "bytes:";
    static constexpr std::string_view TestPatternId = "sample:test-pattern";
    static constexpr std::string_view TestPatternLabel = "Test pattern (20 mm)";
    // The drawing on the one layer of a first start, for the tour to place and trace. Until it
    // is placed it stands in for an empty layer: the first picture added from the Library
    // takes its place.
    static constexpr std::string_view FirstStartId = "sample:06-botanical";

    static constexpr int MaxMegabytes = 32;
    static constexpr std::uintmax_t MaxBytes = 33554432;
    static constexpr int MaxMegapixels = 32;
    static constexpr std::uint64_t MaxPixels = 33554432;
    static constexpr int MaxSide = 8192;
    static constexpr std::size_t HeaderBytes = 1048576;
    static constexpr int MaxPdfMegabytes = 64;
    static constexpr int MaxSvgMegabytes = 8;

    using TimePoint = std::chrono::system_clock::time_point; // UTC

    // A built-in sample picture: a PNG asset "Samples/<Name>".
    struct SampleResource {
        std::string Name;
        std::filesystem::path File;
        std::uintmax_t Bytes = 0;
    };

    // Immutable; made only by the catalogue.
    struct Entry {
        std::string Id;
        // A file's stem, or its whole name where other files share the stem.
        std::string Label;
        ImageSource Source = ImageSource::Samples;
        std::optional<std::string> Path; // scanned files only
        std::shared_ptr<const SampleResource> Sample; // sample pictures only
        TimePoint Modified{};                          // last write time; epoch for built-ins
        std::int64_t Bytes = 0;                        // file length; 0 for built-ins
        bool IsFile() const { return Path.has_value(); }
    };

    // A scanned shared folder as the application names it, and the source it stands for.
    struct SharedFolder {
        std::string_view Folder;
        ImageSource Source;
    };
    static constexpr SharedFolder SharedFolders[] = {{"/sdcard/Download", ImageSource::Downloads},
                                                     {"/sdcard/Documents", ImageSource::Documents},
                                                     {"/sdcard/Documents/Quillmaren", ImageSource::Documents},
                                                     {"/sdcard/Pictures", ImageSource::Pictures}};

    // Creates the application's picture folder (logging "images_folder_failed" when it
    // cannot), loads the samples and scans the folders on the calling thread.
    ImageLibrary();
    ~ImageLibrary();
    ImageLibrary(const ImageLibrary&) = delete;
    ImageLibrary& operator=(const ImageLibrary&) = delete;

    // Drops a running scan and stops answering loads still in flight. Idempotent.
    void Dispose();

    // The application's own picture folder: persistent data + "images".
    const std::filesystem::path& Folder() const { return folder_; }
    const std::vector<std::shared_ptr<const Entry>>& Entries() const { return index_.entries; }
    int SampleCount() const { return int(samples_.size()); }

    // Applies a finished scan; then starts a new one when forced, or when the last one started
    // RescanSeconds ago or more and none is running.
    void Rescan(bool force);
    // Forgets any running scan and scans on the calling thread.
    void RescanNow();
    // True while a background scan is running (not yet applied).
    bool Scanning() const { return scanning_ != nullptr; }

    // The entry of an id; a bare file name (no "/", not "sample:") is looked up by file name,
    // case-insensitively, newest file first. Null when none.
    const Entry* Find(std::string_view id) const;
    // "empty", the entry's label, or "missing image".
    std::string LabelOf(std::string_view id) const;
    // The entry's position in Entries(); 0 when it has none.
    int IndexOf(std::string_view id) const;
    // (title, detail) as the menu shows them.
    std::pair<std::string, std::string> Describe(const Entry& entry) const;
    // A title that the thumbnail work found for an id (a PDF's page count, say).
    void SetDetail(const std::string& id, std::string title);

    static std::string SampleId(std::string_view sampleName);
    // The id of a scanned file: its path when that is valid UTF-8, else the escaped form
    // under BytesPrefix. PathOfId reverses it (any other id is its own path).
    static std::string FileId(std::string_view path);
    static std::string PathOfId(std::string_view id);
    // "05-head-proportions" gives "Head proportions".
    static std::string SampleLabel(std::string_view name);
    // "just now", "3 min ago", "2 h ago", "yesterday", "5 days ago", "5 Mar 2026".
    static std::string Age(std::chrono::system_clock::duration age,
                           TimePoint now = std::chrono::system_clock::now());
    // "1.4 MB", "12 KB".
    static std::string SizeText(std::int64_t bytes);
    // The path's folder below sourceFolder ("Quillmaren" for sourceFolder/Quillmaren/x.png),
    // empty for a file directly in it or outside it.
    static std::string SubfolderOf(std::string_view path, std::string_view sourceFolder);

    // Loading. done(texture, error, info) is called exactly once when the routine ends (not
    // when the caller stops it): a texture and an empty error on success; no texture and an
    // error text on failure; neither for an empty id or the test pattern. wanted, when given,
    // is asked before each expensive step; false ends the load with "superseded".
    using LoadDone =
        std::function<void(std::shared_ptr<engine::Texture> texture, const std::string& error, ContentInfo info)>;
    using Wanted = std::function<bool()>;
    engine::Routine Load(std::string id, LoadDone done, Wanted wanted = {}, bool mipmaps = false, int page = 0,
                         bool preview = false);

    // Helpers of loading, public so that tests and the thumbnail work can use them.
    // Any thread: an error text for a picture file that must not be decoded, empty when it
    // may be ("file is missing", "file is larger than 32 MB", "not a readable PNG or JPEG",
    // "9000x100 exceeds 8192 px or 32 megapixels").
    static std::string CheckFile(const std::filesystem::path& path);
    // The first 10 bytes of the key's SHA-1 as 20 lower-case hexadecimal digits.
    static std::string CacheName(std::string_view key);
    // "file://" + the path with each piece percent-encoded ("my cat.png" -> "my%20cat.png").
    static std::string FileUri(std::string_view path);
    // The conversion key of a file: "path|length|ticks" (last write, 100 ns since year 1, UTC).
    static std::string ConversionKey(const std::filesystem::path& path, std::uintmax_t length,
                                     TimePoint modified);
    const std::filesystem::path& ConvertedFolder() const { return convertedFolder_; }
    // A guide's dark lines turned light grey for thumbnails: red, green and blue become 235,
    // alpha stays (RGBA pixels).
    static void Lighten(std::vector<std::uint8_t>& rgba);

    // Tests: the real-time clock used for throttling (seconds), and how many scans started.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    int ScansStarted() const { return scansStarted_; }
    // Tests: how many PDF page renders this library has started.
    int PdfRendersStarted() const { return pdfRendersStarted_; }
    // Tests: how many SVG drawings this library has started to convert.
    int SvgRendersStarted() const { return svgRendersStarted_; }
    // Converted pictures found damaged in the cache (removed and converted again).
    int CacheRepairs() const { return cacheRepairs_; }

    // The folder walk (any thread): the application's folder, then the shared folders; newest
    // first, at most MaxFiles, root plus three levels.
    static std::vector<Entry> ListFiles(const std::filesystem::path& appFolder);

private:
    struct ScanJob;
    struct ConvertResult;
    // The whole catalogue, built from a scan (on the scan's worker) and swapped in at once.
    struct Index {
        std::vector<std::shared_ptr<const Entry>> entries;
        std::unordered_map<std::string, std::shared_ptr<const Entry>> byId;
        std::map<std::string, std::shared_ptr<const Entry>> byFileName; // lower-cased keys
        std::unordered_map<const Entry*, int> indexOf;
    };
    static Index BuildIndex(std::vector<Entry> files, const std::vector<std::shared_ptr<const SampleResource>>& samples);
    void Apply(Index index);
    void StartScan();
    engine::Routine LoadSteps(std::shared_ptr<bool> alive, std::string id, LoadDone done, Wanted wanted,
                              bool mipmaps, int page, bool preview);
    // superseded: asked each frame while a drawing is prepared; true ends the conversion.
    engine::Routine Convert(ContentKind kind, std::filesystem::path source, int page,
                            std::shared_ptr<ConvertResult> out, std::function<bool()> superseded);
    engine::Routine LoadGuide(Entry entry, LoadDone done, bool mipmaps, bool preview);

    std::filesystem::path folder_;
    std::filesystem::path convertedFolder_;
    Index index_;
    std::vector<std::shared_ptr<const SampleResource>> samples_;
    std::unordered_map<std::string, std::string> details_;
    double lastScan_;
    std::shared_ptr<ScanJob> scanning_;
    int scansStarted_ = 0;
    int pdfRendersStarted_ = 0;
    int svgRendersStarted_ = 0;
    int cacheRepairs_ = 0;
    std::function<double()> clock_;
    bool disposed_ = false;

    // Conversions in progress and facts read this run (main thread).
    std::unordered_map<std::string, ContentInfo> pdfFacts_;
    std::unordered_map<std::string, std::shared_ptr<engine::Task<ContentInfo>>> pdfRenders_;
    std::set<std::string> svgRenders_;
    // Alive while the library is; loads still running when it goes check it before touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
