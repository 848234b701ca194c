// The profile list on the virtual clock with the bundle's default profiles in a private home:
// the mode it opens in, row taps against launch buttons, deletion from either list with its
// row animations, the favourites' order, renames, and the delete question that outlives a
// rebuild of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ProfileListTestSupport.h"
#include "common/RunawayBound.h"
#include "platform/NotificationNames.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using ui::NSIndexPath;

// The list opens on "Favs" only when there are at least two favourites; with none or one it opens
// on "Installed". The favourites are given out of alphabetical order ("Web Browser" before
// "Games"), so the row check also shows that "Favs" keeps the stored order instead of sorting.
TEST_F(ProfileListTest, OpensOnFavsOnlyWithTwoFavouritesAndAnEmptyFavsTakesNoTouches) {
    struct Row {
        const char* name;
        std::vector<std::string> favorites;
        bool favs;
    } rows[] = {
        {"no favourite", {}, false},
        {"one favourite", {"Presentation"}, false},
        {"two favourites", {"Web Browser", "Games"}, true},
    };
    const auto bgMain = ui::UIImage::imageNamed("bg-main.png");
    const auto bgTable = ui::UIImage::imageNamed("bg-main-tableview.png");
    // Both images must load before anything is compared. The helper below returns null for a
    // missing background, and a null image would then match it and let the check pass for nothing.
    ASSERT_TRUE(bgMain && bgTable);
    // The cast yields null when the background is absent or is not an image view. That becomes a
    // null image, which differs from both loaded ones, so the comparison fails instead of
    // crashing.
    const auto background = [&] {
        auto view = std::dynamic_pointer_cast<ui::UIImageView>(table().backgroundView());
        return view ? view->image() : nullptr;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFavorites(row.favorites);
        present();
        EXPECT_EQ(list->showingFavs(), row.favs);
        // Segment 0 is "Favs" and segment 1 is "Installed", so the control must agree with the
        // list's own mode.
        EXPECT_EQ(list->modeControl()->selectedSegmentIndex(), row.favs ? 0 : 1);
        EXPECT_EQ(shownRows(), row.favs ? row.favorites : kDefaultProfiles);
        EXPECT_EQ(background(), bgTable);
        EXPECT_TRUE(table().isUserInteractionEnabled());
        EXPECT_EQ(ui::navigationTitle(window()), "Favs Installed");

        // Flipping to the other list and back: an empty "Favs" shows the plain background and
        // takes no touches; "Installed" is touchable again.
        for (int flip = 0; flip < 2; ++flip) {
            // Old recordings are dropped so that the last one read below belongs to this flip.
            ui::UIViewAnimation::clearRecordedAnimations();
            // The argument is worked out before the tap, so it names the list not being shown.
            // From here on showingFavs() speaks of the list just arrived at, and the expectations
            // below rely on that.
            tap(list->showingFavs() ? "Installed" : "Favs");
            const auto& animation = ui::UIViewAnimation::recordedAnimations().back();
            EXPECT_EQ(animation.transition, list->showingFavs() ? ui::UIViewAnimationTransition::FlipFromLeft
                                                                : ui::UIViewAnimationTransition::FlipFromRight);
            EXPECT_DOUBLE_EQ(animation.duration, 0.5);
            // True for just one landing: the row without favourites opens on "Installed", its
            // first flip reaches the empty "Favs" and its second returns. The row with two
            // favourites goes the other way round, from "Favs" to "Installed" and back.
            const bool emptyFavs = list->showingFavs() && row.favorites.empty();
            EXPECT_EQ(background(), emptyFavs ? bgMain : bgTable);
            EXPECT_EQ(table().isUserInteractionEnabled(), !emptyFavs);
            EXPECT_EQ(shownRows(), list->showingFavs() ? row.favorites : kDefaultProfiles);
        }
        // The list is closed without animation before the next row, because the opening mode is
        // decided anew each time it is presented.
        root->dismissModalViewControllerAnimated(false);
        world.drain();
    }
}

// A tap on the row sends the profile's name alone, while its launch button sends a macro that
// opens the system's search, types the program's name and presses return. The program is not the
// profile's name: "Web Browser" launches Firefox. Both ways make the profile current and close the
// list.
TEST_F(ProfileListTest, RowTapAsksTheCompanionAndTheLaunchButtonTypesTheLaunchMacro) {
    struct Row {
        const char* name;
        bool mac;
        // This one text also decides which list is used: "Gone" is tapped in "Favs", everything
        // else in "Installed".
        const char* tapped;  // a row's name, or its launch button's
        std::vector<std::string> sent;
        const char* profile;
    } rows[] = {
        {"row tap", false, "Web Browser", {"sendProfile Web Browser"}, "Web Browser"},
        {"launch button on a PC",
         false,
         "Launch Web Browser",
         {"doMacroWithOptionOnProfile [WIN,PAUSE:0.5];;Firefox;;[PAUSE:0.5,RETURN] 0 1"},
         "Web Browser"},
        {"launch button on a Mac",
         true,
         "Launch Presentation",
         {"doMacroWithOptionOnProfile [CMD+SPACE,PAUSE:0.5];;LibreOffice Impress;;[PAUSE:0.5,RETURN] 0 1"},
         "Presentation"},
        {"a favourite whose folder is gone", false, "Gone", {"sendProfile Gone"}, "Gone"},
    };
    // Without this setting the rows have no launch buttons, and the two launch cases would find
    // nothing to tap.
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        conn().clear();
        // The kind of computer chooses how the macro begins: the WIN key on a PC, CMD+SPACE on a
        // Mac. The rest has the same shape.
        conn().mac = row.mac;
        // The current profile is emptied for each row. Two rows in succession expect "Web
        // Browser", so a value left by the first would hide a launch button that sets nothing.
        settings().setValueForSetting(platform::Value(), "Profile");
        // Two favourites make the list open on "Favs", and "Gone" has no folder, so that is the
        // one list that can show it. The other cases have to switch to "Installed" first.
        setFavorites({"Gone", "Web Browser"});
        present();
        if (std::string(row.tapped) != "Gone") tap("Installed");
        tap(row.tapped);
        world.drain();
        EXPECT_EQ(conn().texts(), row.sent);
        EXPECT_EQ(settings().currentProfile(), std::optional<std::string>(row.profile));
        // The tap itself has closed the list, which is why this loop needs no dismissal before it
        // presents again.
        EXPECT_FALSE(presented());
    }
}

// A launch button needs both the setting and a program name in the profile. "Games" names none and
// so stays without a button even when the setting is on.
TEST_F(ProfileListTest, LaunchButtonsOnlyWithAppLaunchAndAProgramName) {
    present();
    tap("Installed");
    for (bool appLaunch : {false, true}) {
        SCOPED_TRACE(appLaunch);
        settings().setValueForSetting(platform::Value(appLaunch), "AppLaunch");
        // The setting changes while the list is open, so the rows are loaded again before their
        // cells are examined.
        table().reloadData();
        for (const auto& profile : kDefaultProfiles) {
            auto cell = cellOf(profile);
            ASSERT_TRUE(cell);
            const bool expected = appLaunch && profile != "Games";  // Games names no program
            // The button is checked twice: as the cell's accessory view, and below by the text
            // that can be found on the screen.
            EXPECT_EQ(cell->accessoryView() != nullptr, expected) << profile;
            EXPECT_EQ(ui::findText(window(), "Launch " + profile).value.has_value(), expected) << profile;
        }
    }
}

namespace {

// Each opening tag is closed again, so only the depth is unusual. The document type, if given,
// goes between the XML declaration and the root element, where XML expects it.
std::string deepArraysXml(std::size_t depth, const std::string& doctype = "") {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) s += "<array>";
    for (std::size_t i = 0; i < depth; ++i) s += "</array>";
    return s + "</plist>\n";
}

/// `text` (ASCII, with U+4E3E written as '~') in UTF-16, little-endian after its mark.
std::string utf16Profile(const std::string& text) {
    // The mark FF FE announces little-endian order, so each character is written low byte first:
    // 'a' becomes 61 00 and '~' becomes 3E 4E. The pair for '~' begins with the byte of an ASCII
    // '>'. A text passed in here cannot contain a real tilde.
    std::string out = "\xFF\xFE";
    for (char c : text) out += c == '~' ? std::string("\x3E\x4E", 2) : std::string{c, '\0'};
    return out;
}

/// A UTF-16 profile whose dictionary tag has 200 000 attributes, each named by U+4E3E: its low
/// byte is '>', so a check of bytes saw 200 000 tags of one attribute.
std::string utf16ManyAttributes() {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict";
    // The running number keeps the attribute names distinct, since XML does not allow the same
    // attribute twice in one tag.
    for (int i = 0; i < 200000; ++i) text += " ~" + std::to_string(i) + "=\"\"";
    // The dictionary does name a program, "Hidden". A missing launch button therefore shows that
    // the file was turned away, not that it had no program to offer.
    return utf16Profile(text + "><key>appname</key><string>Hidden</string></dict></plist>");
}

/// Binary arrays nested `depth` deep, each count written as a 16-byte integer.
std::string deepBinaryArraysWideCounts(std::uint32_t depth) {
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    // Binary property lists store their numbers with the highest byte first, so the shift runs
    // from 24 down to 0.
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
    };
    // Object i is an array whose single element is object i + 1, so the objects form one chain.
    // The last is the empty array A0, which ends it.
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        if (i + 1 == depth) {
            b.push_back(static_cast<char>(0xA0));
            break;
        }
        // AF is an array whose count did not fit in the marker and follows as an integer; 14
        // announces an integer of 2^4 = 16 bytes. Fifteen zeros and a 1 make the count 1, and a
        // four-byte reference follows. Each link thus takes 2 + 16 + 4 = 22 bytes, and the first
        // three start at 8, 30 and 52.
        b += "\xAF\x14";
        b.append(15, '\0');
        b.push_back(1);
        put32(i + 1);
    }
    const auto table = static_cast<std::uint32_t>(b.size());
    for (auto o : offsets) put32(o);
    b.append(6, '\0');
    b += "\x04\x04";
    b.append(4, '\0');
    put32(depth);
    b.append(12, '\0');
    b.append(4, '\0');
    put32(table);
    return b;
}

/// A binary profile naming a program, with an array of `values` references to one integer.
std::string flatBinaryProfile(std::uint32_t values) {
    std::string b = "bplist00";
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
    };
    // An object's number is its position in this list, so the order of the calls below fixes the
    // references: 0 the dictionary, 1 and 2 its keys, 3 the program's name, 4 the array, 5 the
    // integer.
    std::vector<std::uint32_t> offsets;
    auto object = [&](const std::string& bytes) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        b += bytes;
    };
    // The length is passed explicitly because the references contain zero bytes, at the first of
    // which a plain literal would end. It is one marker byte and four references of four bytes, 17
    // in all.
    object(std::string("\xD2\0\0\0\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04", 17));  // {1: 3, 2: 4}
    // The low half of the marker is the string's length: 57 for seven characters, 5C for the
    // twelve of "Flat Program". The literal is split because a hex escape takes in every hex digit
    // after it and would swallow the 'a' of "appname".
    object("\x57" "appname");
    object("\x57" "padding");
    object("\x5C" "Flat Program");
    // The array is written piece by piece, so its offset is noted by hand here instead of through
    // object().
    offsets.push_back(static_cast<std::uint32_t>(b.size()));
    // The count follows as a four-byte integer, marked 12. Every reference names object 5, so 200
    // 000 values make an array of 2 + 4 + 800 000 bytes while the file holds just six objects.
    b += "\xAF\x12";
    put32(values);
    for (std::uint32_t i = 0; i < values; ++i) put32(5);
    object("\x10\x07");
    const auto table = static_cast<std::uint32_t>(b.size());
    for (auto o : offsets) put32(o);
    // The trailer is 32 bytes: six zeros, the sizes of offsets and references (4 and 4), then the
    // object count, the top object's number and the table's position, eight bytes each. The twelve
    // zeros cover the top object, number 0, and the upper half of the table's position.
    b.append(6, '\0');
    b += "\x04\x04";
    b.append(4, '\0');
    put32(static_cast<std::uint32_t>(offsets.size()));
    b.append(12, '\0');
    put32(table);
    return b;
}

}  // namespace

// Profiles whose trackpad.plist is built to hurt, beside the sound ones. Each of the first
// three once took the process down (the parser's recursion overflowed the stack: the last two
// slipped past the check in front of it); the flat one took 50 s to list, the UTF-16 one of
// many attributes 35 s (the check in front of the parser read bytes). A file that cannot
// be read is listed without a launch button; the list opens far within such a time; tapping the
// profile makes it current; a sound profile beside it still works.
TEST_F(ProfileListTest, HostileProfileFilesAreListedAndOpenedBesideSoundOnes) {
    struct Row {
        const char* name;
        std::string file;
        // Whether the program's name could be read from the file, which shows as a launch button
        // on the row.
        bool launches;
    };
    // In the second file a reader that counts brackets sees two open and one close, so it believes
    // itself inside the document type until the "]>" at the very end and passes over the arrays.
    // The flat file and the last one are unusual but readable, and must keep their launch buttons
    // so that the defence does not refuse too much.
    const Row rows[] = {
        {"200 000 arrays deep", deepArraysXml(200000), false},
        {"an inline document type whose brackets nest, hiding 200 000 arrays",
         deepArraysXml(200000, "<!DOCTYPE plist [ [ ]>\n") + "]>\n", false},
        {"binary, 100 000 arrays deep, counts of 16 bytes", deepBinaryArraysWideCounts(100000), false},
        {"a flat binary file of 200 000 values", flatBinaryProfile(200000), true},
        {"UTF-16, a tag of 200 000 attributes named by U+4E3E (4.4 MB)", utf16ManyAttributes(), false},
        {"UTF-16, sound, U+4E3E in its program's name",
         utf16Profile("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict><key>appname</key>"
                      "<string>~ Editor</string></dict></plist>"),
         true},
    };
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    // One folder serves all the rows; each row replaces the trackpad.plist inside it.
    ASSERT_TRUE(platform::createDirectory(apps() / "Hostile").ok());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(platform::writeFileAtomically(apps() / "Hostile" / "trackpad.plist",
                                                  platform::dataFromString(row.file))
                        .ok());
        std::vector<std::string> rowsShown;
        // Only opening the list, switching it and reading its rows are timed. Building and writing
        // the large files happens outside the measurement.
        EXPECT_LT(secondsTaken(std::string("listed: ") + row.name,
                               [&] {
                                   present();
                                   tap("Installed");
                                   rowsShown = shownRows();
                               }),
                  kStepRunawaySeconds);
        // The row is matched by the beginning of its text, so anything shown after the name does
        // no harm.
        EXPECT_NE(std::find_if(rowsShown.begin(), rowsShown.end(),
                               [](const std::string& r) { return r.rfind("Hostile", 0) == 0; }),
                  rowsShown.end())
            << ::testing::PrintToString(rowsShown);
        EXPECT_EQ(ui::findText(window(), "Launch Hostile").value.has_value(), row.launches);
        EXPECT_TRUE(ui::findText(window(), "Launch Web Browser").value.has_value());

        // A row tap sends only the profile's name, so it has to work even when the file itself
        // could not be read.
        conn().clear();
        tap("Hostile");
        world.drain();
        EXPECT_EQ(conn().texts(), std::vector<std::string>{"sendProfile Hostile"});
        EXPECT_EQ(settings().currentProfile(), std::optional<std::string>("Hostile"));
        EXPECT_FALSE(presented());

        // The tap above closed the list, so it is opened once more to try the sound profile. Its
        // tap closes the list again, ready for the next row.
        present();
        tap("Installed");
        conn().clear();
        tap("Launch Web Browser");
        world.drain();
        EXPECT_EQ(conn().texts(),
                  std::vector<std::string>{"doMacroWithOptionOnProfile [WIN,PAUSE:0.5];;Firefox;;[PAUSE:0.5,RETURN] 0 1"});
        EXPECT_EQ(settings().currentProfile(), std::optional<std::string>("Web Browser"));
        EXPECT_FALSE(presented());
    }
}

// Deleting in "Installed" removes the profile's folder, its cache folder and its place among the
// favourites. Deleting in "Favs" removes the favourite alone and leaves the files and the current
// profile as they were.
TEST_F(ProfileListTest, DeletingFromInstalledRemovesTheProfileAndFromFavsOnlyTheFavourite) {
    struct Row {
        const char* name;
        bool favs;
        const char* profile;
        bool viaEditing;  // the editing control instead of the row menu
        bool filesGone;
        std::vector<std::string> favoritesAfter;
        bool profileCleared;
    } rows[] = {
        {"installed, through the row menu and the question", false, "Presentation", false, true, {"Web Browser"}, true},
        {"installed, through the editing control", false, "Web Browser", true, true, {"Presentation"}, false},
        {"a favourite, through the row menu", true, "Presentation", false, false, {"Web Browser"}, false},
        {"a favourite, through the editing control", true, "Web Browser", true, false, {"Presentation"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one home, and the first two delete a folder that later rows need, so
        // whatever is gone is written again.
        for (const char* profile : {"Presentation", "Web Browser"})
            if (!fs::exists(apps() / profile)) writeProfile(profile, "Prog");
        fs::create_directories(documents() / "Cache" / row.profile);
        setFavorites({"Presentation", "Web Browser"});
        // "Presentation" is current in every row. Only the first row deletes that very profile
        // from "Installed", so only there is the setting cleared; the third removes it merely as a
        // favourite.
        settings().setValueForSetting(platform::Value("Presentation"), "Profile");
        present();
        if (!row.favs) tap("Installed");
        if (row.viaEditing) {
            longPress(row.profile);
            ASSERT_TRUE(table().isEditing());
            const auto ip = ui::findRow(window(), row.profile);
            ASSERT_TRUE(ip);
            // The editing control deletes at once: no question is answered on this path, though in
            // "Installed" the files go too.
            EXPECT_TRUE(table().tapEditingControlAtIndexPath(NSIndexPath::indexPathForRowInSection(ip->row, 0)));
        } else {
            swipe(row.profile);
            advance(0.3);
            tap("Delete " + std::string(row.profile));
            // Only the row menu of "Installed" asks first, because there the files are at stake.
            // In "Favs" the tap on the menu is enough.
            if (!row.favs) {
                EXPECT_EQ(sheetTexts(), (std::vector<std::string>{"Delete Profile?", "Yes", "No"}));
                tapSheet("Yes");
            }
        }
        advance(0.3);
        EXPECT_EQ(!fs::exists(apps() / row.profile), row.filesGone);
        EXPECT_EQ(!fs::exists(documents() / "Cache" / row.profile), row.filesGone);
        EXPECT_EQ(favorites(), row.favoritesAfter);
        EXPECT_EQ(!settings().currentProfile().has_value(), row.profileCleared);
        // The rows are kept in a variable because begin() and end() must come from the same
        // vector; two calls of shownRows() would give two.
        auto listed = shownRows();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), row.profile), 0);
        // Every other default profile is still there.
        for (const auto& other : kDefaultProfiles) {
            if (other != row.profile) {
                EXPECT_TRUE(fs::exists(apps() / other)) << other;
            }
        }
        // Deleting is a local matter: nothing is sent to the companion, even when the current
        // profile goes.
        EXPECT_TRUE(conn().texts().empty());
        root->dismissModalViewControllerAnimated(false);
        world.drain();
    }
}

// The first row leaves with the Bottom animation as long as others remain below it; any other row,
// and a row that is alone, leaves with Top.
TEST_F(ProfileListTest, RowAnimationsOfADeletion) {
    struct Row {
        const char* name;
        std::vector<std::string> favorites;
        // Each index counts in the list as the deletions before it left it. With {0, 0}, "Games"
        // goes first and "Presentation" moves up to row 0, to be deleted as the only row left.
        std::vector<long> deleted;  // one after the other
        std::vector<ui::UITableViewRowAnimation> animations;
    } rows[] = {
        {"the first of three slides up from the bottom",
         {"Games", "Presentation", "Web Browser"},
         {0},
         {ui::UITableViewRowAnimation::Bottom}},
        {"a middle one from the top",
         {"Games", "Presentation", "Web Browser"},
         {1},
         {ui::UITableViewRowAnimation::Top}},
        {"the last one from the top",
         {"Games", "Presentation", "Web Browser"},
         {2},
         {ui::UITableViewRowAnimation::Top}},
        {"the only remaining row from the top, although it is the first",
         {"Games", "Presentation"},
         {0, 0},
         {ui::UITableViewRowAnimation::Bottom, ui::UITableViewRowAnimation::Top}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFavorites(row.favorites);
        present();
        // Updates recorded before this point are dropped, so the counts and indices below concern
        // the deletions alone.
        table().clearRecordedUpdates();
        for (long deleted : row.deleted) list->deleteRow(deleted);
        // There must be exactly one update per deletion, and the loop below would read past the
        // end if there were fewer.
        ASSERT_EQ(table().updates().size(), row.animations.size());
        for (std::size_t i = 0; i < row.animations.size(); ++i) {
            EXPECT_EQ(table().updates()[i].kind, ui::UITableViewUpdate::Kind::DeleteRows);
            EXPECT_EQ(table().updates()[i].animation, row.animations[i]) << i;
        }
        advance(0.3);
        EXPECT_EQ(shownRows(), favorites());
        root->dismissModalViewControllerAnimated(false);
        world.drain();
    }
}

TEST_F(ProfileListTest, FavouritesAreReorderedAndKept) {
    setFavorites({"Games", "Presentation", "Web Browser"});
    // The old order is put on file first. If the drag did not save, the second settings manager
    // further down would read this order and the test would fail.
    ASSERT_TRUE(settings().saveHostSettings().ok());
    present();
    longPress("Games");
    ASSERT_TRUE(table().isEditing());
    // Row 0 is dropped at row 2: "Games" leaves the top, the other two move up by one, and it ends
    // last.
    EXPECT_TRUE(table().dragRowFromIndexPathToIndexPath(NSIndexPath::indexPathForRowInSection(0, 0),
                                                        NSIndexPath::indexPathForRowInSection(2, 0)));
    const std::vector<std::string> moved{"Presentation", "Web Browser", "Games"};
    EXPECT_EQ(favorites(), moved);
    advance(0.4);
    EXPECT_EQ(shownRows(), moved);
    // Written with the computer's settings: the next run reads the new order.
    auto again = SettingsManager::create(documents().string(), nullptr);
    // The favourites belong to a computer's settings, so the host is named before they are loaded.
    again->setHostName("desk");
    again->loadHostSettings();
    EXPECT_EQ(again->recentProfiles(), moved);

    // In "Installed" and in "Modify" mode no row moves.
    tap("Done");
    EXPECT_FALSE(table().isEditing());
    tap("Installed");
    longPress("Games");
    EXPECT_FALSE(table().dragRowFromIndexPathToIndexPath(NSIndexPath::indexPathForRowInSection(0, 0),
                                                         NSIndexPath::indexPathForRowInSection(2, 0)));
    EXPECT_EQ(shownRows(), kDefaultProfiles);
}

// The rename goes through the folder while the list is open, and nothing here asks the list to
// refresh. The new name takes the old one's place among the favourites, but in "Installed" it
// moves to its sorted position.
TEST_F(ProfileListTest, ARenameReplacesTheFavouriteAndShowsTheNewName) {
    setFavorites({"Games", "Presentation"});
    present();
    tap("Installed");
    ASSERT_TRUE(ProfileFolder(world.home.root()).renameProfile("Games", "Zebra Game", &settings()).ok());
    EXPECT_EQ(favorites(), (std::vector<std::string>{"Zebra Game", "Presentation"}));
    EXPECT_EQ(shownRows(),
              (std::vector<std::string>{"Media Center", "Media Player", "Presentation", "Web Browser", "Zebra Game"}));
    ASSERT_FALSE(table().scrollRecords().empty());
    // "Zebra Game" sorts last of the five, at row 4, and the list scrolls there so that the
    // renamed profile stays in view.
    EXPECT_EQ(table().scrollRecords().back().indexPath.row, 4);
    EXPECT_EQ(table().scrollRecords().back().position, ui::UITableViewScrollPosition::Middle);
    tap("Favs");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Zebra Game", "Presentation"}));
}

// The question names the profile it asks about: the list rebuilt under it (a profile added, a
// sync finished) must not make "Yes" delete the profile that moved into its row.
TEST_F(ProfileListTest, TheDeleteQuestionDeletesTheProfileItAskedAbout) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and reach the fixture through
        // their parameter.
        void (*meanwhile)(ProfileListTest&);
        std::vector<std::string> left;
    } rows[] = {
        {"a profile added above it",
         [](ProfileListTest& t) {
             t.writeProfile("Aardvark");
             platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification);
         },
         {"Aardvark", "Games", "Media Center", "Media Player", "Web Browser"}},
        {"the profile removed by a sync",
         [](ProfileListTest& t) {
             fs::remove_all(t.apps() / "Presentation");
             t.list->refreshProfiles();
         },
         {"Aardvark", "Games", "Media Center", "Media Player", "Web Browser"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row really deletes "Presentation", so it is restored for the second.
        // "Aardvark" stays from the first row, which is why both rows expect it.
        if (!fs::exists(apps() / "Presentation")) writeProfile("Presentation", "Impress");
        present();
        tap("Installed");
        swipe("Presentation");
        advance(0.3);
        tap("Delete Presentation");
        ASSERT_EQ(sheetTexts(), (std::vector<std::string>{"Delete Profile?", "Yes", "No"}));
        // In the first row "Aardvark" pushes "Presentation" from row 3 to row 4 and "Media Player"
        // into row 3. In the second "Presentation" vanishes from row 4 and "Web Browser" takes it.
        // Going by the old row number, "Yes" would delete the wrong profile in both; in the second
        // it must delete nothing.
        row.meanwhile(*this);
        tapSheet("Yes");
        advance(0.3);
        EXPECT_EQ(ProfileFolder(world.home.root()).profileNames(), row.left);
        EXPECT_EQ(shownRows(), row.left);
        root->dismissModalViewControllerAnimated(false);
        world.drain();
    }
}

TEST_F(ProfileListTest, ALongPressWhileEditingChangesNothingAndBackgroundClosesTheQuestion) {
    present();
    tap("Installed");
    longPress("Games");
    ASSERT_TRUE(table().isEditing());
    // The button is remembered to be compared by identity: a second long press that started
    // editing afresh would put another one in its place.
    const auto right = list->navigationItem().rightBarButtonItem();
    longPress("Media Player");
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), right);
    tap("Done");
    EXPECT_FALSE(table().isEditing());

    swipe("Games");
    advance(0.3);
    // The second swipe comes while the first row's menu is still open. Only one menu may remain,
    // and it must sit in the cell swiped last.
    swipe("Web Browser");
    advance(0.5);  // the first menu slides out, the second in
    ASSERT_TRUE(list->menuView());
    EXPECT_EQ(list->menuView()->superview(), cellOf("Web Browser"));
    tap("Delete Web Browser");
    ASSERT_TRUE(ui::topPanel());
    // Going to the background closes the question as if it had not been answered, so the profile's
    // folder must still exist.
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    EXPECT_FALSE(ui::topPanel());
    EXPECT_TRUE(fs::exists(apps() / "Web Browser"));
}

}  // namespace
}  // namespace zr::testing
