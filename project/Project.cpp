/*
 * Turns the text of current.json into a Project and back. LoadOrDefault reads the file and hands
 * it to FromJson, which picks a reader by version and finishes with Normalize. A file that is
 * present but cannot be used goes to Unloadable, which has it kept aside before defaults are
 * returned. If that fails, savesElsewhere_ is set and SaveTarget sends this run's saves to another
 * file. Saving is Stamp, then WriteTo(SaveTarget()), and a save on another thread works on a
 * Detached copy.
 */
#include "project/Project.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "engine/core/Files.h"
#include "engine/core/Format.h"
#include "project/AtomicFile.h"
#include "project/ProjectJson.h"
#include "project/SetAside.h"
#include "project/Storage.h"

namespace qm {

namespace fs = std::filesystem;
using engine::Json;

fs::path Project::Folder() {
    return Storage::Root() / "projects";
}

fs::path Project::CurrentPath() {
    return Folder() / "current.json";
}

namespace {

// Empty text counts as blank too. Taking unsigned char matters because isspace is undefined for
// negative values, which bytes above 0x7F can be as plain char.
bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// A missing or null key leaves the LegacyProject default, so a file without "opacity" gets 0.45. A
// value of the wrong kind throws, and FromJson turns that into its error text.
void ReadLegacy(const Json& j, Project::LegacyProject& p) {
    const std::string w = "project";
    ProjectJson::Get(j, "imageFile", p.imageFile, w);
    ProjectJson::Get(j, "lastLockedPose", p.lastLockedPose, w);
    ProjectJson::Get(j, "opacity", p.opacity, w);
    ProjectJson::Get(j, "widthMM", p.widthMM, w);
    ProjectJson::Get(j, "tint", p.tint, w);
    ProjectJson::Get(j, "mode", p.mode, w);
    ProjectJson::Get(j, "grid", p.grid, w);
    ProjectJson::Get(j, "rotation", p.rotation, w);
    ProjectJson::Get(j, "orientation", p.orientation, w);
    ProjectJson::Get(j, "paper", p.paper, w);
    ProjectJson::Get(j, "lineWidth", p.lineWidth, w);
    ProjectJson::Get(j, "lineStyle", p.lineStyle, w);
    ProjectJson::Get(j, "detail", p.detail, w);
    ProjectJson::Get(j, "mirror", p.mirror, w);
    ProjectJson::Get(j, "corners", p.corners, w);
}

// A free name in the library folder for saves that must not touch current.json.
fs::path RecoveryPath() {
    const fs::path folder = Project::Folder() / "saved";
    const std::string stamp = engine::Format::CompactUtcSeconds(engine::Format::Clock::now());
    for (int n = 1;; ++n) {
        std::string name = "Recovered " + stamp + (n > 1 ? " " + std::to_string(n) : "") + ".json";
        std::error_code ec;
        // A second recovery in the same second gets " 2" before the extension. The bound on n ends
        // the search even if every name tried is taken.
        if (!fs::exists(folder / name, ec) || n >= 1000) return folder / name;
    }
}

} // namespace

// Numbers are cast to enumerations without a range check here; clamping is left to Normalize,
// which FromJson calls on the result.
Project Project::Migrate(const LegacyProject& old, int version) {
    auto layer = std::make_shared<LayerData>();
    layer->imageFile = old.imageFile;
    layer->lastLockedPose = old.lastLockedPose;
    layer->tint = static_cast<Tint>(old.tint);
    layer->grid = static_cast<GridStyle>(old.grid);
    layer->rotation = old.rotation;
    layer->opacity = old.opacity;
    layer->paper = static_cast<Paper>(old.paper);
    layer->lineWidth = old.lineWidth;
    layer->lineStyle = static_cast<LineStyle>(old.lineStyle);
    layer->detail = old.detail;
    layer->mirror = old.mirror;
    layer->corners = old.corners;
    layer->widthMM = old.widthMM;
    layer->orientation = static_cast<Orientation>(old.orientation);
    // Version 1 numbered the looks differently: its 2 is today's Edges.
    layer->mode = (version == 1 && old.mode == 2) ? LayerMode::Edges : static_cast<LayerMode>(old.mode);
    Project project;
    project.layers = {layer};
    // FromJson later copies settings.orientation over each layer of these old versions, so without
    // this line the layer's own value would be lost to the default.
    project.settings.orientation = layer->orientation;
    return project;
}

std::optional<Project> Project::FromJson(std::string_view json, int& version, std::string& error) {
    error.clear();
    version = 0;
    // Blank text returns with version 0 and no error, so callers report it as unsupported version
    // 0.
    if (Blank(json)) return std::nullopt;
    try {
        const Json j = ProjectJson::Parse(json);
        ProjectJson::RequireObject(j, "project");
        VersionHeader header;
        ProjectJson::Get(j, "version", header.version, "project");
        version = header.version;
        // A file without a version key stays at 0 and is refused, as is one newer than
        // CurrentVersion, such as version 7.
        if (version <= 0 || version > CurrentVersion) return std::nullopt;

        Project project;
        if (version <= 2) {
            LegacyProject old;
            ReadLegacy(j, old);
            project = Migrate(old, version);
        } else {
            ProjectJson::Read(j, project, MaxLayers);
        }
        project.version = version;
        project.Normalize();
        // Up to version 3 the project's orientation decides for its layers. This follows Normalize
        // because the loop dereferences each layer and needs the null ones gone.
        if (version <= 3) {
            for (auto& layer : project.layers)
                layer->orientation = project.settings.orientation;
        }
        return project;
    } catch (const std::exception& e) {
        error = e.what();
        // An empty error tells callers the version was unsupported, so an exception without text
        // still needs some.
        if (error.empty()) error = "unknown error";
        return std::nullopt;
    }
}

// The order matters: null layers go before Clamp dereferences them, and a default layer fills an
// empty list so that the upper bound for active is never below 0. With 15 layers and active 13,
// the first 12 layers stay and active becomes 11.
void Project::Normalize() {
    std::erase_if(layers, [](const auto& layer) { return !layer; });
    if (layers.empty()) layers.push_back(std::make_shared<LayerData>());
    if (layers.size() > static_cast<std::size_t>(MaxLayers)) layers.resize(MaxLayers);
    for (auto& layer : layers)
        layer->Clamp();
    active = std::clamp(active, 0, static_cast<int>(layers.size()) - 1);
    settings.Clamp();
}

Project Project::Unloadable(std::string message, std::string& out) {
    Project project;
    SetAside::Outcome kept = SetAside::Keep(CurrentPath());
    message += kept.text;
    if (!kept.kept) {
        // Neither moved nor copied: the next save would destroy the only copy.
        project.savesElsewhere_ = RecoveryPath();
        message += "; saving to saved/" + project.savesElsewhere_.filename().string() + " this run";
    }
    out = std::move(message);
    return project;
}

Project Project::LoadOrDefault(std::string& message) {
    const fs::path path = CurrentPath();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and takes the
    // unreadable path instead of passing for a first run.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        message = "no saved project; defaults";
        return Project{};
    }
    std::string text, error;
    if (!engine::Files::ReadAll(path, text, error, MaxFileBytes))
        return Unloadable("project unreadable (" + error + "); defaults", message);
    int version = 0;
    std::optional<Project> project = FromJson(text, version, error);
    if (project) {
        message = "restored v" + std::to_string(version) + " project (" +
                  std::to_string(project->layers.size()) + " layer(s)) saved " + project->savedUtc;
        return std::move(*project);
    }
    // An error means the text could not be read; without one, the version found in the file is the
    // reason.
    if (!error.empty()) return Unloadable("project unreadable (" + error + "); defaults", message);
    return Unloadable("unsupported project version " + std::to_string(version) + "; defaults", message);
}

std::string Project::ToJsonText() const {
    return engine::JsonIo::Pretty(ProjectJson::Write(*this));
}

// savedUtc takes part, so a copy made before Stamp differs once the time changes. savesElsewhere_
// is not compared.
bool Project::SameContent(const Project& other) const {
    if (version != other.version || active != other.active || savedUtc != other.savedUtc ||
        name != other.name || !(settings == other.settings) || layers.size() != other.layers.size())
        return false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i] || !other.layers[i]) {
            // This compares the pointers: two null entries match, a null and a record do not.
            if (layers[i] != other.layers[i]) return false;
        } else if (!(*layers[i] == *other.layers[i])) {
            return false;
        }
    }
    return true;
}

bool Project::TrySave(std::string& error) {
    // The stamp must come before the text is built so that the file carries it; it stays in memory
    // even when the write fails.
    Stamp();
    return WriteTo(SaveTarget(), error);
}

void Project::Stamp() {
    version = CurrentVersion;
    savedUtc = engine::Format::RoundTripUtc(engine::Format::Clock::now());
}

fs::path Project::SaveTarget() const {
    return savesElsewhere_.empty() ? CurrentPath() : savesElsewhere_;
}

bool Project::WriteTo(const fs::path& target, std::string& error) const {
    if (!engine::Files::CreateFolder(target.parent_path(), error)) return false;
    return AtomicFile::WriteAllText(target, ToJsonText(), error);
}

// Copying a Project copies only shared pointers to its layers. Without the clones, a worker
// writing the copy would read records the main thread may be changing.
Project Project::Detached() const {
    Project copy = *this;
    for (auto& layer : copy.layers)
        if (layer) layer = layer->Clone();
    return copy;
}

} // namespace qm
