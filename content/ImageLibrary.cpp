/*
 * Walks the application's folder and the shared folders for picture, document and model files, and
 * merges them with the built-in samples, guides and models into one catalogue that is replaced
 * whole. A pass runs Scan, then BuildIndex, then Apply: StartScan gives the first two to a worker
 * and a later Rescan applies the result, while RescanNow does all three on the calling thread.
 * Find answers from the current index, and LabelOf and IndexOf rest on it. The static helpers that
 * turn paths into ids, labels, cache keys and texts keep no state.
 */
#include "content/ImageLibrary.h"

#include <openssl/sha.h>

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <system_error>
#include <sys/stat.h>

#include "app/log/AppLog.h"
#include "content/Guides.h"
#include "engine/assets/Assets.h"
#include "engine/assets/ImageHeader.h"
#include "engine/core/Format.h"
#include "engine/core/Time.h"
#include "engine/os/Device.h"
#include "models/Primitives.h"

namespace qm {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::string_view SourceName(ImageSource source) {
    switch (source) {
    case ImageSource::Samples:
        return "Samples";
    case ImageSource::Downloads:
        return "Downloads";
    case ImageSource::Documents:
        return "Documents";
    case ImageSource::App:
        return "App";
    case ImageSource::Pictures:
        return "Pictures";
    }
    // The enum has a fixed integer type, so a value outside the named ones can reach this point;
    // it is shown as Samples.
    return "Samples";
}

namespace {


// Changes ASCII letters only, whatever the locale. The bytes of multi-byte UTF-8 characters stay
// as they are, so names remain intact but accented capitals do not match their small forms.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The extension is compared in lower case, so Photo.JPG passes. A file named just ".png" has no
// extension to std::filesystem and is left out.
bool Listed(const fs::path& file) {
    static constexpr std::string_view extensions[] = {".png", ".jpg", ".jpeg", ".pdf", ".svg",
                                                      ".glb", ".gltf", ".obj", ".stl"};
    std::string name = file.filename().string();
    // macOS writes "._" companion files that repeat the picture's extension but hold only
    // metadata.
    if (name.starts_with("._")) return false;
    std::string ext = Lower(file.extension().string());
    return std::find(std::begin(extensions), std::end(extensions), ext) != std::end(extensions);
}

// Keeps a lone "/", so the root folder never becomes an empty key.
std::string StripTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The folder walk's state: the files found so far, the folders already visited and the flag
// that tells a replaced scan to stop early.
struct Walk {
    std::vector<ImageLibrary::Entry>& files;
    std::set<std::string> seen;
    const engine::CancelToken* cancel;

    // True at the file limit or once cancelled. The walk asks after each file it adds, so the list
    // never grows past MaxFiles and a replaced scan ends soon.
    bool Full() const { return files.size() >= ImageLibrary::MaxFiles || (cancel && cancel->Cancelled()); }

    // Adds the folder's own files first, then recurses into its subfolders, so under the MaxFiles
    // limit files nearer the root go in before deeper ones. A folder that is missing or cannot be
    // listed adds nothing and does not end the scan.
    void AddFolder(const fs::path& folder, ImageSource source, int depth) {
        if (Full()) return;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return;
        // Resolves links and relative parts so that one folder reached by two routes gives one
        // key; when that fails, the path as given is the key.
        fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
        if (ec) full = folder;
        std::string key = StripTrailingSlashes(full.string());
        // Stops loops made by linked folders and keeps files from being listed twice. If the walk
        // of Documents reached its Quillmaren subfolder, the later row for that folder returns
        // here.
        if (!seen.insert(key).second) return;

        std::vector<fs::path> subfolders;
        fs::directory_iterator it(folder, fs::directory_options::none, ec);
        if (ec) return;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return; // the listing broke off: keep what was found, skip the subfolders
            const fs::directory_entry& e = *it;
            std::error_code fileError;
            // Follows symbolic links, so a linked folder is walked like a real one; the visited
            // set keeps that finite.
            if (e.is_directory(fileError)) {
                subfolders.push_back(e.path());
                continue;
            }
            if (!Listed(e.path())) continue;
            // One status call gives type, length and time (the entry's own accessors ask the
            // file system again for each).
            struct stat st;
            if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue; // vanished
            ImageLibrary::Entry entry;
            entry.Path = e.path().string();
            entry.Id = ImageLibrary::FileId(*entry.Path);
            entry.Label = e.path().stem().string();
            entry.Source = source;
            // Joins whole seconds and nanoseconds before converting, so files written within the
            // same second still sort by time as finely as the clock allows.
            entry.Modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            entry.Bytes = std::int64_t(st.st_size);
            files.push_back(std::move(entry));
            if (Full()) return;
        }
        // Roots have depth 0, so with MaxFolderDepth 3 the files of a folder at depth 3 are listed
        // but its subfolders are not.
        if (depth >= ImageLibrary::MaxFolderDepth) return;
        // Directory order is unspecified; sorting by name makes the order in which subfolders use
        // up the limit repeatable.
        std::sort(subfolders.begin(), subfolders.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
        for (const auto& sub : subfolders) {
            // Skips hidden subfolders. The roots do not pass through this test.
            if (sub.filename().string().starts_with(".")) continue;
            AddFolder(sub, source, depth + 1);
            if (Full()) return;
        }
    }
};

// The application's folder goes first, so its files are the first to count towards MaxFiles, and a
// folder reachable from two roots keeps the source of the earlier one. A null cancel runs to the
// end; a cancelled scan returns a partial list.
std::vector<ImageLibrary::Entry> Scan(const fs::path& appFolder, const engine::CancelToken* cancel) {
    std::vector<ImageLibrary::Entry> files;
    Walk walk{files, {}, cancel};
    walk.AddFolder(appFolder, ImageSource::App, 0);
    for (const auto& row : ImageLibrary::SharedFolders)
        walk.AddFolder(engine::Device::Shared(row.Folder), row.Source, 0);
    // Newest first, which BuildIndex relies on when it picks one of several equal file names. The
    // path settles equal times, so the order does not change between scans; AddFolder sets Path on
    // each entry, so it can be dereferenced here.
    std::sort(files.begin(), files.end(), [](const ImageLibrary::Entry& a, const ImageLibrary::Entry& b) {
        if (a.Modified != b.Modified) return a.Modified > b.Modified;
        return *a.Path < *b.Path;
    });
    return files;
}

// Gathers the samples of the asset roots by name. The map is ordered, so the result is sorted by
// name whichever root a sample came from, and number prefixes such as "05-" and "06-" set the
// order shown.
std::vector<std::shared_ptr<const ImageLibrary::SampleResource>> LoadSamples() {
    std::map<std::string, std::shared_ptr<const ImageLibrary::SampleResource>> byName;
    for (const auto& root : engine::Assets::Roots()) {
        std::error_code ec;
        fs::directory_iterator it(root / "Samples", ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto& path = it->path();
            std::error_code fileError;
            if (!it->is_regular_file(fileError) || Lower(path.extension().string()) != ".png") continue;
            std::string name = path.stem().string();
            if (byName.contains(name)) continue; // the first root that has it wins
            auto size = it->file_size(fileError);
            // A sample whose length cannot be read is not recorded, so a later root may still
            // supply the same name.
            if (fileError) continue;
            byName.emplace(name, std::make_shared<ImageLibrary::SampleResource>(
                                     ImageLibrary::SampleResource{name, path, size}));
        }
    }
    std::vector<std::shared_ptr<const ImageLibrary::SampleResource>> samples;
    for (auto& [name, sample] : byName)
        samples.push_back(sample);
    return samples;
}

// Leaves Path empty, which makes IsFile false and keeps Describe from treating the entry as a
// file.
std::shared_ptr<const ImageLibrary::Entry> Builtin(std::string id, std::string label) {
    auto e = std::make_shared<ImageLibrary::Entry>();
    e->Id = std::move(id);
    e->Label = std::move(label);
    e->Source = ImageSource::Samples;
    return e;
}

} // namespace

// One background scan: the token asks the worker to stop, the task carries the finished index back
// to Rescan.
struct ImageLibrary::ScanJob {
    engine::CancelToken cancel;
    std::shared_ptr<engine::Task<Index>> task;
};

// Both folders and the samples must be set before RescanNow, which reads them. If the picture
// folder cannot be created the library still works, as the walk skips a folder that does not
// exist.
ImageLibrary::ImageLibrary()
    : lastScan_(-std::numeric_limits<double>::infinity()),
      clock_([] { return engine::Time::RealtimeSinceStartup(); }) {
    folder_ = engine::Device::PersistentDataPath() / "images";
    convertedFolder_ = engine::Device::TemporaryCachePath() / "converted";
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) AppLog::Write("images_folder_failed", ec.message());
    samples_ = LoadSamples();
    RescanNow();
}

// Cancels the scan first, then clears the flag shared with loads that may still be running, so
// they can tell that the library has gone.
ImageLibrary::~ImageLibrary() {
    Dispose();
    *alive_ = false;
}

// Drops only the scan; the last catalogue stays readable. From here on Rescan returns at once.
void ImageLibrary::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (scanning_) scanning_->cancel.Cancel();
    scanning_.reset();
}

// Passes no cancel token, so only the MaxFiles limit can cut the walk short.
std::vector<ImageLibrary::Entry> ImageLibrary::ListFiles(const fs::path& appFolder) {
    return Scan(appFolder, nullptr);
}

// The worker gets copies of the folder, the token and the samples, so it never touches the library
// and may outlive it. Replacing scanning_ gives up the one handle through which the older result
// could reach Apply.
void ImageLibrary::StartScan() {
    if (scanning_) scanning_->cancel.Cancel(); // replaced: its result is never applied
    auto job = std::make_shared<ScanJob>();
    // The worker also builds the new catalogue and its indexes: the main thread only swaps it in.
    job->task = engine::TaskPool::Shared().Run([folder = folder_, cancel = job->cancel, samples = samples_] {
        return BuildIndex(Scan(folder, &cancel), samples);
    });
    scanning_ = std::move(job);
    ++scansStarted_;
}

void ImageLibrary::Rescan(bool force) {
    if (disposed_) return;
    // Done before the throttle, so a finished scan is applied even when no new one is due.
    if (scanning_ && scanning_->task->IsCompleted()) {
        // Moving the job out empties scanning_, which lets the check further down start the next
        // scan in this same call. A faulted scan is dropped and the current catalogue stays.
        auto job = std::move(scanning_);
        if (!job->task->IsFaulted()) Apply(std::move(job->task->Result()));
    }
    double now = clock_();
    if (force) {
        lastScan_ = now;
        StartScan();
        return;
    }
    if (now - lastScan_ < RescanSeconds) return;
    lastScan_ = now;
    if (scanning_) return;
    StartScan();
}

// Restarts the throttle as well, so an unforced Rescan right after this does not scan again.
void ImageLibrary::RescanNow() {
    if (scanning_) scanning_->cancel.Cancel();
    scanning_.reset();
    lastScan_ = clock_();
    Apply(BuildIndex(Scan(folder_, nullptr), samples_));
}

// Touches only its arguments and static data, so it can run on a worker. The order of the list is
// the order shown: test pattern, files newest first, samples, guides, models, scenes.
ImageLibrary::Index ImageLibrary::BuildIndex(std::vector<Entry> files,
                                             const std::vector<std::shared_ptr<const SampleResource>>& samples) {
    Index index;
    auto& list = index.entries;
    list.reserve(files.size() + samples.size() + 32);
    list.push_back(Builtin(std::string(TestPatternId), std::string(TestPatternLabel)));
    // Files that share a stem (my-house.png, my-house.jpg) are told apart by their extension.
    std::unordered_map<std::string, int> stems;
    // A separate pass, since the count of a stem must be complete before the first label is
    // decided.
    for (const auto& f : files)
        ++stems[f.Label];
    for (auto& f : files) {
        if (stems[f.Label] > 1 && f.Path) f.Label = fs::path(*f.Path).filename().string();
        list.push_back(std::make_shared<const Entry>(std::move(f)));
    }
    for (const auto& sample : samples) {
        auto e = std::make_shared<Entry>();
        e->Id = SampleId(sample->Name);
        e->Label = SampleLabel(sample->Name);
        e->Source = ImageSource::Samples;
        e->Sample = sample;
        list.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < Guides::Count; ++i)
        list.push_back(Builtin(Guides::IdAt(i), Guides::LabelAt(i)));
    for (std::size_t i = 0; i < Primitives::Count; ++i)
        list.push_back(Builtin(Primitives::IdAt(i), Primitives::LabelAt(i)));
    for (std::size_t i = 0; i < Primitives::SceneCount; ++i)
        list.push_back(Builtin(Primitives::SceneIdAt(i), Primitives::SceneLabelAt(i)));

    // The raw pointers used as keys in indexOf stay valid because the list in the same Index owns
    // the entries; moving or swapping the Index does not move them.
    index.byId.reserve(list.size());
    index.indexOf.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        index.byId[e->Id] = e; // a later duplicate id replaces an earlier one
        index.indexOf.try_emplace(e.get(), int(i));
        // Files are newest first, so the first of equal names (any letter case) is the newest.
        if (e->Path) index.byFileName.try_emplace(Lower(fs::path(*e->Path).filename().string()), e);
    }
    return index;
}

// List and lookups change together, so they always come from the same scan. A raw pointer got from
// Find must not be kept across this call, as its entry may be freed.
void ImageLibrary::Apply(Index index) {
    std::swap(index_, index);
    // The old catalogue's entries are freed on a worker (entries still held elsewhere stay).
    engine::TaskPool::Shared().Post([old = std::make_shared<Index>(std::move(index))]() mutable { old.reset(); });
}

// Tries the exact id, then its escaped form, then the bare file name. The pointer belongs to the
// current index and is good only until the next Apply.
const ImageLibrary::Entry* ImageLibrary::Find(std::string_view id) const {
    if (id.empty()) return nullptr;
    if (auto it = index_.byId.find(std::string(id)); it != index_.byId.end()) return it->second.get();
    // A raw path that is not valid UTF-8 is known by its escaped id.
    if (std::string escaped = FileId(id); escaped != id)
        if (auto it = index_.byId.find(escaped); it != index_.byId.end()) return it->second.get();
    // A full path or a sample id must match exactly; falling back to the name could show a
    // different file from another folder.
    if (id.find('/') != std::string_view::npos || id.starts_with(SamplePrefix)) return nullptr;
    auto it = index_.byFileName.find(Lower(id));
    return it == index_.byFileName.end() ? nullptr : it->second.get();
}

std::string ImageLibrary::LabelOf(std::string_view id) const {
    if (id.empty()) return "empty";
    const Entry* e = Find(id);
    return e ? e->Label : "missing image";
}

// An unknown id gives 0, which is also the position of the test pattern, so the result alone does
// not tell whether the id exists.
int ImageLibrary::IndexOf(std::string_view id) const {
    const Entry* e = Find(id);
    if (!e) return 0;
    auto it = index_.indexOf.find(e);
    return it == index_.indexOf.end() ? 0 : it->second;
}

// Keyed by id rather than by entry, so the title survives rescans that rebuild the entries.
void ImageLibrary::SetDetail(const std::string& id, std::string title) {
    details_[id] = std::move(title);
}

std::pair<std::string, std::string> ImageLibrary::Describe(const Entry& entry) const {
    std::string title;
    if (auto it = details_.find(entry.Id); it != details_.end())
        title = it->second;
    else {
        switch (ContentKinds::Of(entry.Id)) {
        case ContentKind::Pdf:
            title = "PDF document";
            break;
        case ContentKind::Svg:
            title = "SVG drawing";
            break;
        case ContentKind::Model:
            title = "3D model";
            break;
        case ContentKind::Image:
            title = entry.Id == TestPatternId        ? "20 mm checker for checking the size"
                    : Guides::IsGuide(entry.Id) ? "Drawing guide: clear, with lines only"
                                                      : "Picture";
            break;
        }
    }
    if (!entry.IsFile()) return {title, "Built in"};
    std::string where(SourceName(entry.Source));
    // The first row with the entry's source decides. For Documents that is the outer folder, so a
    // file in its Quillmaren subfolder reads "Documents/Quillmaren". App has no row and stays
    // plain.
    for (const auto& row : SharedFolders) {
        if (row.Source != entry.Source) continue;
        std::string sub = SubfolderOf(*entry.Path, engine::Device::Shared(row.Folder).string());
        if (!sub.empty()) where += "/" + sub;
        break;
    }
    // Read once and passed on, so that Age, which subtracts the age from it again, gets back the
    // exact write time.
    auto now = Clock::now();
    return {title, where + "  " + Age(now - entry.Modified, now) + "  " + SizeText(entry.Bytes)};
}

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none (overlong forms,
// surrogates and values past U+10FFFF are invalid, as JSON writers hold them).
std::size_t Utf8Sequence(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t value;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) n = 2, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, value = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (at(i + k) & 0x3F);
    }
    // Checks the decoded value, as the bytes alone look well formed: E0 80 80 decodes to 0 and is
    // overlong, ED A0 80 decodes to D800, a surrogate.
    if ((n == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) || (n == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// A valid path that itself begins with BytesPrefix is escaped too, otherwise PathOfId would strip
// its start. The bytes 61 FF 62 25 ("a", an invalid byte, "b", "%") become "bytes:a%FFb%25".
std::string ImageLibrary::FileId(std::string_view path) {
    bool valid = true;
    for (std::size_t i = 0; i < path.size() && valid;) {
        const std::size_t n = Utf8Sequence(path, i);
        valid = n > 0;
        i += n;
    }
    if (valid && !path.starts_with(BytesPrefix)) return std::string(path);
    std::string id(BytesPrefix);
    for (std::size_t i = 0; i < path.size();) {
        std::size_t n = Utf8Sequence(path, i);
        if (n > 0 && path[i] != '%') {
            id.append(path.substr(i, n));
            i += n;
        } else {
            id += fmt::format("%{:02X}", static_cast<unsigned char>(path[i]));
            // Moves on by one byte only, so valid text right after a bad byte is kept readable.
            ++i;
        }
    }
    return id;
}

std::string ImageLibrary::PathOfId(std::string_view id) {
    if (!id.starts_with(BytesPrefix)) return std::string(id);
    id.remove_prefix(BytesPrefix.size());
    std::string path;
    path.reserve(id.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        int hi, lo;
        // Both digits must lie inside the id. A "%" without two hexadecimal digits after it is
        // kept as it stands.
        if (id[i] == '%' && i + 2 < id.size() && (hi = HexValue(id[i + 1])) >= 0 && (lo = HexValue(id[i + 2])) >= 0) {
            path += char(hi * 16 + lo);
            i += 2;
        } else {
            path += id[i];
        }
    }
    return path;
}

std::string ImageLibrary::SampleId(std::string_view sampleName) {
    return std::string(SamplePrefix) + std::string(sampleName);
}

// Drops everything up to the first dash only when the name starts with a digit and has a dash;
// "05-head-proportions" loses "05-", while a name such as "3d" stays whole.
std::string ImageLibrary::SampleLabel(std::string_view name) {
    std::string label(name);
    if (!label.empty() && label[0] >= '0' && label[0] <= '9' && label.find('-', 1) != std::string::npos)
        label.erase(0, label.find('-') + 1);
    std::replace(label.begin(), label.end(), '-', ' ');
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = char(label[0] - 'a' + 'A');
    return label;
}

// Each limit belongs to the next step: 47 hours is "yesterday", 48 hours is "2 days ago", and 30
// days or more gives a UTC date. A time in the future has a negative age and reads "just now".
std::string ImageLibrary::Age(Clock::duration age, Clock::time_point now) {
    using namespace std::chrono;
    if (age < minutes(1)) return "just now";
    if (age < hours(1)) return fmt::format("{} min ago", duration_cast<minutes>(age).count());
    if (age < hours(24)) return fmt::format("{} h ago", duration_cast<hours>(age).count());
    if (age < hours(48)) return "yesterday";
    if (age < hours(24 * 30)) return fmt::format("{} days ago", duration_cast<hours>(age).count() / 24);
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = Clock::to_time_t(time_point_cast<Clock::duration>(now - age));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{} {} {}", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900);
}

// Lengths below 1 MB are cut to whole KB but never below 1, so an empty file shows "1 KB" and
// 1048575 bytes show "1023 KB".
std::string ImageLibrary::SizeText(std::int64_t bytes) {
    if (bytes < 1048576) return fmt::format("{} KB", std::max<std::int64_t>(1, bytes / 1024));
    return engine::Format::Decimals(float(double(bytes) / 1048576.0), 0, 1) + " MB";
}

std::string ImageLibrary::SubfolderOf(std::string_view path, std::string_view sourceFolder) {
    std::string p(path), folder(sourceFolder);
    std::replace(p.begin(), p.end(), '\\', '/');
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    auto slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
    // The closing slash keeps a sibling such as Download2 from counting as inside Download. A file
    // directly in the folder has a dir without that slash and so gives an empty result.
    std::string prefix = folder + "/";
    if (!dir.starts_with(prefix)) return {};
    return dir.substr(prefix.size());
}

std::string ImageLibrary::CacheName(std::string_view key) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

// Works byte by byte, so é becomes %C3%A9. Slashes stay, as they separate the pieces of the path.
std::string ImageLibrary::FileUri(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Length and write time are part of the key, so a file edited in place gets a new key and does not
// match its older conversion. One second after the Unix epoch gives 621355968010000000 ticks.
std::string ImageLibrary::ConversionKey(const fs::path& path, std::uintmax_t length, Clock::time_point modified) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    constexpr std::int64_t ticksAtUnixEpoch = 621355968000000000;
    std::int64_t ticks = std::chrono::floor<Ticks>(modified.time_since_epoch()).count() + ticksAtUnixEpoch;
    return fmt::format("{}|{}|{}", path.string(), length, ticks);
}

// Judges the picture from its length and at most its first HeaderBytes, without decoding it.
// Failing to open or read an existing file throws instead of returning a text, so callers must
// handle both.
std::string ImageLibrary::CheckFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "file is missing";
    auto length = fs::file_size(path, ec);
    if (ec) return "file is missing";
    if (length > MaxBytes) return fmt::format("file is larger than {} MB", MaxMegabytes);
    std::string head(std::min<std::uintmax_t>(length, HeaderBytes), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.filename().string());
    in.read(head.data(), std::streamsize(head.size()));
    // Reaching the end early sets other flags than bad, so a file that shrank after its length was
    // read goes on with the bytes that arrived.
    if (in.bad()) throw std::runtime_error("cannot read " + path.filename().string());
    head.resize(std::size_t(in.gcount()));
    int width = 0, height = 0;
    if (!engine::ImageHeader::TryReadSize(head, width, height)) return "not a readable PNG or JPEG";
    // Both limits include their end: 8192 × 4096 is exactly MaxPixels and passes, while 8192 ×
    // 8192 passes the side test but fails on pixels. The 64-bit product cannot overflow.
    if (width <= MaxSide && height <= MaxSide && std::uint64_t(width) * std::uint64_t(height) <= MaxPixels)
        return {};
    return fmt::format("{}x{} exceeds {} px or {} megapixels", width, height, MaxSide, MaxMegapixels);
}

} // namespace qm
