// The icon picker on a copy of the bundle's icon folders and a profile of its own pictures:
// where each picture is listed, what is left out, the choice it reports, and the folders it must
// not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "profiles/EditorsTestSupport.h"
#include "profiles/IconPickerViewController.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIImageView.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using Picker = IconPickerViewController;

// Opens the picker under its registered screen name, as its callers would, and logs the selection
// notifications it posts. Tests then look either at the lists the picker built or at the rows on
// the window.
class IconPickerTest : public EditorsTest {
public:
    // The presentation and the picker are one object seen through two interfaces: the settings go
    // in through the first, the tests use the second. Both settings are made before the push, so
    // the picker has them when it appears.
    std::shared_ptr<Picker> open(const std::string& folder = "TabIcons") {
        auto screen = screenNamed("IconPickerViewController");
        auto presentation = presentationOf<IconPickerPresentation>(screen);
        presentation->setCurrentProfile(kProfile);
        presentation->setIconFolder(folder);
        picker = std::dynamic_pointer_cast<Picker>(screen);
        push(picker);
        return picker;
    }
    // Looks for the exact path, subfolder included, and gives the index of the first section
    // holding it, or -1 when the picture is not listed.
    long sectionOfRow(const std::string& subPath) {
        const auto& list = picker->iconList();
        for (std::size_t s = 0; s < list.size(); ++s)
            if (std::find(list[s].begin(), list[s].end(), subPath) != list[s].end()) return static_cast<long>(s);
        return -1;
    }
    std::shared_ptr<Picker> picker;
    NotificationLog chosen{{kIconSelectedNotification}};
};

TEST_F(IconPickerTest, BuiltInPicturesGoToTheirLettersSections) {
    open();
    EXPECT_EQ(navigationTitle(*window), "Built-in Custom");
    // Sections 0 to 25 stand for A to Z and section 26 for "?", which takes names that begin with
    // no letter. "zoom.png" therefore belongs in 25 and "1up.png" in 26.
    EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->tableView()), 27);
    const auto titles = picker->sectionIndexTitlesForTableView(*picker->tableView());
    ASSERT_EQ(titles.size(), 27u);
    EXPECT_EQ(titles.front(), "A");
    EXPECT_EQ(titles[25], "Z");
    EXPECT_EQ(titles.back(), "?");

    struct Case {
        const char* picture;
        long section;  // -1: not listed
    } const cases[] = {
        {"Apple.png", 0},      // a capital letter counts as its small one
        {"arrow_up.png", 0},   //
        {"zoom.png", 25},      //
        {"1up.png", 26},       // a digit: "?"
        {"Apple@2x.png", -1},  // the high-resolution twin
        {"star@2x.png", -1},   //
        {"readme.txt", -1},    // not a picture
    };
    for (const auto& c : cases) EXPECT_EQ(sectionOfRow(c.picture), c.section) << c.picture;
}

TEST_F(IconPickerTest, EverySectionIsSortedWithoutRegardToCase) {
    open();
    for (const auto& section : picker->iconList()) {
        auto sorted = section;
        // The names are taken by value because the comparison lowers their letters in place; the
        // list itself keeps its capitals.
        std::sort(sorted.begin(), sorted.end(), [](std::string a, std::string b) {
            for (auto* s : {&a, &b}) std::transform(s->begin(), s->end(), s->begin(), ::tolower);
            return a < b;
        });
        EXPECT_EQ(section, sorted);
    }
    const auto& a = picker->iconList()[0];
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a[0], "Apple.png");
    EXPECT_EQ(a[1], "arrow_down-on.png");
    // The order is that of the characters, not of words: "." sorts before "i", which puts
    // "zoom.png" first, and "-" sorts before ".", which puts "zoomin-on.png" ahead of
    // "zoomin.png".
    const auto& z = picker->iconList()[25];
    EXPECT_EQ(std::vector<std::string>(z.begin(), z.begin() + 3),
              (std::vector<std::string>{"zoom.png", "zoomin-on.png", "zoomin.png"}));
}

TEST_F(IconPickerTest, ACustomPictureInASubfolderIsReportedWithIt) {
    fs::create_directories(profileFolder() / "sub");
    fs::copy_file(profileFolder() / "icon.png", profileFolder() / "sub" / "pic.png");
    // The folder named here concerns the built-in side alone; after the tap on "Custom" the list
    // comes from the profile's folder.
    open("PadIcons");
    ASSERT_EQ(tap("Custom"), "");
    world.advance(1);
    EXPECT_TRUE(picker->showProfileIcons());
    EXPECT_EQ(sectionOfRow("sub/pic.png"), 18);  // "s", the subfolder's letter
    // Counting from "a" as 0, "i" is 8 and "s" is 18. The twin and the property list in the same
    // folder must be passed over.
    EXPECT_EQ(sectionOfRow("icon.png"), 8);
    EXPECT_EQ(sectionOfRow("icon@2x.png"), -1);
    EXPECT_EQ(sectionOfRow("Keys.plist"), -1);

    ASSERT_EQ(tap("pic.png"), "");  // the row shows the file name alone
    // Pending work is run first, so that the log is read after the notification has had its chance
    // to arrive. The path in it is relative to the profile's folder, which keeps two pictures of
    // the same name in different subfolders apart.
    world.drain();
    EXPECT_EQ(chosen.lines, (std::vector<std::string>{R"(IconSelected {iconPath = "sub/pic.png"})"}));
    EXPECT_EQ(top(), root);
}

TEST_F(IconPickerTest, MissingFoldersListNothing) {
    struct Case {
        const char* name;
        const char* folder;
        const char* profile;
        bool custom;
    } const cases[] = {
        {"a folder the bundle lacks", "NoSuchIcons", kProfile, false},
        {"a folder name that is a path", "../Images", kProfile, false},
        {"a profile without its folder", "TabIcons", "Nobody", true},
        {"a profile name that is a path", "TabIcons", "../..", true},
    };
    // A folder that is absent and a name that climbs out with ".." must end alike: the 27 sections
    // remain, with no rows and no failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made directly instead of through open(), which would fix the profile to the usual one.
        auto p = std::make_shared<Picker>();
        p->setIconFolder(c.folder);
        p->setCurrentProfile(c.profile);
        push(p);
        if (c.custom) p->toggleMode();
        world.advance(1);
        for (long s = 0; s < 27; ++s) EXPECT_EQ(p->tableViewNumberOfRowsInSection(*p->tableView(), s), 0);
        back();
    }
}

TEST_F(IconPickerTest, TheBackButtonPostsNothing) {
    open();
    ASSERT_EQ(tap("Back"), "");
    // Without this a late notification would go unnoticed and the empty log would mean nothing.
    world.drain();
    EXPECT_EQ(top(), root);
    EXPECT_TRUE(chosen.lines.empty());
}

TEST_F(IconPickerTest, LinksLeadingOutOfTheFolderAreNotFollowed) {
    const fs::path outside = world.folder.path() / "outside";
    // The nested folder checks that a linked directory is not entered at either depth, and the
    // single linked file that links to files are judged too.
    fs::create_directories(outside / "deep");
    fs::copy_file(profileFolder() / "icon.png", outside / "secret.png");
    fs::copy_file(profileFolder() / "icon.png", outside / "deep" / "hidden.png");
    fs::create_symlink(outside / "secret.png", profileFolder() / "leak.png");
    fs::create_directory_symlink(outside, profileFolder() / "linked");
    fs::create_symlink(profileFolder() / "icon.png", profileFolder() / "alias.png");  // stays inside

    // The listing is called as a static function, so the rule is tested on the folder walk itself,
    // with no screen involved.
    const auto list = Picker::listPictures(profileFolder());
    std::vector<std::string> all;
    for (const auto& section : list) all.insert(all.end(), section.begin(), section.end());
    // A link is judged by where it leads: this one ends inside the folder and is listed once, so
    // refusing links altogether would also fail the test.
    EXPECT_EQ(std::count(all.begin(), all.end(), "alias.png"), 1);
    for (const char* gone : {"leak.png", "linked/secret.png", "linked/deep/hidden.png"})
        EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0) << gone;
}

TEST_F(IconPickerTest, RowsShowTheTwinOnAScaleTwoScreenAndThePlainPictureOnAnIPad) {
    struct Case {
        const char* model;
        double screenScale;
        double pictureScale;
    } const cases[] = {{"iPhone", 2.0, 2.0}, {"iPad", 2.0, 1.0}, {"iPhone", 1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + std::to_string(c.screenScale));
        // The model and scale are set before the picker opens, so the rows of this case are built
        // under them. With a screen scale of 2 the iPhone must take the twin, while the iPad stays
        // with the plain picture at scale 1.
        ui::UIDevice::currentDevice().setModel(c.model);
        ui::UIScreen::mainScreen().setScale(c.screenScale);
        open();
        auto row = ui::findRow(*window, "Apple.png");
        ASSERT_TRUE(row) << row.error;
        auto image = row->cell->imageView()->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.pictureScale);
        back();
    }
    // Device and screen are shared by the whole process, so the values are put back for the tests
    // that follow.
    ui::UIDevice::currentDevice().setModel("iPhone");
    ui::UIScreen::mainScreen().setScale(1.0);
}

}  // namespace
}  // namespace zr::testing
