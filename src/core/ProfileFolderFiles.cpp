// The profile files of a ProfileFolder by name: where each lives, its lenient reader, and its
// writer (over the stored file, atomic, only on change, reported to the sync engine).
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Value;
using platform::WriteOutcome;

namespace {

Value emptyRoot(bool arrayRoot) { return arrayRoot ? Value::array() : Value::dictionary(); }

/// The file's root when it is a property list of the kind its format has.
std::optional<Value> readRoot(const fs::path& path, bool arrayRoot) {
    auto value = platform::readPropertyListFile(path);
    if (!value.ok() || (arrayRoot ? !value->isArray() : !value->isDictionary())) return std::nullopt;
    return *value;
}

/// The root as the readers take it: anything unreadable (or unnamable) is empty.
Value rootOrEmpty(const Result<fs::path>& path, bool arrayRoot = false) {
    std::optional<Value> root = path.ok() ? readRoot(*path, arrayRoot) : std::nullopt;
    return root ? *root : emptyRoot(arrayRoot);
}

void reportWrite(const fs::path& path, SyncReport report) {
    auto reporter = localChangeReporter();
    if (!reporter) return;
    if (report == SyncReport::Queue)
        reporter->localFileModifiedPush(path.string(), false);
    else
        reporter->localFileModified(path.string());
}

/// Keeps the unreadable file at `path` under `kept` as well, while it stays where it is: a
/// second name (a copy where the file system has none), so that the file is never missing.
std::error_code keepAlongside(const fs::path& path, const fs::path& kept) {
    std::error_code ec;
    fs::create_hard_link(path, kept, ec);
    if (ec && fs::copy_file(path, kept, ec)) ec.clear();
    return ec;
}

/// Writes `build(stored root)` when it differs from the stored root. Compared by value, not by
/// bytes: a file another program wrote in another layout but with the same content is left
/// alone. A file that is there but unreadable is never written over: the empty content a
/// screen read from it changes nothing, and content of substance replaces it only once it is
/// kept under another name (unreadableKeptPath), so that what it held may still be
/// recovered; when it cannot be kept, nothing is written. Content the readers would refuse
/// (past their bounds) is never written, so a file this writes always reads back; and the file
/// is replaced atomically, so that whatever ends the process, it is there, old or new.
/// A file that reads but holds a part its reader cannot take (`part`: a pad file's modes of
/// another type) is kept aside the same way before content of substance is written over it,
/// since the new content replaces that part.
template <class Build>
Result<WriteOutcome> saveOver(const Result<fs::path>& path, bool arrayRoot, Build build, SyncReport report,
                              UnreadablePart part = nullptr) {
    ZR_DCHECK_MAIN_THREAD();
    if (!path.ok()) return path.error();
    const Value empty = emptyRoot(arrayRoot);
    const std::optional<Value> stored = readRoot(*path, arrayRoot);
    const bool unreadable = !stored && platform::fileExists(*path);
    const Value content = build(stored ? *stored : empty);
    if (stored ? content == *stored : unreadable && content == empty) return WriteOutcome::Unchanged;
    fs::path kept;
    if (unreadable || (stored && part && part(*stored))) {
        kept = ProfileFolder::unreadableKeptPath(*path);
        if (kept.empty()) return platform::posixError(EEXIST, "keeping the unreadable " + path->filename().string());
        if (auto ec = keepAlongside(*path, kept))
            return platform::posixError(ec.value(), "keeping the unreadable " + path->filename().string());
    }
    auto written = platform::writePropertyListFile(content, *path);
    if (!written.ok()) {
        // Refused (past the readers' bounds) or failed: the unreadable file is still in its
        // place, and one name for it is enough.
        std::error_code ec;
        if (!kept.empty()) fs::remove(kept, ec);
        return written.error();
    }
    // The kept file goes where the file went: the cloud keeps it too.
    if (!kept.empty()) reportWrite(kept, report);
    if (*written == WriteOutcome::Written) reportWrite(*path, report);
    return *written;
}

}  // namespace

// --- Unreadable files ---

bool ProfileFolder::isUnreadable(const fs::path& path, bool arrayRoot, UnreadablePart part) {
    if (!platform::fileExists(path)) return false;
    const auto root = readRoot(path, arrayRoot);
    return !root || (part && part(*root));
}

fs::path ProfileFolder::unreadableKeptPath(const fs::path& path) {
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    std::error_code ec;
    for (int n = 1; n <= kMaxUnreadableKept; ++n) {
        const std::string mark = n == 1 ? " (unreadable)" : " (unreadable " + std::to_string(n) + ")";
        fs::path candidate = path.parent_path() / (stem + mark + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    return {};
}

// --- Paths ---

Result<fs::path> ProfileFolder::padFilePath(std::string_view profile, std::string_view padName) const {
    if (!isSafePadName(padName)) {
        return Error::withDescription(kProfileFolderErrorDomain, kProfileErrorUnsafePadName,
                                      "\"" + std::string(padName) + "\" cannot be the name of a pad.");
    }
    return filePath(profile, std::string(padName) + ".plist");
}

Result<fs::path> ProfileFolder::gamePadFilePath(std::string_view profile, std::string_view padName) const {
    if (padName.empty()) return filePath(profile, kDefaultGamePadFile);
    return padFilePath(profile, padName);
}

// --- trackpad.plist ---

Value ProfileFolder::trackpadDictionary(std::string_view name) const {
    return rootOrEmpty(filePath(name, kTrackpadConfigFile));
}

TrackpadConfig ProfileFolder::trackpadConfig(std::string_view name) const {
    return trackpadConfigFromValue(trackpadDictionary(name));
}

Result<WriteOutcome> ProfileFolder::saveTrackpadConfig(std::string_view name, const Value& dictionary) const {
    auto path = filePath(name, kTrackpadConfigFile);
    if (path.ok() && !dictionary.isDictionary())
        return Error::withDescription(platform::kCocoaErrorDomain, platform::kPropertyListWriteInvalidError,
                                      "A profile's configuration must be a dictionary.");
    return saveOver(
        path, false, [&](const Value&) { return dictionary; }, SyncReport::Queue);
}

Result<WriteOutcome> ProfileFolder::saveTrackpadConfig(std::string_view name, const TrackpadConfig& config,
                                                       SyncReport report) const {
    return saveOver(
        filePath(name, kTrackpadConfigFile), false,
        [&](const Value& stored) { return trackpadConfigToValue(config, stored); }, report);
}

// --- Control pads, overlays, game pads ---

ControlPadFile ProfileFolder::controlPad(std::string_view profile, std::string_view padName) const {
    return controlPadFromValue(rootOrEmpty(padFilePath(profile, padName)));
}

Result<WriteOutcome> ProfileFolder::saveControlPad(std::string_view profile, std::string_view padName,
                                                   const ControlPadFile& pad, SyncReport report) const {
    return saveOver(
        padFilePath(profile, padName), false, [&](const Value& stored) { return controlPadToValue(pad, stored); },
        report);
}

OverlayFile ProfileFolder::overlay(std::string_view profile, std::string_view overlayName) const {
    return overlayFromValue(rootOrEmpty(padFilePath(profile, overlayName)));
}

Result<WriteOutcome> ProfileFolder::saveOverlay(std::string_view profile, std::string_view overlayName,
                                                const OverlayFile& overlay, SyncReport report) const {
    return saveOver(
        padFilePath(profile, overlayName), false, [&](const Value& stored) { return overlayToValue(overlay, stored); },
        report);
}

GamePadFile ProfileFolder::gamePad(std::string_view profile, std::string_view padName) const {
    return gamePadFromValue(rootOrEmpty(gamePadFilePath(profile, padName)));
}

Result<WriteOutcome> ProfileFolder::saveGamePad(std::string_view profile, std::string_view padName,
                                                const GamePadFile& pad, SyncReport report) const {
    return saveOver(
        gamePadFilePath(profile, padName), false, [&](const Value& stored) { return gamePadToValue(pad, stored); },
        report);
}

// --- Macro lists ---

std::vector<MacroRecord> ProfileFolder::profileMacros(std::string_view profile) const {
    return macroListFromValue(rootOrEmpty(filePath(profile, kProfileMacrosFile), true));
}

Result<WriteOutcome> ProfileFolder::saveProfileMacros(std::string_view profile, const std::vector<MacroRecord>& macros,
                                                      SyncReport report) const {
    return saveOver(
        filePath(profile, kProfileMacrosFile), true,
        [&](const Value& stored) { return macroListToValue(macros, stored); }, report);
}

std::vector<MacroRecord> ProfileFolder::globalMacros() const {
    return macroListFromValue(rootOrEmpty(globalMacrosPath(), true));
}

Result<WriteOutcome> ProfileFolder::saveGlobalMacros(const std::vector<MacroRecord>& macros, SyncReport report) const {
    return saveOver(
        globalMacrosPath(), true, [&](const Value& stored) { return macroListToValue(macros, stored); }, report);
}

// --- Gesture and media-centre pads ---

GesturePadFile ProfileFolder::gesturePad(std::string_view profile) const {
    return gesturePadFromValue(rootOrEmpty(filePath(profile, kGesturePadFile)));
}

Result<WriteOutcome> ProfileFolder::saveGesturePad(std::string_view profile, const GesturePadFile& pad,
                                                   SyncReport report) const {
    return saveOver(
        filePath(profile, kGesturePadFile), false, [&](const Value& stored) { return gesturePadToValue(pad, stored); },
        report, gesturePadModesUnreadable);
}

BoxeePadFile ProfileFolder::boxeePad(std::string_view profile) const {
    return boxeePadFromValue(rootOrEmpty(filePath(profile, kBoxeePadFile)));
}

Result<WriteOutcome> ProfileFolder::saveBoxeePad(std::string_view profile, const BoxeePadFile& pad,
                                                 SyncReport report) const {
    return saveOver(
        filePath(profile, kBoxeePadFile), false, [&](const Value& stored) { return boxeePadToValue(pad, stored); },
        report, boxeePadModesUnreadable);
}

}  // namespace zr
