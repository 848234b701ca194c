// The bundle the build made: every picture the screens name exists at scale 1 and "@2x",
// stretchable pictures leave room between their caps, the property lists follow their
// formats and speak the macro language, and every default profile reads without a problem.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "core/ProfileFiles.h"
#include "core/ProfileFolder.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "remote/KeyTables.h"
#include "remote/MacroString.h"
#include "ui/UIImage.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// The build passes in the folder of the finished bundle. Tests here only read from it; whatever
// needs a writable copy works in a temporary folder.
const fs::path kBundle = ZR_TEST_BUNDLE_DIR;

// --- Pictures ---

struct PictureRow {
    // Path relative to the bundle root, so it may carry a folder such as "Images/".
    std::string name;
    int leftCap = 0;  // the caps the screens stretch the picture with (0: not stretched)
    int topCap = 0;
};

/// Every picture a screen names by file name.
std::vector<PictureRow> namedPictures() {
    // Rows leave out trailing caps, which then stay 0: {"header-button.png", 5} stretches sideways
    // only, while {"trackpad-shadow.png", 13, 12} stretches both ways. A new picture on a screen
    // needs a row here, with the caps the screen uses.
    std::vector<PictureRow> rows = {
        // Bars, backgrounds and buttons of the navigation bar.
        {"bg-headerbar.png"}, {"bg-main.png"}, {"bg-main-landscape.png"}, {"bg-main-tableview.png"},
        {"header-button.png", 5}, {"header-button-pressed.png", 5}, {"header-button-blue.png", 5},
        {"header-button-left.png"}, {"header-button-left-pressed.png"}, {"header-button-right.png"},
        {"header-button-right-pressed.png"}, {"header-back.png", 14}, {"header-back-pressed.png", 14},
        {"header-icon-keyboard.png"}, {"header-icon-keyboard-click.png"}, {"header-icon-settings.png"},
        {"header-icon-settings-click.png"}, {"header-icon-trackpad.png"}, {"header-icon-trackpad-click.png"},
        {"header-icon-pin.png"}, {"header-icon-pin-on.png"},
        // The trackpad, its click strip, the scroll dial and the volume slider.
        {"trackpad-bg.png"}, {"trackpad-shadow.png", 13, 12}, {"trackpad-leftclick.png"},
        {"trackpad-leftclick-click.png"}, {"trackpad-rightclick.png"}, {"trackpad-rightclick-click.png"},
        {"trackpad-landscape-leftclick.png"}, {"trackpad-landscape-leftclick-click.png"},
        {"trackpad-landscape-rightclick.png"}, {"trackpad-landscape-rightclick-click.png"},
        {"trackpad-scrollbutton.png"}, {"trackpad-scrollbutton-click.png"}, {"dial.png"}, {"slider-fill.png", 5},
        {"volume-mute.png"}, {"volume-full.png"}, {"Images/halo.png"},
        // Pads and the footer's segmented tabs.
        {"pad-bigbuttons.png", 2, 2}, {"pad-bigbuttons-pressed.png", 2, 2}, {"segmentbutton-left.png", 7},
        {"segmentbutton-middle.png", 7}, {"segmentbutton-right.png", 7}, {"segmentbutton-single.png", 6},
        {"segmentbutton-left-on.png", 28}, {"segmentbutton-middle-on.png", 28}, {"segmentbutton-right-on.png", 28},
        {"segmentbutton-single-on.png", 28},
        // The keyboard screen.
        {"keyboard-button-med.png", 4}, {"keyboard-button-med-press.png", 4}, {"keyboard-button-blue-med.png", 4},
        {"keyboard-searchfield.png", 7}, {"searchfield-button.png"}, {"searchfield-button-on.png"},
        {"ctrl_small.png"}, {"opt_small.png"}, {"cmd_small.png"}, {"shift_small.png"}, {"esc_small.png"},
        {"win_white.png"},
        // Lists: profiles, catalogue, connections.
        {"profile-launch.png"}, {"profile-launch-click.png"}, {"profile-launch-press.png"}, {"profile-install.png"},
        {"profile-install-click.png"}, {"menubar-trash.png"}, {"menubar-edit.png"}, {"refresh-arrow-white.png"},
        {"Images/no_icon.png"},
        // The cloud account screens.
        {"skyfold_background.png"}, {"skyfold_logo.png"}, {"skyfold_link_header.png"}, {"skyfold_link_button.png"},
        {"skyfold_link_button_down.png"}, {"skyfold_create_account.png"}, {"skyfold_create_account_button.png"},
        {"skyfold_create_account_button_down.png"},
        // Bookmarks and logins.
        {"Favicons/blank.png"}, {"Favicons/download.png"},
    };
    // "%@_gray.png" and "%@_white.png" of the keyboard's key pictures.
    for (const char* key : {"ctrl", "opt", "cmd", "shift", "win", "bright", "dim", "mail", "mute", "volumedown",
                            "volumeup", "search", "prev", "play", "next", "arrow_left", "arrow_right", "expose",
                            "house", "dashboard", "star", "sleep", "eject"}) {
        // Each key needs both colours, so "ctrl" adds "ctrl_gray.png" and "ctrl_white.png".
        rows.push_back({std::string(key) + "_gray.png"});
        rows.push_back({std::string(key) + "_white.png"});
    }
    // Site icons of logins: the prefix plus ".png".
    for (const char* site : {"facebook", "twitter", "yahoo", "gmail", "google", "hulu", "pandora", "netflix", "flickr",
                             "craigslist", "amazon", "friendfeed", "blogger", "tumblr", "boxee", "youtube"})
        rows.push_back({"Favicons/" + std::string(site) + ".png"});
    // Numbered tab pictures: five footer tabs, and gesture modes beyond them.
    for (int n = 1; n <= 9; ++n) {
        for (const char* f : {"tab-%d.png", "tab-%d-on.png", "number-%d.png"}) {
            std::string name(f);
            // Swaps the two characters "%d" for the number: with n = 3, "tab-%d-on.png" becomes
            // "tab-3-on.png". Nine numbers and three patterns add 27 rows.
            name.replace(name.find("%d"), 2, std::to_string(n));
            rows.push_back({"Images/TabIcons/" + name});
        }
    }
    return rows;
}

// An unreadable file gives null rather than a test failure, so the caller decides how to report
// it.
std::shared_ptr<ui::UIImage> decode(const fs::path& path, double scale) {
    auto data = platform::readFile(path);
    return data.ok() ? ui::UIImage::imageWithData(*data, scale) : nullptr;
}

/// The picture and its "@2x" twin exist and decode, the twin has exactly twice the pixels on
/// each side; returns the scale-1 picture.
std::shared_ptr<ui::UIImage> expectPicturePair(const fs::path& path) {
    auto one = decode(path, 1.0);
    // The twin is decoded at scale 2, so its size in points should come out equal to that of the
    // plain picture.
    auto two = decode(ui::retinaTwinPath(path.string()), 2.0);
    EXPECT_NE(one, nullptr) << path;
    EXPECT_NE(two, nullptr) << ui::retinaTwinPath(path.string());
    // Both expectations above have run by now, so a missing pair is reported in full before the
    // early return. Callers must check for null before using the picture.
    if (!one || !two) return nullptr;
    // A 32 by 20 picture needs a twin of 64 by 40 pixels; at scale 2 that is again 32 by 20
    // points, which the size comparison below confirms.
    EXPECT_EQ(two->pixelWidth(), 2 * one->pixelWidth()) << path;
    EXPECT_EQ(two->pixelHeight(), 2 * one->pixelHeight()) << path;
    EXPECT_EQ(two->size(), one->size()) << path;
    return one;
}

TEST(Bundle, EveryNamedPictureExistsWithItsTwinAndRoomBetweenItsCaps) {
    for (const PictureRow& row : namedPictures()) {
        // The loop covers many pictures in one test, so the trace adds the row's name to any
        // failure inside it.
        SCOPED_TRACE(row.name);
        auto picture = expectPicturePair(kBundle / row.name);
        // expectPicturePair() has already recorded the failure; going on lets one run list every
        // bad picture.
        if (!picture) continue;
        // A stretched picture needs its caps and at least one point to stretch between them.
        if (row.leftCap > 0) { EXPECT_GT(picture->size().width, 2 * row.leftCap); }
        // The cap is counted twice, once for each edge: a top cap of 12 takes up 24 points, so the
        // picture must be at least 25 points high.
        if (row.topCap > 0) { EXPECT_GT(picture->size().height, 2 * row.topCap); }
    }
}

TEST(Bundle, EveryPictureOfTheBundleHasItsTwinAndIconFoldersMatch) {
    // Lists the folder recursively with paths relative to the bundle, which is why they are joined
    // to kBundle again below. Unlike the table test, this also catches pictures that no row names.
    auto items = platform::listDirectory(kBundle, true);
    ASSERT_TRUE(items.ok());
    int pictures = 0;
    std::set<std::string> padIcons, tabIcons;
    for (const auto& item : *items) {
        std::string p = item.path.string();
        if (item.isDirectory || !p.ends_with(".png")) continue;
        if (p.ends_with("@2x.png")) {
            EXPECT_TRUE(platform::fileExists(kBundle / (p.substr(0, p.size() - 7) + ".png"))) << "twin without " << p;
            continue;
        }
        ++pictures;
        expectPicturePair(kBundle / p);
        // Only the bare file name is kept, so that the two folders can be compared with each
        // other.
        if (p.starts_with("Images/PadIcons/")) padIcons.insert(item.path.filename().string());
        if (p.starts_with("Images/TabIcons/")) tabIcons.insert(item.path.filename().string());
    }
    // Lower bounds keep the test from passing on an almost empty bundle, where the loop would have
    // little or nothing to check.
    EXPECT_GT(pictures, 200);
    EXPECT_GE(padIcons.size(), 40u);
    // The check runs one way: TabIcons may hold pictures that PadIcons lacks, such as the numbered
    // tabs.
    for (const std::string& icon : padIcons) { EXPECT_TRUE(tabIcons.count(icon)) << icon << " only in PadIcons"; }
}

TEST(Bundle, PicturesAreDrawnTheSameEveryTime) {
    testing::TempDir out;
    // (The painter is never instrumented: a sanitizer tree builds it in a plain tree of its own.)
    std::string command = std::string(ZR_TEST_PICTURE_TOOL) + " '" + ZR_SOURCE_DIR + "/resources' '" +
                          out.path().string() + "' 2>&1";
    // Runs the picture tool through the shell into a fresh folder. The single quotes in the
    // command keep paths with spaces in one piece, and a non-zero exit status ends the test before
    // anything is compared.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto drawn = platform::listDirectory(out.path(), true);
    ASSERT_TRUE(drawn.ok());
    int compared = 0;
    // The loop follows the freshly drawn files, so bundle files that the tool doesn't draw are not
    // looked at.
    for (const auto& item : *drawn) {
        if (item.isDirectory) continue;
        auto again = platform::readFile(out.path() / item.path);
        auto built = platform::readFile(kBundle / item.path);
        ASSERT_TRUE(built.ok()) << item.path;
        // Compares the raw bytes, not the decoded pixels, so a difference in the encoding alone
        // fails too.
        EXPECT_TRUE(again.ok() && *again == *built) << item.path << " differs between two runs";
        ++compared;
    }
    // More than 200 pictures, each with a twin, make more than 400 files; a tool that drew only a
    // few would fail here.
    EXPECT_GT(compared, 400);
}

// --- The macro language ---

std::string upper(std::string s) {
    // std::toupper is undefined for negative values, which a plain char can hold for non-ASCII
    // text, hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

/// Why `macro` is not well formed in the macro language, or "" when it is. Tab action tags
/// (pads) are allowed only where `tabAction`.
std::string macroProblem(const std::string& macro, bool tabAction = false) {
    // Tab tags are judged on their opening and the closing bracket alone, because what follows the
    // colon is a pad name and not a key. Any other tab action falls through to the ordinary macro
    // check.
    if (tabAction) {
        for (const char* tag : {"[CONTROLPAD:", "[OVERLAY:", "[GAMEPAD", "[GESTUREPAD", "[BOXEE"})
            if (macro.starts_with(tag)) return macro.back() == ']' ? "" : "unclosed tab tag";
    }
    // A step is either wholly bracketed, holding keys and commands, or plain text to type. An
    // empty macro has nothing to object to and gives "", which lets callers pass an actionMac that
    // isn't set.
    for (const std::string& step : MacroString::splitSteps(macro)) {
        // The size test comes first because front() and back() are undefined on an empty string.
        if (step.size() < 2 || step.front() != '[' || step.back() != ']') {
            if (step.find('[') != std::string::npos || step.find(']') != std::string::npos)
                return "stray bracket in typed step \"" + step + "\"";
            continue;
        }
        std::string inner = step.substr(1, step.size() - 2);
        // A web address is accepted whole before any splitting, since it may itself contain "," or
        // "+".
        if (inner.starts_with("http://")) continue;
        // Commas separate chords and plus signs separate the keys of one chord:
        // "CMD+SPACE,PAUSE:0.5" gives the chords "CMD+SPACE" and "PAUSE:0.5", and the first of
        // them gives the keys "CMD" and "SPACE".
        for (const std::string& chord : MacroString::split(inner, ",")) {
            for (const std::string& token : MacroString::split(chord, "+")) {
                if (token.empty()) return "empty key in \"" + step + "\"";
                std::string u = upper(token);
                if (u.starts_with("PAUSE:")) {
                    // The search starts at index 6, just past "PAUSE:", so for "PAUSE:0.5" only
                    // "0.5" is examined. Digits and dots are the only characters accepted there.
                    if (u.find_first_not_of("0123456789.", 6) != std::string::npos) return "bad pause " + token;
                    continue;
                }
                // Commands are recognised by prefix on the upper-cased token, so their arguments
                // are not checked and letter case doesn't matter.
                bool command = false;
                for (const char* c : {"MACRO:", "MACROS", "KEYBOARD", "LAUNCH", "WEB:", "GESTUREPAD", "GAMEPAD",
                                      "BOXEE", "LOGINS", "DISCONNECT", "OVERLAY", "QUIT", "MOUSE_"})
                    command = command || u.starts_with(c);
                if (command) continue;
                // The token goes in as written, not upper-cased. The key tables answer 0 for a key
                // they don't know, and one table knowing it is enough.
                if (keyToKeySym(token) == 0 && keyToVKCode(token) == 0 && keyToKeyCode(token) == 0)
                    return "unknown key \"" + token + "\" in \"" + step + "\"";
            }
        }
    }
    return "";
}

TEST(Bundle, MacroCheckerTellsWellFormedMacrosFromBrokenOnes) {
    EXPECT_EQ(macroProblem("[CMD+SPACE,PAUSE:0.5];;Terminal;;[PAUSE:0.5,RETURN]"), "");
    // The comma in typed text is harmless, because a step without brackets is never split into
    // chords.
    EXPECT_EQ(macroProblem("Best regards,;;[ENTER]"), "");
    EXPECT_EQ(macroProblem("[CONTROLPAD:Keys]", true), "");
    // The same macro as above, now outside a tab: "CONTROLPAD:" is not among the commands, so it
    // is looked up as a key and rejected.
    EXPECT_NE(macroProblem("[CONTROLPAD:Keys]"), "");
    EXPECT_NE(macroProblem("[CTRL+NOSUCHKEY]"), "");
    // The trailing plus leaves an empty token after "CTRL", which is reported as an empty key.
    EXPECT_NE(macroProblem("[CTRL+]"), "");
    EXPECT_NE(macroProblem("a]b"), "");
}

// --- Property lists ---

Value readBundlePlist(const std::string& name) {
    // On failure the caller receives a default Value, so tests check the type or the count before
    // relying on the contents.
    auto v = platform::readPropertyListFile(kBundle / name);
    EXPECT_TRUE(v.ok()) << name;
    return v.ok() ? *v : Value();
}

TEST(Bundle, InfoPlistCarriesAVersionThatKeepsSavedComputers) {
    Value info = readBundlePlist("Info.plist");
    ASSERT_TRUE(info.isDictionary());
    for (const char* key : {"CFBundleName", "CFBundleIdentifier", "CFBundleVersion", "CFBundleShortVersionString"})
        EXPECT_TRUE(info[key].isString()) << key;
    // The first-run migration splits the version at "." and discards saved computers below 3.3.
    std::string version = info["CFBundleVersion"].stringValue();
    auto parts = MacroString::split(version, ".");
    // The parts are compared as numbers, not as text: "3.10" gives 3 and 10 and passes, although
    // "10" sorts before "3" as text. A missing minor part counts as 0, so "3" fails while "4"
    // passes.
    int major = std::atoi(parts[0].c_str()), minor = parts.size() > 1 ? std::atoi(parts[1].c_str()) : 0;
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3)) << version;
    auto schemes = info["CFBundleURLTypes"][0]["CFBundleURLSchemes"];
    EXPECT_EQ(schemes[0].stringValue(), "zorvoremote");
}

TEST(Bundle, GlobalMacrosAreMacroRecordsWithMacVariants) {
    FormatProblems problems;
    auto macros = macroListFromValue(readBundlePlist("global.plist"), &problems);
    // Comparing with an empty FormatProblems, rather than just testing for emptiness, shows both
    // sides in the failure message.
    EXPECT_EQ(problems, FormatProblems{});
    ASSERT_GE(macros.size(), 10u);
    int withMac = 0;
    for (const MacroRecord& m : macros) {
        EXPECT_FALSE(m.text.empty());
        EXPECT_EQ(macroProblem(m.action), "") << m.text;
        EXPECT_EQ(macroProblem(m.actionMac), "") << m.text;
        // Adds 1 for each macro with a Mac variant, as the bool converts to 0 or 1.
        withMac += !m.actionMac.empty();
    }
    EXPECT_GE(withMac, 10);
}

TEST(Bundle, BookmarksAreNamedWebAddresses) {
    Value list = readBundlePlist("bookmarks.plist");
    ASSERT_TRUE(list.isArray());
    // An empty list would make the loop below pass without checking anything.
    ASSERT_GE(list.count(), 1u);
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value& b = list[i];
        ASSERT_TRUE(b.isDictionary()) << i;
        EXPECT_FALSE(b["name"].stringValue().empty()) << i;
        std::string url = b["url"].stringValue();
        EXPECT_TRUE(url.starts_with("http://") || url.starts_with("https://")) << url;
        // The icon is optional; when present it must be stored as data, not as a file name.
        EXPECT_TRUE(b["icon"].isNull() || b["icon"].isData()) << i;
        // Keys outside these three fail, so a misspelt "icon" is caught here although its absence
        // would be accepted above.
        for (const std::string& key : b.asDictionary()->keys())
            EXPECT_TRUE(key == "name" || key == "url" || key == "icon") << key;
    }
}

// --- Default profiles ---

/// Reads every default profile the way the app does (after copying them into Documents),
/// strictly, and checks each file against its format and every name against the bundle.
class DefaultProfiles : public testing::HomeTest {
protected:
    void SetUp() override {
        // The base class has to run first, as it creates the Documents folder that the profiles
        // are copied into.
        HomeTest::SetUp();
        ASSERT_TRUE(platform::copyItem(kBundle / "Apps", documents() / "Apps").ok());
    }

    fs::path profileDir(const std::string& name) const { return documents() / "Apps" / name; }

    Value read(const fs::path& path, bool array = false) {
        auto v = readProfilePropertyList(path, array);
        EXPECT_TRUE(v.ok()) << path;
        // Existence is checked apart from the read, so a missing file is reported whatever the
        // reader returns for it.
        EXPECT_TRUE(platform::fileExists(path)) << path;
        // Marked even when the read failed, so a broken file isn't reported a second time as
        // unused.
        used.insert(path);
        return v.ok() ? *v : Value();
    }
    /// An icon name resolves in the profile folder, else in the bundle folder given.
    void expectIcon(const std::string& profile, const std::string& image, const std::string& bundleFolder) {
        // No image name means no icon, which is allowed.
        if (image.empty()) return;
        // The profile's own picture wins over the bundle's. Both it and its twin are then marked
        // as used, otherwise the check for unused files would report them.
        fs::path own = profileDir(profile) / image;
        if (platform::fileExists(own)) {
            used.insert(own);
            expectPicturePair(own);
            used.insert(ui::retinaTwinPath(own.string()));
            return;
        }
        // Only the plain picture is looked up here; twins of bundle pictures are covered by the
        // test that walks the whole bundle.
        EXPECT_TRUE(platform::fileExists(kBundle / bundleFolder / image)) << profile << ": icon " << image;
    }
    void expectMacro(const std::string& where, const std::string& macro, bool tab = false) {
        EXPECT_EQ(macroProblem(macro, tab), "") << where;
    }
    // Checks both platform variants of each button; icons names the bundle folder to fall back on.
    void expectButtons(const std::string& profile, const std::vector<ButtonRecord>& row, const std::string& icons) {
        for (const ButtonRecord& b : row) {
            expectMacro(profile + ": " + b.text, b.action);
            expectMacro(profile + ": " + b.text, b.actionMac);
            expectIcon(profile, b.image, icons);
        }
    }
    void expectMode(const std::string& profile, const PadMode& mode) {
        EXPECT_TRUE(mode.isNewFormat()) << profile;
        // A mode must carry as many actions as there are gesture keys, so leaving out a gesture
        // fails, even one that is meant to do nothing.
        EXPECT_EQ(mode.actions.size(), padGestureKeys().size()) << profile << " " << mode.id;
        for (const auto& [key, action] : mode.actions) {
            EXPECT_FALSE(action.text.empty()) << profile << " " << key;
            expectMacro(profile + " " + key, action.action);
            expectMacro(profile + " " + key, action.actionMac);
        }
        expectIcon(profile, mode.image, "Images/TabIcons");
        expectButtons(profile, mode.buttons, "Images/PadIcons");
    }

    // Holds full paths, so it can collect files across all profiles without mixing up equal names
    // such as "trackpad.plist".
    std::set<fs::path> used;
    // Filled across all profiles and compared once at the end, as no single profile has to use
    // every format.
    std::set<std::string> formats;
};

TEST_F(DefaultProfiles, EveryProfileReadsWithoutAProblemAndTogetherTheyUseEveryFormat) {
    // Takes the home root, while profileDir() starts from Documents/Apps; both lead to the same
    // copied profiles.
    ProfileFolder folder(tmp.path());
    auto names = folder.profileNames();
    ASSERT_GE(names.size(), 3u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::path dir = profileDir(name);
        // A new one for each profile, handed to every parser below and checked after the last of
        // them, so problems can't carry over to the next profile.
        FormatProblems problems;
        TrackpadConfig config = trackpadConfigFromValue(read(dir / "trackpad.plist"), &problems);
        formats.insert("trackpad");
        // The app's own way of loading must find as many tabs as the strict parse, so no button
        // gets lost on that route.
        EXPECT_EQ(folder.trackpadConfig(name).buttons.size(), config.buttons.size());
        EXPECT_LE(config.buttons.size(), kMaxFooterTabs);
        for (const auto& [key, macro] : config.actions) expectMacro(name + " " + key, macro);
        if (!config.appname.empty()) { EXPECT_FALSE(launchMacro("WIN", config.appname).empty()); }

        for (const ButtonRecord& tab : config.buttons) {
            expectMacro(name + " tab " + tab.text, tab.action, true);
            expectMacro(name + " tab " + tab.text, tab.actionMac, true);
            expectIcon(name, tab.image, "Images/TabIcons");
            std::string padName = tabActionName(tab.action);
            // The name becomes part of a file path in the branches below, so it has to pass the
            // same check for a usable pad name.
            if (!padName.empty()) { EXPECT_TRUE(isSafePadName(padName)) << padName; }
            // The opening tag picks the file and the parser. A tab whose action is an ordinary
            // macro matches none of the branches and needs no further file.
            if (tab.action.starts_with("[CONTROLPAD")) {
                formats.insert("control pad");
                ControlPadFile pad = controlPadFromValue(read(dir / (padName + ".plist")), &problems);
                // Either box may be missing but not both; this has to stop the test, since a pad
                // with neither would have no buttons to check.
                ASSERT_TRUE(pad.bigBox || pad.smallBox);
                if (pad.bigBox)
                    for (const auto& row : *pad.bigBox) expectButtons(name, row, "Images/PadIcons");
                if (pad.smallBox) expectButtons(name, *pad.smallBox, "Images/PadIcons");
            } else if (tab.action.starts_with("[OVERLAY")) {
                formats.insert("overlay");
                OverlayFile overlay = overlayFromValue(read(dir / (padName + ".plist")), &problems);
                // An overlay can't work without its picture, whereas an empty highlight picture is
                // let through by expectIcon().
                ASSERT_FALSE(overlay.image.empty());
                for (const std::string& picture : {overlay.image, overlay.imageHighlight}) {
                    expectIcon(name, picture, "-");  // the layer pictures come with the profile
                }
                // Decoded at scale 1, so points equal pixels and the button rectangles can be
                // compared with the size directly.
                auto layer = decode(dir / overlay.image, 1.0);
                ASSERT_NE(layer, nullptr);
                for (const OverlayButton& b : overlay.buttons) {
                    EXPECT_FALSE(b.id.empty());
                    EXPECT_GT(b.width, 0);
                    // The far edge may touch the border but not cross it: on a layer 320 points
                    // wide, a button at x 300 may be 20 wide but not 21.
                    EXPECT_LE(b.x + b.width, layer->size().width) << b.id;
                    EXPECT_LE(b.y + b.height, layer->size().height) << b.id;
                    expectMacro(name + " " + b.id, b.action);
                    expectMacro(name + " " + b.id, b.actionMac);
                }
            } else if (tab.action.starts_with("[GAMEPAD")) {
                formats.insert("game pad");
                GamePadFile pad = gamePadFromValue(
                    read(dir / (padName.empty() ? std::string("gamepad.plist") : padName + ".plist")), &problems);
                for (const auto& arrow : {pad.up, pad.down, pad.left, pad.right}) {
                    // Must be fatal, because the next line dereferences the optional.
                    ASSERT_TRUE(arrow.has_value());
                    expectMacro(name + " arrow", *arrow);
                }
                for (const auto& zone : pad.zones) {
                    ASSERT_TRUE(zone.has_value());
                    expectMacro(name + " zone " + zone->text, zone->action);  // empty: a mouse button
                }
                for (const ButtonRecord& b : pad.buttons) {
                    expectMacro(name + " " + b.text, b.action);
                    if (!b.image.empty()) {
                        // Game pad buttons take their pictures directly from the bundle's Images
                        // folder, with no lookup in the profile folder.
                        EXPECT_TRUE(platform::fileExists(kBundle / "Images" / b.image)) << b.image;
                    }
                }
            } else if (tab.action.starts_with("[GESTUREPAD")) {
                formats.insert("gesture pad");
                // The file name is fixed here, so all gesture pad tabs of a profile share one
                // file.
                GesturePadFile pad = gesturePadFromValue(read(dir / "gesturepad.plist"), &problems);
                ASSERT_GE(pad.modes.size(), 1u);
                for (const PadMode& mode : pad.modes) expectMode(name, mode);
            } else if (tab.action.starts_with("[BOXEE")) {
                formats.insert("media-centre pad");
                BoxeePadFile pad = boxeePadFromValue(read(dir / "boxeepad.plist"), &problems);
                // std::atoi gives 0 for text that doesn't start with a number, so a missing or
                // malformed port fails as well.
                EXPECT_GT(std::atoi(pad.port.c_str()), 0);
                for (int mode = 0; mode < 3; ++mode) {
                    // Checked before modeForNumber() is dereferenced for the numbers 0 to 2.
                    ASSERT_EQ(pad.modes.size(), 3u);
                    expectMode(name, *pad.modeForNumber(mode));
                }
            }
        }
        // The macro list is optional. It is read with array set, since its top level is a list
        // rather than a dictionary.
        if (platform::fileExists(dir / "macros.plist")) {
            formats.insert("macros");
            auto macros = macroListFromValue(read(dir / "macros.plist", true), &problems);
            for (const MacroRecord& m : macros) {
                EXPECT_FALSE(m.text.empty());
                expectMacro(name + " macro " + m.text, m.action);
                expectMacro(name + " macro " + m.text, m.actionMac);
            }
        }
        EXPECT_EQ(problems, FormatProblems{});

        // Asks for the icon at scale 2 and expects that scale back, so returning the plain picture
        // would fail.
        auto icon = folder.profileIcon(name, false, 2.0);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->scale(), 2.0);
        expectPicturePair(dir / "icon.png");
        // Nothing in the property lists names the profile's own icon, so both sizes are marked as
        // used by hand.
        used.insert(dir / "icon.png");
        used.insert(dir / "icon@2x.png");

        // Nothing in the folder that no file of the profile refers to.
        auto files = platform::listDirectory(dir, true);
        // Has to come after all the reading above, because used is complete for this profile only
        // now.
        ASSERT_TRUE(files.ok());
        for (const auto& f : *files)
            if (!f.isDirectory) { EXPECT_TRUE(used.count(dir / f.path)) << "unused file " << f.path; }
    }
    // Fails when the default profiles stop using one of the formats, as its parser would then no
    // longer be tried on real files.
    EXPECT_EQ(formats, (std::set<std::string>{"trackpad", "control pad", "overlay", "game pad", "gesture pad",
                                              "media-centre pad", "macros"}));
}

}  // namespace
}  // namespace zr
