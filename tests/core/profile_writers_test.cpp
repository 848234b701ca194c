// Writing the profile files back: every file of the default profiles reads back as it was
// written; saving what was read writes and reports nothing; keys no reader knows survive a
// change, inside records and when records move; long lists are written back whole; older forms
// stay in their form; a damaged file is not wiped; names that cannot be files of a profile are
// refused before anything is written; each write is reported to the sync engine once, as its
// screen reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "common/ProcessFootprint.h"
#include "core/ProfileFiles.h"
#include "core/ProfileFolder.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using platform::Result;
using platform::Value;
using platform::WriteOutcome;

// --- Values as made in code ---

ButtonRecord button(std::string text, std::string action = "") {
    ButtonRecord b;
    b.text = std::move(text);
    b.action = std::move(action);
    return b;
}

MacroRecord macro(std::string text, std::string action = "") {
    MacroRecord m;
    m.text = std::move(text);
    m.action = std::move(action);
    return m;
}

// The same values without their stored forms, as a screen makes them: the writers then make
// every record anew.
void forget(ButtonRecord& b) { b.stored = {}; }
void forget(MacroRecord& m) { m.stored = {}; }
void forget(OverlayButton& b) { b.stored = {}; }
void forget(GestureAction& a) { a.stored = {}; }
void forget(PadMode& m);
template <class T>
void forget(std::vector<T>& items) {
    for (T& item : items) forget(item);
}
template <class T>
void forget(std::optional<T>& item) {
    if (item) forget(*item);
}
void forget(PadMode& m) {
    m.stored = {};
    for (auto& entry : m.actions) forget(entry.second);
    forget(m.buttons);
}
void forget(TrackpadConfig& c) { forget(c.buttons); }
void forget(ControlPadFile& p) {
    forget(p.bigBox);
    forget(p.smallBox);
}
void forget(OverlayFile& o) { forget(o.buttons); }
void forget(GesturePadFile& g) { forget(g.modes); }
void forget(BoxeePadFile& b) {
    for (auto& entry : b.modes) forget(entry.second);
}
void forget(GamePadFile& g) {
    for (auto& zone : g.zones) forget(zone);
    forget(g.buttons);
}

// --- Keys no reader knows ---

constexpr const char* kNote = "x-note";

/// `v` with a note in every dictionary: a key no reader knows whose value is where the
/// dictionary sits ("/modes[0]/1f_tap"), so a note that moved with its record can be told.
Value noted(const Value& v, const std::string& where = "") {
    if (auto a = v.asArray()) {
        std::vector<Value> items;
        for (std::size_t i = 0; i < a->count(); ++i)
            items.push_back(noted((*a)[i], where + "[" + std::to_string(i) + "]"));
        return Value::array(std::move(items));
    }
    if (auto d = v.asDictionary()) {
        auto copy = std::make_shared<platform::MapDictionary>();
        d->forEach([&](const std::string& key, const Value& item) {
            copy->setObjectForKey(noted(item, where + "/" + key), key);
        });
        copy->setObjectForKey(Value(where.empty() ? "/" : where), kNote);
        return Value(copy);
    }
    return v;
}

void collectNotes(const Value& v, std::set<std::string>& notes) {
    if (auto a = v.asArray())
        for (const Value& item : *a) collectNotes(item, notes);
    if (auto d = v.asDictionary()) {
        d->forEach([&](const std::string& key, const Value& item) {
            if (key == kNote)
                notes.insert(item.stringValue());
            else
                collectNotes(item, notes);
        });
    }
}

/// `v` with each outermost list of more than nothing grown to `count` entries (copies of its last
/// one); the entries of a grown list are left as they are, so that nested lists do not multiply.
Value grown(const Value& v, std::size_t count) {
    if (auto a = v.asArray()) {
        if (a->count() == 0) return v;
        std::vector<Value> items;
        for (const Value& item : *a) items.push_back(item);
        while (items.size() < count) items.push_back(items.back());
        return Value::array(std::move(items));
    }
    if (auto d = v.asDictionary()) {
        auto copy = std::make_shared<platform::MapDictionary>();
        d->forEach([&](const std::string& key, const Value& item) { copy->setObjectForKey(grown(item, count), key); });
        return Value(copy);
    }
    return v;
}

/// How many entries each outermost list of `v` holds, by where it is.
void listCounts(const Value& v, std::map<std::string, std::size_t>& counts, const std::string& where = "") {
    if (auto a = v.asArray()) counts[where] = a->count();
    if (auto d = v.asDictionary())
        d->forEach([&](const std::string& key, const Value& item) { listCounts(item, counts, where + "/" + key); });
}

// --- One file of a profile, read and written by name ---

class FileCase {
public:
    FileCase(std::string kind, std::string what, fs::path path)
        : kind(std::move(kind)), what(std::move(what)), path(std::move(path)) {}
    virtual ~FileCase() = default;

    /// What does not read back as it was: the file written by value over itself, as a new
    /// file, and as values made in code.
    virtual std::vector<std::string> roundTripFaults(const Value& stored) const = 0;
    /// Reads by name and saves what was read.
    virtual Result<WriteOutcome> saveAsRead(const ProfileFolder& folder) const = 0;
    /// Reads by name, changes values (records too) and saves; `readsBack`: reading by name
    /// again gives the changed values.
    virtual Result<WriteOutcome> saveChanged(const ProfileFolder& folder, bool& readsBack) const = 0;

    const std::string kind, what;
    const fs::path path;
};

template <class File>
class TypedCase : public FileCase {
public:
    struct Ops {
        std::function<File(const ProfileFolder&)> read;
        std::function<Result<WriteOutcome>(const ProfileFolder&, const File&)> save;
        std::function<File(const Value&)> fromValue;
        std::function<Value(const File&, const Value&)> toValue;
        std::function<void(File&)> change;
    };
    TypedCase(std::string kind, std::string what, fs::path path, Ops ops)
        : FileCase(std::move(kind), std::move(what), std::move(path)), ops_(std::move(ops)) {}

    std::vector<std::string> roundTripFaults(const Value& stored) const override {
        std::vector<std::string> faults;
        const File read = ops_.fromValue(stored);
        if (read == File{}) faults.push_back("reads as empty");
        if (ops_.toValue(read, stored) != stored) faults.push_back("written over itself, it changed");
        if (ops_.fromValue(ops_.toValue(read, Value())) != read) faults.push_back("written anew, it reads differently");
        File made = read;
        forget(made);
        if (ops_.fromValue(ops_.toValue(made, Value())) != made) faults.push_back("made in code, it reads differently");
        return faults;
    }
    Result<WriteOutcome> saveAsRead(const ProfileFolder& folder) const override {
        return ops_.save(folder, ops_.read(folder));
    }
    Result<WriteOutcome> saveChanged(const ProfileFolder& folder, bool& readsBack) const override {
        File file = ops_.read(folder);
        ops_.change(file);
        auto saved = ops_.save(folder, file);
        readsBack = ops_.read(folder) == file;
        return saved;
    }

private:
    Ops ops_;
};

void changeRow(std::vector<ButtonRecord>& row) {
    ASSERT_FALSE(row.empty());
    row.front().text += " 2";
    row.back().actionMac = "[CMD+Q]";
}

void changeMode(PadMode& mode) {
    ASSERT_FALSE(mode.actions.empty());
    mode.actions.begin()->second.text += " 2";
    mode.momentum = !mode.momentum;
    changeRow(mode.buttons);
}

void changeMacros(std::vector<MacroRecord>& list) {
    std::reverse(list.begin(), list.end());  // the records move: their notes must move with them
    list.push_back(macro("Added", "[F1]"));
}

/// Every profile file of the default profiles, found as the app finds them: from the tabs of
/// each profile's "trackpad.plist", plus its "macros.plist" and the global list.
std::vector<std::unique_ptr<FileCase>> defaultProfileFiles(const ProfileFolder& folder) {
    std::vector<std::unique_ptr<FileCase>> cases;
    auto add = [&cases]<class File>(std::string kind, std::string what, fs::path path,
                                    typename TypedCase<File>::Ops ops) {
        cases.push_back(std::make_unique<TypedCase<File>>(std::move(kind), std::move(what), std::move(path), ops));
    };
    for (const std::string& name : folder.profileNames()) {
        const fs::path dir = folder.profileRoot() / name;
        add.operator()<TrackpadConfig>(
            "trackpad", name + "/trackpad.plist", dir / "trackpad.plist",
            {[name](const ProfileFolder& f) { return f.trackpadConfig(name); },
             [name](const ProfileFolder& f, const TrackpadConfig& c) { return f.saveTrackpadConfig(name, c); },
             [](const Value& v) { return trackpadConfigFromValue(v); }, trackpadConfigToValue,
             [](TrackpadConfig& c) {
                 c.appname += " 2";
                 c.initialTab = 1;
                 changeRow(c.buttons);
             }});
        for (const ButtonRecord& tab : folder.trackpadConfig(name).buttons) {
            const std::string pad = tabActionName(tab.action);
            if (tab.action.starts_with("[CONTROLPAD")) {
                add.operator()<ControlPadFile>(
                    "control pad", name + "/" + pad, dir / (pad + ".plist"),
                    {[name, pad](const ProfileFolder& f) { return f.controlPad(name, pad); },
                     [name, pad](const ProfileFolder& f, const ControlPadFile& p) {
                         return f.saveControlPad(name, pad, p);
                     },
                     [](const Value& v) { return controlPadFromValue(v); }, controlPadToValue,
                     [](ControlPadFile& p) {
                         if (p.bigBox) changeRow(p.bigBox->front());
                         if (p.smallBox) changeRow(*p.smallBox);
                     }});
            } else if (tab.action.starts_with("[OVERLAY")) {
                add.operator()<OverlayFile>(
                    "overlay", name + "/" + pad, dir / (pad + ".plist"),
                    {[name, pad](const ProfileFolder& f) { return f.overlay(name, pad); },
                     [name, pad](const ProfileFolder& f, const OverlayFile& o) { return f.saveOverlay(name, pad, o); },
                     [](const Value& v) { return overlayFromValue(v); }, overlayToValue,
                     [](OverlayFile& o) {
                         ASSERT_FALSE(o.buttons.empty());
                         o.buttons.front().x += 1;
                         o.buttons.back().repeat = !o.buttons.back().repeat;
                     }});
            } else if (tab.action.starts_with("[GAMEPAD")) {
                add.operator()<GamePadFile>(
                    "game pad", name + "/" + (pad.empty() ? "gamepad" : pad), folder.gamePadFilePath(name, pad).value(),
                    {[name, pad](const ProfileFolder& f) { return f.gamePad(name, pad); },
                     [name, pad](const ProfileFolder& f, const GamePadFile& g) { return f.saveGamePad(name, pad, g); },
                     [](const Value& v) { return gamePadFromValue(v); }, gamePadToValue,
                     [](GamePadFile& g) {
                         g.up = "[W]";
                         g.sensitivity += 0.5;
                         ASSERT_TRUE(g.zones[2]);
                         g.zones[2]->text += " 2";
                         changeRow(g.buttons);
                     }});
            } else if (tab.action.starts_with("[GESTUREPAD")) {
                add.operator()<GesturePadFile>(
                    "gesture pad", name + "/gesturepad.plist", dir / kGesturePadFile,
                    {[name](const ProfileFolder& f) { return f.gesturePad(name); },
                     [name](const ProfileFolder& f, const GesturePadFile& g) { return f.saveGesturePad(name, g); },
                     [](const Value& v) { return gesturePadFromValue(v); }, gesturePadToValue,
                     [](GesturePadFile& g) {
                         g.sensitivity += 0.5;
                         ASSERT_FALSE(g.modes.empty());
                         changeMode(g.modes.back());
                     }});
            } else if (tab.action.starts_with("[BOXEE")) {
                add.operator()<BoxeePadFile>(
                    "media-centre pad", name + "/boxeepad.plist", dir / kBoxeePadFile,
                    {[name](const ProfileFolder& f) { return f.boxeePad(name); },
                     [name](const ProfileFolder& f, const BoxeePadFile& b) { return f.saveBoxeePad(name, b); },
                     [](const Value& v) { return boxeePadFromValue(v); }, boxeePadToValue,
                     [](BoxeePadFile& b) {
                         b.port = "8081";
                         ASSERT_EQ(b.modes.count("video"), 1u);
                         changeMode(b.modes["video"]);
                     }});
            }
        }
        if (platform::fileExists(dir / kProfileMacrosFile)) {
            add.operator()<std::vector<MacroRecord>>(
                "macros", name + "/macros.plist", dir / kProfileMacrosFile,
                {[name](const ProfileFolder& f) { return f.profileMacros(name); },
                 [name](const ProfileFolder& f, const std::vector<MacroRecord>& m) {
                     return f.saveProfileMacros(name, m);
                 },
                 [](const Value& v) { return macroListFromValue(v); }, macroListToValue, changeMacros});
        }
    }
    add.operator()<std::vector<MacroRecord>>(
        "global macros", "global.plist", folder.globalMacrosPath(),
        {[](const ProfileFolder& f) { return f.globalMacros(); },
         [](const ProfileFolder& f, const std::vector<MacroRecord>& m) { return f.saveGlobalMacros(m); },
         [](const Value& v) { return macroListFromValue(v); }, macroListToValue, changeMacros});
    return cases;
}

/// One value of each file with something in it, made as a screen makes them.
struct Content {
    Content() {
        pad.smallBox = std::vector<ButtonRecord>{button("A", "a")};
        OverlayButton b;
        b.id = "B";
        b.width = b.height = 10;
        overlay.buttons.push_back(b);
        game.up = "[UP]";
        config.appname = "App";
        gesture.sensitivity = 1;
        boxee.port = "8080";
        macros.push_back(macro("T", "t"));
    }
    ControlPadFile pad;
    OverlayFile overlay;
    GamePadFile game;
    TrackpadConfig config;
    GesturePadFile gesture;
    BoxeePadFile boxee;
    std::vector<MacroRecord> macros;
};

class ProfileWritersTest : public testing::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        const fs::path bundle = ZR_TEST_BUNDLE_DIR;
        ASSERT_TRUE(platform::copyItem(bundle / "Apps", documents() / "Apps").ok());
        ASSERT_TRUE(platform::copyItem(bundle / "global.plist", documents() / "global.plist").ok());
        setLocalChangeReporter(reporter);
    }
    void TearDown() override { setLocalChangeReporter({}); }

    /// An empty profile "P" of its own.
    fs::path profileP() const {
        fs::path p = documents() / "Apps" / "P";
        EXPECT_TRUE(platform::createDirectory(p).ok());
        return p;
    }
    std::string bytesOf(const fs::path& path) const {
        auto data = platform::readFile(path);
        return data.ok() ? platform::stringFromData(*data) : std::string("<unreadable>");
    }

    std::shared_ptr<testing::RecordingReporter> reporter = std::make_shared<testing::RecordingReporter>();
    ProfileFolder folder{tmp.path()};
};

TEST_F(ProfileWritersTest, EveryDefaultProfileFileReadsBackAsWritten) {
    std::set<std::string> kinds;
    for (const auto& file : defaultProfileFiles(folder)) {
        kinds.insert(file->kind);
        auto stored = platform::readPropertyListFile(file->path);
        ASSERT_TRUE(stored.ok()) << file->what;
        EXPECT_EQ(file->roundTripFaults(*stored), std::vector<std::string>{}) << file->what;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"trackpad", "control pad", "overlay", "game pad", "gesture pad",
                                            "media-centre pad", "macros", "global macros"}));
}

TEST_F(ProfileWritersTest, SavingWhatWasReadWritesAndReportsNothing) {
    const platform::Date longAgo = platform::Date::fromUnix(1e9);
    for (const auto& file : defaultProfileFiles(folder)) {
        ASSERT_TRUE(platform::setModificationDate(file->path, longAgo).ok()) << file->what;
        const std::string before = bytesOf(file->path);
        auto saved = file->saveAsRead(folder);
        ASSERT_TRUE(saved.ok()) << file->what << ": " << saved.error().localizedDescription();
        EXPECT_EQ(*saved, WriteOutcome::Unchanged) << file->what;
        EXPECT_EQ(bytesOf(file->path), before) << file->what;
        EXPECT_EQ(platform::fileInfo(file->path)->modificationDate, longAgo) << file->what;
    }
    EXPECT_EQ(reporter->calls, std::vector<std::string>{});
}

TEST_F(ProfileWritersTest, KeysNoReaderKnowsSurviveAChangeAndMoveWithTheirRecords) {
    for (const auto& file : defaultProfileFiles(folder)) {
        auto stored = platform::readPropertyListFile(file->path);
        ASSERT_TRUE(stored.ok()) << file->what;
        ASSERT_TRUE(platform::writePropertyListFile(noted(*stored), file->path).ok());
        std::set<std::string> notesBefore, notesAfter;
        collectNotes(noted(*stored), notesBefore);

        bool readsBack = false;
        auto saved = file->saveChanged(folder, readsBack);
        ASSERT_TRUE(saved.ok()) << file->what << ": " << saved.error().localizedDescription();
        EXPECT_EQ(*saved, WriteOutcome::Written) << file->what;
        EXPECT_TRUE(readsBack) << file->what;
        auto written = platform::readPropertyListFile(file->path);
        ASSERT_TRUE(written.ok()) << file->what;
        collectNotes(*written, notesAfter);
        EXPECT_EQ(notesAfter, notesBefore) << file->what;
    }
    // The macro lists were turned around: each record kept its own note, now at the other end.
    const std::vector<MacroRecord> global = folder.globalMacros();
    ASSERT_GE(global.size(), 3u);
    const std::size_t moved = global.size() - 1;  // the last record was added in code
    for (std::size_t i = 0; i < moved; ++i) {
        EXPECT_EQ(global[i].stored.value[kNote].stringValue(), "[" + std::to_string(moved - 1 - i) + "]") << i;
    }
    EXPECT_TRUE(global.back().stored.value[kNote].isNull());
}

// Every list of every default profile file (tabs, pad rows, the small pad's rows, overlay
// buttons, modes, game pad buttons, macros) made 300 long: a change saved writes back every entry
// of every list, not the first so many. (The macro screens try 2000 macros.)
TEST_F(ProfileWritersTest, EveryEntryOfALongListIsWrittenBackWithAChange) {
    constexpr std::size_t kLong = 300;
    for (const auto& file : defaultProfileFiles(folder)) {
        SCOPED_TRACE(file->what);
        auto stored = platform::readPropertyListFile(file->path);
        ASSERT_TRUE(stored.ok());
        const Value longLists = grown(*stored, kLong);
        ASSERT_TRUE(platform::writePropertyListFile(longLists, file->path).ok());
        std::map<std::string, std::size_t> before, after;
        listCounts(longLists, before);
        bool readsBack = false;
        auto saved = file->saveChanged(folder, readsBack);
        ASSERT_TRUE(saved.ok()) << saved.error().localizedDescription();
        EXPECT_TRUE(readsBack);
        auto written = platform::readPropertyListFile(file->path);
        ASSERT_TRUE(written.ok());
        listCounts(*written, after);
        for (const auto& [where, n] : before) EXPECT_GE(after[where], n) << where;
    }
}

TEST(ProfileWriters, OlderFormsOfAModeStayInTheirForm) {
    auto stored = [](const char* text) {
        return Value::dictionary({{"text", text}, {"action", std::string("[") + text + "]"}, {"image", ""}});
    };
    const Value older = Value::dictionary({{"id", "Media"},
                                           {"momentum", 1},
                                           {"1f_tap", "[SPACE]"},
                                           {"1f_tap_mac", "[CMD+SPACE]"},
                                           {"button_1", stored("PLAY")},
                                           {"button_2", stored("STOP")}});
    /// `older` with `set` set and `removed` removed.
    auto olderWith = [&](std::vector<std::pair<std::string, Value>> set, std::vector<std::string> removed = {}) {
        auto d = older.asDictionary()->mutableCopy();
        for (auto& [key, value] : set) d->setObjectForKey(value, key);
        for (const std::string& key : removed) d->removeObjectForKey(key);
        return Value(d);
    };
    struct Row {
        const char* what;
        std::function<void(PadMode&)> change;
        Value want;
    } rows[] = {
        {"unchanged: every key as it was, momentum still a number", [](PadMode&) {}, older},
        {"a plain action changed stays plain", [](PadMode& m) { m.actions["1f_tap"].action = "[RETURN]"; },
         olderWith({{"1f_tap", "[RETURN]"}})},
        {"a plain action that loses its Mac variant loses the _mac key",
         [](PadMode& m) { m.actions["1f_tap"].actionMac.clear(); }, olderWith({}, {"1f_tap_mac"})},
        {"a plain action that gains a title becomes a record", [](PadMode& m) { m.actions["1f_tap"].text = "Play"; },
         olderWith(
             {{"1f_tap", Value::dictionary({{"text", "Play"}, {"action", "[SPACE]"}, {"action_mac", "[CMD+SPACE]"}})}},
             {"1f_tap_mac"})},
        {"a new action is a record",
         [](PadMode& m) {
             m.actions["2f_tap"] = GestureAction{"Next", "[RIGHT]", "", true};
         },
         olderWith({{"2f_tap", Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}})}})},
        {"a removed action takes its _mac key along", [](PadMode& m) { m.actions.erase("1f_tap"); },
         olderWith({}, {"1f_tap", "1f_tap_mac"})},
        {"an older row stays older", [](PadMode& m) { m.buttons[1].text = "Halt"; },
         olderWith({{"button_2", Value::dictionary({{"text", "Halt"}, {"action", "[STOP]"}, {"image", ""}})}})},
        {"an older row that shrinks ends where it ends", [](PadMode& m) { m.buttons.pop_back(); },
         olderWith({}, {"button_2"})},
        {"an older row past three buttons becomes \"buttons\"", [](PadMode& m) { m.buttons.resize(4, button("X")); },
         olderWith({{"buttons", Value::array({stored("PLAY"), stored("STOP"),
                                              Value::dictionary({{"text", "X"}, {"action", ""}, {"image", ""}}),
                                              Value::dictionary({{"text", "X"}, {"action", ""}, {"image", ""}})})}},
                   {"button_1", "button_2"})},
        {"a changed flag is a boolean", [](PadMode& m) { m.momentum = false; }, olderWith({{"momentum", false}})},
    };
    for (const Row& row : rows) {
        PadMode mode = padModeFromValue(older);
        row.change(mode);
        const Value written = padModeToValue(mode);
        EXPECT_EQ(written, row.want) << row.what << "\n" << written.description();
        for (auto& entry : mode.actions) entry.second.isRecord |= !entry.second.text.empty();  // titled: a record
        EXPECT_EQ(padModeFromValue(written), mode) << row.what;
    }
}

TEST_F(ProfileWritersTest, EmptyContentCreatesAMissingFileButNeverWipesADamagedOne) {
    struct Row {
        const char* what;
        fs::path path;
        std::function<Result<WriteOutcome>(bool withContent)> save;
        const char* empty;  // the file an empty save creates
    } rows[] = {
        {"gesture pad", profileP() / kGesturePadFile,
         [&](bool withContent) {
             GesturePadFile pad;
             if (withContent) pad.modes.push_back(PadMode{"Mouse", "", false, {}, {}});
             return folder.saveGesturePad("P", pad);
         },
         "dict"},
        {"macro list", profileP() / kProfileMacrosFile,
         [&](bool withContent) {
             std::vector<MacroRecord> list;
             if (withContent) list.push_back(macro("Copy", "[CTRL+c]"));
             return folder.saveProfileMacros("P", list);
         },
         "array"},
    };
    for (const Row& row : rows) {
        const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>modes";
        ASSERT_TRUE(platform::writeFileAtomically(row.path, std::string_view(damaged)).ok());
        auto kept = row.save(false);
        ASSERT_TRUE(kept.ok()) << row.what;
        EXPECT_EQ(*kept, WriteOutcome::Unchanged) << row.what;
        EXPECT_EQ(bytesOf(row.path), damaged) << row.what;
        EXPECT_EQ(reporter->calls, std::vector<std::string>{}) << row.what;

        // Content of substance goes into a new file; the damaged one is kept beside it, and
        // each damaged file replaced later gets a name of its own.
        const fs::path keptAside = row.path.parent_path() / (row.path.stem().string() + " (unreadable).plist");
        const fs::path keptAgain = row.path.parent_path() / (row.path.stem().string() + " (unreadable 2).plist");
        EXPECT_TRUE(ProfileFolder::isUnreadable(row.path, std::string(row.empty) == "array")) << row.what;
        EXPECT_EQ(ProfileFolder::unreadableKeptPath(row.path), keptAside) << row.what;
        auto replaced = row.save(true);
        ASSERT_TRUE(replaced.ok()) << row.what;
        EXPECT_EQ(*replaced, WriteOutcome::Written) << row.what;
        EXPECT_EQ(bytesOf(keptAside), damaged) << row.what;
        EXPECT_FALSE(ProfileFolder::isUnreadable(row.path, std::string(row.empty) == "array")) << row.what;
        EXPECT_EQ(reporter->calls.size(), 2u) << row.what;
        ASSERT_TRUE(platform::writeFileAtomically(row.path, std::string_view(damaged)).ok());
        ASSERT_TRUE(row.save(true).ok()) << row.what;
        EXPECT_EQ(bytesOf(keptAgain), damaged) << row.what;
        EXPECT_EQ(bytesOf(keptAside), damaged) << row.what;

        ASSERT_TRUE(platform::removeItem(row.path).ok());
        auto created = row.save(false);
        ASSERT_TRUE(created.ok()) << row.what;
        EXPECT_EQ(*created, WriteOutcome::Written) << row.what;
        auto onDisk = platform::readPropertyListFile(row.path);
        ASSERT_TRUE(onDisk.ok()) << row.what;
        EXPECT_EQ(*onDisk, std::string(row.empty) == "dict" ? Value::dictionary() : Value::array()) << row.what;
        reporter->calls.clear();
    }
}

TEST_F(ProfileWritersTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
    profileP();  // so that only the names stand in the way
    const Content c;
    using Save = std::function<Result<WriteOutcome>(std::string_view profile, std::string_view pad)>;
    struct Writer {
        const char* what;
        Save save;
        bool takesPadName;
        bool emptyPadNameIsDefault;  // game pads: "" is "gamepad.plist"
    } writers[] = {
        {"control pad", [&](auto p, auto n) { return folder.saveControlPad(p, n, c.pad); }, true, false},
        {"overlay", [&](auto p, auto n) { return folder.saveOverlay(p, n, c.overlay); }, true, false},
        {"game pad", [&](auto p, auto n) { return folder.saveGamePad(p, n, c.game); }, true, true},
        {"trackpad", [&](auto p, auto) { return folder.saveTrackpadConfig(p, c.config); }, false, false},
        {"macros", [&](auto p, auto) { return folder.saveProfileMacros(p, c.macros); }, false, false},
        {"gesture pad", [&](auto p, auto) { return folder.saveGesturePad(p, c.gesture); }, false, false},
        {"media-centre pad", [&](auto p, auto) { return folder.saveBoxeePad(p, c.boxee); }, false, false},
    };
    const std::string unsafePadNames[] = {"../x",     "/abs",    "a/b",        "",         std::string("a\0b", 3),
                                          "..",       ".hidden", "a:b",        "[x]",      "a\\b",
                                          "trackpad", "macros",  "gesturepad", "boxeepad", "gamepad"};
    // "Missing" is a valid name whose folder does not exist: no folder is made for it.
    const std::string unsafeProfiles[] = {"../x", "/abs", "a/b", "", std::string("P\0b", 3), "..", ".", "Missing"};

    const std::vector<std::string> before = allFiles();
    for (const Writer& w : writers) {
        for (const std::string& name : unsafePadNames) {
            if (!w.takesPadName || (name.empty() && w.emptyPadNameIsDefault)) continue;
            auto saved = w.save("P", name);
            ASSERT_FALSE(saved.ok()) << w.what << " \"" << name << "\"";
            EXPECT_EQ(saved.error().domain, kProfileFolderErrorDomain) << w.what << " \"" << name << "\"";
            EXPECT_EQ(saved.error().code, kProfileErrorUnsafePadName) << w.what << " \"" << name << "\"";
            EXPECT_NE(saved.error().localizedDescription().find("cannot be the name of a pad"), std::string::npos);
        }
        for (const std::string& profile : unsafeProfiles) {
            EXPECT_FALSE(w.save(profile, "Keys").ok()) << w.what << " in \"" << profile << "\"";
        }
    }
    EXPECT_EQ(allFiles(), before);
    EXPECT_FALSE(platform::fileExists(documents() / "Apps" / "Missing"));
    EXPECT_EQ(reporter->calls, std::vector<std::string>{});
}

TEST_F(ProfileWritersTest, EachWriteIsReportedOnceAsItsScreenReportsIt) {
    const std::string p = profileP().string() + "/";
    const Content c;
    struct Row {
        const char* what;
        std::function<Result<WriteOutcome>()> save;
        std::string reported;
    } rows[] = {
        // The profile editor queues its writes and pushes them when the user leaves it.
        {"trackpad", [&] { return folder.saveTrackpadConfig("P", c.config); }, "queue " + p + "trackpad.plist"},
        {"control pad", [&] { return folder.saveControlPad("P", "Keys", c.pad); }, "queue " + p + "Keys.plist"},
        {"game pad", [&] { return folder.saveGamePad("P", "", c.game); }, "queue " + p + "gamepad.plist"},
        // The overlay save, the pad screens and the macro list push at once.
        {"overlay", [&] { return folder.saveOverlay("P", "Layer", c.overlay); }, "modified " + p + "Layer.plist"},
        {"gesture pad", [&] { return folder.saveGesturePad("P", c.gesture); }, "modified " + p + "gesturepad.plist"},
        {"media-centre pad", [&] { return folder.saveBoxeePad("P", c.boxee); }, "modified " + p + "boxeepad.plist"},
        {"macros", [&] { return folder.saveProfileMacros("P", c.macros); }, "modified " + p + "macros.plist"},
        {"global macros", [&] { return folder.saveGlobalMacros(c.macros); },
         "modified " + folder.globalMacrosPath().string()},
        // A caller may choose the other way.
        {"control pad pushed", [&] { return folder.saveControlPad("P", "Pushed", c.pad, SyncReport::Push); },
         "modified " + p + "Pushed.plist"},
    };
    for (const Row& row : rows) {
        reporter->calls.clear();
        auto saved = row.save();
        ASSERT_TRUE(saved.ok()) << row.what << ": " << saved.error().localizedDescription();
        EXPECT_EQ(*saved, WriteOutcome::Written) << row.what;
        EXPECT_EQ(reporter->calls, std::vector<std::string>{row.reported}) << row.what;
    }
}

// Every writer checks the readers' bounds before it writes: a change that would make its file
// more than the readers take is refused with the bound in words, and leaves the file as it was,
// unreported, with nothing kept aside (a damaged file it would have replaced stays where it is,
// under its one name). The macro list at the value bound (87 381 macros of three values each,
// with the list itself 2^18 values) is written and reads back, as is the largest list a person
// keeps (2000); one macro more is refused.
TEST_F(ProfileWritersTest, NoWriterWritesAFileTheReadersRefuse) {
    const fs::path p = profileP();
    const std::string huge(platform::kPropertyListMaxBytes + 1, 'x');
    auto macros = [](std::size_t n) {
        std::vector<MacroRecord> list(n, macro("Macro", "[F2]"));
        list.front().text = "First Macro";
        list.back().text = "Last Macro";
        return list;
    };
    constexpr std::size_t kAtTheBound = (platform::kPropertyListMaxValues - 1) / 3;
    ASSERT_EQ(kAtTheBound, 87381u);
    // The address tree, unoptimised, leaves the list of megabytes to the others: the value
    // bound itself is tried there on a plain list (plist_test.cpp), the macro list by its bytes.
    const bool whole = !testing::kAddressSanitized;
    struct Row {
        const char* what;
        fs::path file;
        std::function<Result<WriteOutcome>()> saveAtBound;  // null: none at the bound to try
        std::function<Result<WriteOutcome>()> savePast;
        const char* why;
    } rows[] = {
        {"macros", p / kProfileMacrosFile,
         [&] { return folder.saveProfileMacros("P", macros(whole ? kAtTheBound : 2000)); },
         [&] {
             return whole ? folder.saveProfileMacros("P", macros(kAtTheBound + 1))
                          : folder.saveProfileMacros("P", {macro(huge, "[F2]")});
         },
         whole ? "262147 values" : "bytes of text and data"},
        {"global macros", folder.globalMacrosPath(), [&] { return folder.saveGlobalMacros(macros(2000)); },
         [&] { return folder.saveGlobalMacros({macro(huge, "[F2]")}); }, "bytes of text and data"},
        {"trackpad", p / kTrackpadConfigFile, nullptr,
         [&] {
             TrackpadConfig c;
             c.appname = huge;
             return folder.saveTrackpadConfig("P", c);
         },
         "bytes of text and data"},
        {"control pad", p / "Keys.plist", nullptr,
         [&] {
             ControlPadFile pad;
             pad.smallBox = std::vector<ButtonRecord>{button(huge)};
             return folder.saveControlPad("P", "Keys", pad);
         },
         "bytes of text and data"},
        {"overlay", p / "Layer.plist", nullptr,
         [&] {
             OverlayFile overlay;
             overlay.image = huge;
             return folder.saveOverlay("P", "Layer", overlay);
         },
         "bytes of text and data"},
        {"game pad", p / kDefaultGamePadFile, nullptr,
         [&] {
             GamePadFile pad;
             pad.up = huge;
             return folder.saveGamePad("P", "", pad);
         },
         "bytes of text and data"},
        {"gesture pad", p / kGesturePadFile, nullptr,
         [&] {
             GesturePadFile pad;
             pad.modes.push_back(PadMode{huge, "", false, {}, {}});
             return folder.saveGesturePad("P", pad);
         },
         "bytes of text and data"},
        {"media-centre pad", p / kBoxeePadFile, nullptr,
         [&] {
             BoxeePadFile pad;
             pad.port = huge;
             return folder.saveBoxeePad("P", pad);
         },
         "bytes of text and data"},
    };
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>cut";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool list = row.file.filename() == kProfileMacrosFile || row.file == folder.globalMacrosPath();
        if (row.saveAtBound) {
            auto saved = row.saveAtBound();
            ASSERT_TRUE(saved.ok()) << saved.error().localizedDescription();
            EXPECT_FALSE(ProfileFolder::isUnreadable(row.file, list));
        } else {
            ASSERT_TRUE(platform::writeFileAtomically(row.file, std::string_view(list ? "<plist><array/></plist>"
                                                                                        : "<plist><dict/></plist>"))
                            .ok());
        }
        // Over a readable file and over a damaged one: refused, and nothing moves.
        for (bool overDamaged : {false, true}) {
            if (overDamaged) ASSERT_TRUE(platform::writeFileAtomically(row.file, std::string_view(damaged)).ok());
            const std::string before = bytesOf(row.file);
            reporter->calls.clear();
            auto refused = row.savePast();
            ASSERT_FALSE(refused.ok());
            EXPECT_EQ(refused.error().code, platform::kPropertyListWriteInvalidError);
            EXPECT_NE(refused.error().localizedDescription().find(row.why), std::string::npos)
                << refused.error().localizedDescription();
            EXPECT_EQ(bytesOf(row.file), before);
            EXPECT_EQ(reporter->calls, std::vector<std::string>{});
            EXPECT_FALSE(platform::fileExists(row.file.parent_path() / (row.file.stem().string() + " (unreadable).plist")));
        }
    }
    // The macro list at the bound reads back whole.
    if (!whole) return;
    EXPECT_EQ(folder.profileMacros("P").size(), 0u) << "left damaged by the loop";
    ASSERT_TRUE(folder.saveProfileMacros("P", macros(kAtTheBound)).ok());
    const auto read = folder.profileMacros("P");
    ASSERT_EQ(read.size(), kAtTheBound);
    EXPECT_EQ(read.back().text, "Last Macro");
}

// A list saved by an object that goes with the process's static objects, after the reporter
// the writers tell was installed (so, in the old order, after the slot that held it was gone):
// the save is written and the exit is clean. Run in a process of its own, whose statics are
// made in this order.
TEST(ProfileWritersAtExit, ASaveAsTheProcessEndsReachesNoDestroyedReporter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    ASSERT_TRUE(platform::AppHome(dir.path()).create().ok());
    EXPECT_EXIT(
        {
            struct SavesWhenDestroyed {
                ProfileFolder folder;
                ~SavesWhenDestroyed() {
                    auto saved = folder.saveGlobalMacros({macro("Late", "[F2]")});
                    if (!saved.ok() || folder.globalMacros().size() != 1) std::_Exit(3);
                }
            };
            static SavesWhenDestroyed holder{ProfileFolder(dir.path())};
            static const auto reporter = std::make_shared<testing::RecordingReporter>();
            setLocalChangeReporter(reporter);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zr
