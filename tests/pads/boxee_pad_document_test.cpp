// The media-centre remote's pad file in memory: the bundle's copy for a profile without one,
// the write-back (once, only when changed, the sync engine told), and the files it must leave
// alone.
#include <gtest/gtest.h>

#include <fstream>

#include "common/ScreenWorld.h"
#include "core/LocalChangeReporter.h"
#include "pads/BoxeePadDocument.h"
#include "platform/Bundle.h"
#include "platform/Files.h"

namespace zr {
namespace {

// Opens BoxeePadDocument on profile folders in a temporary home, edits its pad in memory and
// checks what writeBack puts on disk. The document loads when it is constructed; writeBack returns
// true when it wrote a file and false when there was nothing to write or no place for it. Each
// write is expected to reach the installed LocalChangeReporter, whose role WrittenFiles plays by
// logging the paths. Reading results through a second document or folder object shows that they
// came from the file and not from memory.
class WrittenFiles final : public LocalChangeReporter {
public:
    void localFileModified(const std::string& path) override { log.push_back(path); }
    void localFilesModified(const std::vector<std::string>& paths) override {
        log.insert(log.end(), paths.begin(), paths.end());
    }
    void localFileModifiedPush(const std::string& path, bool) override { log.push_back(path); }
    void localFolderAdded(const std::string&) override {}
    void localFolderDeleted(const std::string&) override {}
    void localFolderMovedToPath(const std::string&, const std::string&) override {}
    void resume() override {}
    std::vector<std::string> log;
};

class BoxeePadDocumentTest : public ::testing::Test {
protected:
    // The reporter is global, so the destructor takes it out again; otherwise a later test would
    // report into this one's log.
    BoxeePadDocumentTest() { setLocalChangeReporter(reporter); }
    ~BoxeePadDocumentTest() override { setLocalChangeReporter({}); }
    // With an empty profile this is Apps/ followed by the file name, the path FilesLeftAlone
    // checks at its end.
    std::filesystem::path file(const std::string& profile) {
        return world.documents() / "Apps" / profile / kBoxeePadFile;
    }
    ProfileFolder folder() { return ProfileFolder(world.home.root()); }

    testing::ScreenWorld world;
    std::shared_ptr<WrittenFiles> reporter = std::make_shared<WrittenFiles>();
};

TEST_F(BoxeePadDocumentTest, BundleCopyForAProfileWithoutTheFile) {
    // The last argument asks for the bundle's copy; constructing the document is enough to put it
    // in the profile's folder.
    BoxeePadDocument doc(folder(), "Media Center", true);
    ASSERT_TRUE(platform::fileExists(file("Media Center")));
    // Compares addresses: number 1 must give the very record held under "video", so that edits
    // through it land in the pad.
    EXPECT_EQ(doc.modeForNumber(1), &doc.pad().modes.at("video"));
    EXPECT_TRUE(doc.actionFor(0, "1f_tap", false).has_value());
    EXPECT_FALSE(doc.writeBack()) << "the copy is what memory holds: nothing to write";
    EXPECT_TRUE(reporter->log.empty());

    // Without the bundle's copy (or without asking for it) the remote starts as new: its three
    // modes, empty; the first write-back saves them, so a mode's edits have a record to go into.
    BoxeePadDocument none(folder(), "Nowhere", true);
    EXPECT_EQ(none.pad(), BoxeePadDocument::freshPad());
    std::filesystem::create_directories(file("Nowhere").parent_path());
    EXPECT_TRUE(none.writeBack());
    EXPECT_TRUE(platform::fileExists(file("Nowhere")));
    // A new ProfileFolder reads the saved file, so the three modes come from disk.
    EXPECT_EQ(folder().boxeePad("Nowhere").modes.size(), 3u);
}

TEST_F(BoxeePadDocumentTest, WriteBackOnceWhenChanged) {
    BoxeePadDocument doc(folder(), "Media Center", true);
    doc.pad().sensitivity = 2.5;
    doc.pad().port = "8080";
    EXPECT_TRUE(doc.writeBack());
    // The first write made memory and file equal, so the second call finds no change; the log
    // below therefore holds a single path.
    EXPECT_FALSE(doc.writeBack());
    EXPECT_EQ(reporter->log, std::vector<std::string>{file("Media Center").string()});
    // Opened without the bundle's copy, so the values can come from the saved file alone.
    BoxeePadDocument again(folder(), "Media Center", false);
    EXPECT_EQ(again.pad().port, "8080");
    EXPECT_DOUBLE_EQ(again.pad().sensitivity, 2.5);
}

TEST_F(BoxeePadDocumentTest, FilesLeftAlone) {
    struct Row {
        const char* name;
        std::string profile;
        bool damaged;
    };
    for (const Row& row : {Row{"no current profile", "", false}, Row{"a damaged file", "Broken", true},
                           Row{"a name that is no folder", "../escape", false}}) {
        SCOPED_TRACE(row.name);
        if (row.damaged) {
            std::filesystem::create_directories(file(row.profile).parent_path());
            // The temporary stream closes at the end of this statement, so the truncated text is
            // on disk before the document opens it.
            std::ofstream(file(row.profile)) << "<plist><dict><key>port";
        }
        BoxeePadDocument doc(folder(), row.profile, true);
        // A damaged file shown empty and left so stays as it was (a change is saved beside it:
        // the unreadable pad files' screen test).
        if (!row.damaged) doc.pad().port = "9090";
        // In the two rows that are not damaged the port has changed, yet there is no valid profile
        // folder to write to, so the answer is still false.
        EXPECT_FALSE(doc.writeBack());
        if (row.damaged) {
            std::ifstream in(file(row.profile));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<plist><dict><key>port");
        }
    }
    EXPECT_FALSE(platform::fileExists(world.documents() / "Apps" / kBoxeePadFile));
    EXPECT_TRUE(reporter->log.empty());
}

TEST_F(BoxeePadDocumentTest, OlderButtonRowAndMacVariants) {
    std::filesystem::create_directories(file("Old").parent_path());
    std::ofstream(file("Old")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>modes</key><dict><key>nav</key><dict>
<key>1f_tap</key><string>[RETURN]</string><key>1f_tap_mac</key><string></string>
<key>2f_tap</key><string>[ESC]</string><key>2f_tap_mac</key><string>[BACKSPACE]</string>
<key>button_1</key><dict><key>text</key><string>A</string><key>action</key><string>[a]</string></dict>
<key>button_3</key><dict><key>text</key><string>C</string><key>action</key><string>[c]</string></dict>
</dict></dict></dict></plist>)";
    // The file has numbered button records in place of a "buttons" array, and its only mode is
    // nav.
    BoxeePadDocument doc(folder(), "Old", false);
    // button_1 is read, button_2 is absent, so button_3 is not reached and one button remains.
    EXPECT_EQ(doc.buttons(0).size(), 1u) << "the row stops at the first missing button";
    EXPECT_EQ(doc.listedButtons("nav"), nullptr) << "the settings list only a \"buttons\" row";
    EXPECT_EQ(doc.actionFor(0, "1f_tap", true), "[RETURN]") << "an empty Mac variant falls back";
    // A Mac variant with text wins over the plain action [ESC].
    EXPECT_EQ(doc.actionFor(0, "2f_tap", true), "[BACKSPACE]");
    EXPECT_EQ(doc.actionFor(2, "2f_tap", false), "[ESC]") << "a missing mode falls back to nav";
}

}  // namespace
}  // namespace zr
