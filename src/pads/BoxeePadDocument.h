// The media-centre remote's pad file ("boxeepad.plist", a BoxeePadFile) of one profile, held in
// memory while the remote and its settings screen show it, and written back when it changed.
//
// The remote and its settings share one document: the settings change the port, the
// sensitivity and the shown mode's records in place; the remote writes the file when it shows
// again. A profile without the file gets the bundle's copy for that profile, when there is one;
// beyond its three empty modes the program holds no default content. The rules that keep a
// profile's file safe:
//  - the file is written to the profile it was read from, and only when its content changed;
//  - without a current profile nothing is written (the path would be a stray file among the
//    profiles) and nothing is copied;
//  - a file still missing after the copy starts the remote as new (`freshPad`: the three modes,
//    empty), so a gesture or the momentum set in the settings has a mode to go into;
//  - a file that reads but holds none of the three modes gets the fresh remote's modes beside
//    the rest it holds, written with them once something changes; "modes" of another type are
//    said, and the file is kept aside before the new modes replace them (ProfileFolder's rule);
//  - an existing file that does not read starts the same fresh remote and is never written
//    over: a change is saved into a new file once the old one is kept aside (ProfileFolder's
//    rule), and the fresh remote left as it was changes nothing; a save that cannot keep it
//    aside writes nothing, says so at once (the one alert every profile file's editor gives)
//    and keeps the change in memory, on screen.
// Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "core/ProfileFolder.h"

namespace zr {

class BoxeePadDocument {
public:
    /// The modes' names in the file, by mode number.
    static const char* modeName(int mode);
    /// What a remote starts from without a file to show: "nav", "video" and "audio", empty.
    static BoxeePadFile freshPad();

    /// Reads the profile's file; with `copyFromBundle` a missing file is first copied from the
    /// bundle's "Apps/<profile>/boxeepad.plist" (a failed copy leaves the document empty). An
    /// empty name (no current profile) gives an empty document that is never written.
    BoxeePadDocument(ProfileFolder folder, std::string profile, bool copyFromBundle);

    BoxeePadFile& pad() { return pad_; }
    const BoxeePadFile& pad() const { return pad_; }
    const std::string& profile() const { return profile_; }
    /// The file's path; empty when there is none to write (see the constructor).
    const std::filesystem::path& path() const { return path_; }

    /// Reads the file again into memory ("ProfileAdded"); no bundle copy.
    void reload();
    /// Writes the file when the memory differs from it (a missing file is written even empty)
    /// and tells the sync engine; true when it wrote. A refused save of an unreadable file is
    /// said (sayIfNotKept).
    bool writeBack();
    /// Says, once per file and launch, that the file cannot be read, or that its modes cannot
    /// (the remote shows the default ones); true when it is so.
    bool sayIfUnreadable() const;

    /// The mode record applied for a mode number: "nav", "video", "audio"; a missing one
    /// falls back to "nav". Null when there is not even that.
    const PadMode* modeForNumber(int mode) const { return pad_.modeForNumber(mode); }
    /// The record the settings edit for a mode name; null when the file has none.
    PadMode* modeNamed(const std::string& name);
    /// The action of a gesture key: the Mac variant on a Mac when it is not empty; none when
    /// absent or empty.
    std::optional<std::string> actionFor(int mode, const std::string& key, bool isMac) const;
    /// The mode's pad buttons ("buttons", else "button_1".."button_3").
    std::vector<ButtonRecord> buttons(int mode) const;
    /// The buttons the settings list: "buttons" only, not the older numbered form.
    std::vector<ButtonRecord>* listedButtons(const std::string& modeName);

private:
    void read();

    ProfileFolder folder_;
    std::string profile_;
    std::filesystem::path path_;
    BoxeePadFile pad_;
    /// The remote as it started when it is not what the file holds (a fresh remote over an
    /// unreadable file, default modes given to a file without any), until it is written.
    std::optional<BoxeePadFile> started_;
};

}  // namespace zr
