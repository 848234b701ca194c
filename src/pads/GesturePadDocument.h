// The gesture pad's file ("gesturepad.plist", a GesturePadFile) of one profile, held in
// memory while the pad and its settings screen show it, and written back when it changed.
//
// The pad screen and its settings share one document: the settings change the sensitivity
// and the shown mode's records in place, the pad writes the file when it shows again. The rules
// that keep a profile's file safe live here:
//  - the file is written to the profile it was read from (never to whatever profile is
//    current when the pad reappears), and only when its content changed;
//  - without a current profile nothing is written (the path would be a stray file among the
//    profiles);
//  - a missing file starts the pad as new (`freshPad`: one mode, empty), so a gesture or the
//    momentum set in the settings has a mode to go into;
//  - a file that reads but holds no modes gets the fresh pad's mode beside the rest it holds,
//    written with them once something changes; "modes" of another type are said, and the file
//    is kept aside before the new modes replace them (ProfileFolder's rule, as below);
//  - an existing file that does not read starts the same fresh pad and is never written over:
//    a change is saved into a new file once the old one is kept aside (ProfileFolder's rule),
//    and the fresh pad left as it was changes nothing; a save that cannot keep it aside writes
//    nothing, says so at once (the one alert every profile file's editor gives) and keeps the
//    change in memory, on screen.
// Mode indices are kept inside "modes". Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "core/ProfileFolder.h"

namespace zr {

class GesturePadDocument {
public:
    /// What a pad starts from without a file to show: one mode with nothing in it yet.
    static GesturePadFile freshPad();

    /// Reads the profile's file; an empty name (no current profile) gives an empty document
    /// that is never written.
    GesturePadDocument(ProfileFolder folder, std::string profile);

    /// The pad as in memory; the settings screen changes it in place.
    GesturePadFile& pad() { return pad_; }
    const GesturePadFile& pad() const { return pad_; }
    const std::string& profile() const { return profile_; }
    /// The file's path; empty when there is none to write (see the constructor).
    const std::filesystem::path& path() const { return path_; }

    /// "initial_mode" when it names a mode, else 0.
    int initialMode() const;
    /// `mode` when it names a mode, else 0.
    int clampedMode(int mode) const;
    std::size_t modeCount() const { return pad_.modes.size(); }
    /// The mode record; null when there is none at `mode`.
    PadMode* mode(int mode);
    const PadMode* mode(int mode) const;

    /// Writes the file when the memory differs from it (a missing file is written even empty)
    /// and tells the sync engine; true when it wrote. A refused save of an unreadable file is
    /// said (sayIfNotKept).
    bool writeBack();
    /// Says, once per file and launch, that the file cannot be read, or that its modes cannot
    /// (the pad shows the default ones); true when it is so.
    bool sayIfUnreadable() const;

    // --- what the pad screen shows of a mode ---
    /// "<id> Mode" with two or more modes (and an id), else "Gesture Mode".
    std::string title(int mode) const;
    /// The action of a gesture key: the Mac variant on a Mac when it is not empty; none when
    /// the mode or the action is absent or empty.
    std::optional<std::string> actionFor(int mode, const std::string& key, bool isMac) const;
    /// The gesture's title in the help labels ("" when it has none).
    std::string helpText(int mode, const std::string& key) const;
    /// The mode's pad buttons ("buttons", else "button_1".."button_3").
    std::vector<ButtonRecord> buttons(int mode) const;
    /// The buttons the settings list: "buttons" only, not the older numbered form.
    std::vector<ButtonRecord>* listedButtons(int mode);

private:
    ProfileFolder folder_;
    std::string profile_;
    std::filesystem::path path_;
    GesturePadFile pad_;
    /// The pad as it started when it is not what the file holds (a fresh pad over an unreadable
    /// file, default modes given to a file without any), until it is written.
    std::optional<GesturePadFile> started_;
};

}  // namespace zr
