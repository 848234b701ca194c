// The Skyfold screen, reached over the settings screen and driven as the user drives it: typed
// folder names, left by Return or otherwise, the link row, the strip the sync engine's
// notifications bring up, against the stand-in of the cloud service on loopback over TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CloudScreensFixture.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/PropertyList.h"
#include "common/RenderFolder.h"
#include "common/RunawayBound.h"
#include "common/TableRows.h"
#include "platform/NotificationCenter.h"
#include "screens/TextFieldCell.h"
#include "ui/UIApplication.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using platform::Value;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SkyfoldSettingsTest : public CloudScreensTest {
protected:
    /// Links the shared session to a fresh account of the stand-in, as a finished sign-in does.
    SkyfoldAccount linkNewAccount(const std::string& name) {
        const auto account = peer_->tokenFor(newAccount(name));
        session->updateAccessTokenAccessTokenSecret(account.token, account.secret);
        return account;
    }
    static std::shared_ptr<ui::UITextField> folderField(SkyfoldSettingsViewController& screen) {
        screen.tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(screen.tableView()->cellForRowAtIndexPath({0, 0}));
        return cell ? cell->textField() : nullptr;
    }
    static void post(const std::string& name, Value userInfo) {
        platform::NotificationCenter::defaultCenter().postNotificationName(name, {}, std::move(userInfo));
    }
    /// Waits until the engine's chain of steps ended.
    bool engineSettled() {
        return waitFor([] {
            auto engine = SkyfoldManager::defaultManager();
            return engine->syncState() == SkyfoldManager::kSyncStateIdle &&
                   engine->backgroundTask() == ui::kUIBackgroundTaskInvalid;
        });
    }
    /// A finger on the folder field, what it holds selected and deleted, `typed` typed; the field
    /// stays in its edit.
    std::shared_ptr<ui::UITextField> typeFolder(const std::string& typed) {
        auto found = ui::findControlByCaption<ui::UITextField>(*world.window, "Folder", "field");
        EXPECT_TRUE(found) << found.error;
        if (!found) return nullptr;
        auto field = *found;
        const ui::CGRect onScreen = field->convertRectToView(field->bounds(), nullptr);
        ui::tapAtPoint(*world.window,
                       {onScreen.origin.x + onScreen.size.width / 2, onScreen.origin.y + onScreen.size.height / 2});
        EXPECT_TRUE(field->isFirstResponder());
        field->setSelectedRange({0, field->textLength()});
        world.window->deliverKey({ui::UIHostKey::Backspace, 0});
        if (!typed.empty()) world.window->deliverText(typed);
        EXPECT_EQ(field->text(), typed);
        return field;
    }
    void tapBack() {
        tap("Back");
        world.advance(0.5);  // the screen has slid away
        EXPECT_FALSE(visibleAs<SkyfoldSettingsViewController>());
    }
};

TEST_F(SkyfoldSettingsTest, RowsFollowTheLinkAndTheEngineFolder) {
    auto screen = showSkyfold();
    ASSERT_TRUE(screen);
    EXPECT_EQ(ui::navigationTitle(*world.window), "Skyfold");
    EXPECT_EQ(rowTexts(*screen->tableView(), 0), std::vector<std::string>{"Folder | /ZorvoRemote"});
    EXPECT_EQ(rowTexts(*screen->tableView(), 1), std::vector<std::string>{"Link to Skyfold Account"});
    EXPECT_EQ(screen->tableView()->footerTitleForSection(1),
              "Skyfold is a service for syncing files.\nwww.skyfold.com");
    auto field = folderField(*screen);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholder(), "Where to sync?");
    EXPECT_EQ(field->returnKeyType(), ui::UIReturnKeyType::Done);
    EXPECT_EQ(field->keyboardAppearance(), ui::UIKeyboardAppearance::Alert);

    // The link row follows the session each time the screen shows.
    linkNewAccount("rows");
    world.nav->popViewControllerAnimated(false);
    world.nav->pushViewControllerAnimated(screen, false);
    EXPECT_EQ(rowTexts(*screen->tableView(), 1), std::vector<std::string>{"Unlink from Skyfold Account"});
}

TEST_F(SkyfoldSettingsTest, FolderFieldMovesTheCloudFolderOnlyToASafeNewName) {
    const auto account = linkNewAccount("folder");
    fs::create_directories(account.dir / "ZorvoRemote");
    auto screen = showSkyfold();
    ASSERT_TRUE(screen);
    const struct Row {
        const char* typed;
        const char* shown;         // the field after Return
        bool moves;                // a move went to the service
        const char* engineFolder;  // the engine's folder once the service answered
    } rows[] = {
        {"Profiles", "/Profiles", true, "/Profiles"},
        {"/Profiles", "/Profiles", false, "/Profiles"},
        {"", "/Profiles", false, "/Profiles"},
        {"/", "/Profiles", false, "/Profiles"},
        {"/Profiles/../..", "/Profiles", false, "/Profiles"},
        {"/Work/Profiles", "/Work/Profiles", true, "/Work/Profiles"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\"");
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        auto field = folderField(*screen);
        ASSERT_TRUE(field);
        field->becomeFirstResponder();
        field->replaceRangeWithText({0, field->textLength()}, row.typed);
        pressReturn(field);
        EXPECT_EQ(field->text(), row.shown);
        EXPECT_FALSE(field->isFirstResponder());
        if (row.moves) {
            ASSERT_TRUE(waitFor([&] { return SkyfoldManager::defaultManager()->cloudBasePath() == row.engineFolder; }));
            EXPECT_EQ(requestsTo("/0/fileops/move"), 1);
            EXPECT_EQ(screen->popUpText(), std::string("Moved ") + (row.engineFolder == std::string("/Profiles")
                                                                        ? "/ZorvoRemote to /Profiles."
                                                                        : "/Profiles to /Work/Profiles."));
        } else {
            platform::RunLoop::main().runUntil([] { return false; }, 0.2);
            EXPECT_EQ(requestsTo("/0/fileops/move"), 0);
        }
        EXPECT_EQ(SkyfoldManager::defaultManager()->cloudBasePath(), row.engineFolder);
    }
    EXPECT_TRUE(fs::is_directory(account.dir / "Work" / "Profiles"));
    EXPECT_TRUE(delegateAlerts().empty());
}

// A person types a folder name and leaves the field however suits them: Return, Back, the
// application sent away and back before Back, a quit. Each way takes the name with the check
// Return makes, and once: an unchanged or refused name moves nothing and is not said to be wrong
// (Return says nothing of it either); Return followed by Back moves once.
TEST_F(SkyfoldSettingsTest, TheFolderTypedIsTakenHoweverItsEditEnds) {
    enum class Leave { Return, Back, ReturnThenBack, AwayThenBack, Quit };
    const char* const leaveNames[] = {"Return", "Back", "Return, then Back", "background and back, then Back",
                                      "a quit"};
    const struct Row {
        const char* typed;
        Leave leave;
        const char* folder;  // the engine's folder once the service answered
        bool moves;          // one move went to the service
    } rows[] = {
        {"Profiles", Leave::Back, "/Profiles", true},
        {"/Profiles", Leave::Back, "/Profiles", false},
        {"/Profiles/..", Leave::Back, "/Profiles", false},
        {"", Leave::Back, "/Profiles", false},
        {"Work", Leave::ReturnThenBack, "/Work", true},
        {"/Home/Profiles/", Leave::AwayThenBack, "/Home/Profiles", true},
        {"Desk", Leave::Return, "/Desk", true},
        {"Last", Leave::Quit, "/Last", true},
    };
    const auto account = linkNewAccount("leave");
    fs::create_directories(account.dir / "ZorvoRemote");
    auto& app = ui::UIApplication::sharedApplication();
    auto engine = SkyfoldManager::defaultManager();
    const auto quietWhile = [] { platform::RunLoop::main().runUntil([] { return false; }, 0.2); };
    std::shared_ptr<SkyfoldSettingsViewController> screen;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\", left by " + leaveNames[static_cast<int>(row.leave)]);
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        if (!screen || visible() != screen) screen = showSkyfold();
        ASSERT_TRUE(screen);
        const std::string before = engine->cloudBasePath();

        ASSERT_EQ(folderField(*screen)->text(), before) << "the screen names the folder in use, also when shown again";
        auto field = typeFolder(row.typed);
        ASSERT_TRUE(field);

        switch (row.leave) {
            case Leave::Return:
                world.window->deliverKey({ui::UIHostKey::Return, 0});
                world.drain();
                break;
            case Leave::Back: tapBack(); break;
            case Leave::ReturnThenBack:
                world.window->deliverKey({ui::UIHostKey::Return, 0});
                world.drain();
                ASSERT_TRUE(waitFor([&] { return engine->cloudBasePath() == row.folder; }));
                tapBack();
                break;
            case Leave::AwayThenBack:
                app.simulateEnterBackground();
                world.drain();
                app.simulateEnterForeground();
                world.drain();
                // Back from the background, the name is still there to finish.
                EXPECT_TRUE(field->isFirstResponder());
                EXPECT_EQ(field->text(), row.typed);
                tapBack();
                break;
            case Leave::Quit:
                app.simulateEnterBackground();
                app.simulateTerminate();
                world.drain();
                break;
        }
        EXPECT_FALSE(field->isFirstResponder());
        if (row.moves) {
            ASSERT_TRUE(waitFor([&] { return engine->cloudBasePath() == row.folder; }));
            EXPECT_TRUE(fs::is_directory(account.dir / fs::path(row.folder).relative_path()));
        }
        quietWhile();  // a second move, or one that must not come, would have reached the service
        EXPECT_EQ(requestsTo("/0/fileops/move"), row.moves ? 1 : 0);
        EXPECT_EQ(engine->cloudBasePath(), row.folder);
        EXPECT_TRUE(delegateAlerts().empty());
        EXPECT_EQ(topAlert(), "");
        if (row.leave == Leave::Return) EXPECT_EQ(field->text(), row.folder);
    }
}

// The application ends while the cloud's answer to a folder move is on its way: the person quits
// with the name still being typed, or leaves by Back and sends the application away at once (the
// background, a memory warning), and the system ends it before the answer. The stand-in holds
// its answer back until then. The next launch settles the move before anything else: the profiles
// are where the cloud holds them, a move that did not happen is made, one the cloud refuses is
// said; and an edit and a pull after it lose no profile, here or in the cloud.
struct LostAnswerRow {
    const char* name;
    const char* typed;
    enum class Leave { Quit, BackThenBackground, BackThenMemoryWarning, ReturnThenBackground } leave;
    enum class Cloud { Moves, Fails, FolderExists } cloud;
    const char* folder;  // the folder in use after the next launch
    const char* alert;   // what the next launch says ("" nothing)
};

void PrintTo(const LostAnswerRow& row, std::ostream* os) { *os << row.name; }

class SkyfoldLostAnswerTest : public SkyfoldSettingsTest, public ::testing::WithParamInterface<LostAnswerRow> {};

const char* const kFiveProfiles[] = {"Games", "Media Center", "Media Player", "Presentation", "Web Browser"};

TEST_P(SkyfoldLostAnswerTest, TheNextLaunchSettlesTheMoveAndLosesNoProfile) {
    using Row = LostAnswerRow;
    const Row& row = GetParam();
    const auto account = linkNewAccount(row.name);
    for (const char* profile : kFiveProfiles)
        ASSERT_TRUE(platform::createDirectory(world.documents() / "Apps" / profile).ok() &&
                    platform::writePropertyListFile(Value::dictionary({{"appname", profile}}),
                                                    world.documents() / "Apps" / profile / "trackpad.plist")
                        .ok());
    SkyfoldManager::defaultManager()->performInitialUpload();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(fs::exists(account.dir / "ZorvoRemote" / "Web Browser" / "trackpad.plist"));
    if (row.cloud == Row::Cloud::FolderExists) {
        fs::create_directories(account.dir / "Taken");
        std::ofstream(account.dir / "Taken" / "notes.txt") << "someone else's";
    }
    // The cloud does (or refuses) the move, and its answer waits.
    Value hold = Value::dictionary({{"prefix", "/0/fileops/move"}, {"paced", 1}, {"count", 1}});
    if (row.cloud == Row::Cloud::Fails)
        hold = Value::dictionary({{"prefix", "/0/fileops/move"}, {"status", 503}, {"paced", 1}, {"count", 1}});
    ASSERT_TRUE(peer_->inject(hold));

    auto& app = ui::UIApplication::sharedApplication();
    auto screen = showSkyfold();
    ASSERT_TRUE(screen);
    auto field = typeFolder(row.typed);
    ASSERT_TRUE(field);
    switch (row.leave) {
        case Row::Leave::Quit:
            app.simulateEnterBackground();
            app.simulateTerminate();
            break;
        case Row::Leave::BackThenBackground:
            tapBack();
            app.simulateEnterBackground();
            break;
        case Row::Leave::BackThenMemoryWarning:
            tapBack();
            app.simulateMemoryWarning();
            break;
        case Row::Leave::ReturnThenBackground:
            world.window->deliverKey({ui::UIHostKey::Return, 0});
            app.simulateEnterBackground();
            break;
    }
    world.drain();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/0/fileops/move") == 1; }));

    // The delegate saves the engine, as it does at each of these; then the system ends the
    // application before the answer comes: nothing of this run is left but its files.
    {
        std::weak_ptr<SkyfoldManager> engine = SkyfoldManager::defaultManager();
        const auto task = engine.lock()->backgroundTask();
        SkyfoldManager::saveShared();
        if (task != ui::kUIBackgroundTaskInvalid) app.endBackgroundTask(task);
        world.drain();
        ASSERT_TRUE(engine.expired()) << "the engine of the run that ended lives on";
    }
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));  // the held answer goes nowhere

    // The next launch, an edit of a profile (Presentation, Done), a pull on the profile list.
    world.services->log.clear();
    SkyfoldManager::installAtLaunch();
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(SkyfoldManager::defaultManager()->cloudBasePath(), row.folder);
    TrackpadConfig presentation = ProfileFolder::current().trackpadConfig("Presentation");
    presentation.appname = "Impress Deluxe";
    ASSERT_TRUE(ProfileFolder::current().saveTrackpadConfig("Presentation", presentation).ok());
    SkyfoldManager::defaultManager()->sync();
    ASSERT_TRUE(engineSettled());
    setLocalChangeReporter({});

    const fs::path cloud = account.dir / fs::path(row.folder).relative_path();
    for (const char* profile : kFiveProfiles) {
        SCOPED_TRACE(profile);
        EXPECT_TRUE(fs::exists(world.documents() / "Apps" / profile / "trackpad.plist")) << "on the phone";
        EXPECT_TRUE(fs::exists(cloud / profile / "trackpad.plist")) << "in the cloud's " << row.folder;
    }
    EXPECT_NE(readFile(cloud / "Presentation" / "trackpad.plist").find("Impress Deluxe"), std::string::npos);
    if (std::string(row.folder) != "/ZorvoRemote")
        EXPECT_FALSE(fs::exists(account.dir / "ZorvoRemote")) << "the profiles are in one folder";
    if (row.cloud == Row::Cloud::FolderExists) {
        EXPECT_EQ(readFile(account.dir / "Taken" / "notes.txt"), "someone else's");
        EXPECT_FALSE(fs::exists(account.dir / "Taken" / "Presentation"));
    }
    const auto alerts = delegateAlerts();
    if (*row.alert) {
        ASSERT_EQ(alerts.size(), 1u) << ::testing::PrintToString(alerts);
        EXPECT_EQ(alerts[0], row.alert);
    } else {
        EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
    }
    // The Skyfold screen names the folder in use.
    if (visibleAs<SkyfoldSettingsViewController>()) world.nav->popViewControllerAnimated(false);
    screen = showSkyfold();
    ASSERT_TRUE(screen);
    EXPECT_EQ(folderField(*screen)->text(), row.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, SkyfoldLostAnswerTest,
    ::testing::Values(
        LostAnswerRow{"QuitWhileTyping", "Quit Folder", LostAnswerRow::Leave::Quit, LostAnswerRow::Cloud::Moves,
                      "/Quit Folder", ""},
        LostAnswerRow{"BackThenBackground", "Quick Bg", LostAnswerRow::Leave::BackThenBackground,
                      LostAnswerRow::Cloud::Moves, "/Quick Bg", ""},
        LostAnswerRow{"BackThenMemoryWarning", "Warned", LostAnswerRow::Leave::BackThenMemoryWarning,
                      LostAnswerRow::Cloud::Moves, "/Warned", ""},
        LostAnswerRow{"ReturnThenBackground", "/Returned/", LostAnswerRow::Leave::ReturnThenBackground,
                      LostAnswerRow::Cloud::Moves, "/Returned", ""},
        LostAnswerRow{"NotMadeIsMadeAgain", "Not Moved", LostAnswerRow::Leave::Quit, LostAnswerRow::Cloud::Fails,
                      "/Not Moved", ""},
        LostAnswerRow{"RefusedIsSaid", "Taken", LostAnswerRow::Leave::BackThenBackground,
                      LostAnswerRow::Cloud::FolderExists, "/ZorvoRemote",
                      "Skyfold Error|The Skyfold folder could not be moved to \"/Taken\". Skyfold says: \"A file or "
                      "folder already exists at that path.\" (error 403). The profiles stay in \"/ZorvoRemote\"."}),
    [](const ::testing::TestParamInfo<LostAnswerRow>& info) { return std::string(info.param.name); });

// A move the cloud fails or refuses is said, with the service's reason, however the field was left;
// the field, and the screen shown again, name the folder in use.
TEST_F(SkyfoldSettingsTest, AMoveThatFailsIsSaidAndTheFolderInUseShows) {
    const auto account = linkNewAccount("failing");
    fs::create_directories(account.dir / "ZorvoRemote");
    fs::create_directories(account.dir / "Taken");
    const struct Row {
        const char* typed;
        int status;  // injected on the move (0: the service's own answer)
        bool back;   // left by Back, else Return
        const char* alert;
    } rows[] = {
        {"Failing One", 503, false,
         "Skyfold Error|The Skyfold folder could not be moved to \"/Failing One\". Skyfold says: \"injected 503\" "
         "(error 503). The profiles stay in \"/ZorvoRemote\"."},
        {"Failing Two", 503, true,
         "Skyfold Error|The Skyfold folder could not be moved to \"/Failing Two\". Skyfold says: \"injected 503\" "
         "(error 503). The profiles stay in \"/ZorvoRemote\"."},
        {"Taken", 0, false,
         "Skyfold Error|The Skyfold folder could not be moved to \"/Taken\". Skyfold says: \"A file or folder "
         "already exists at that path.\" (error 403). The profiles stay in \"/ZorvoRemote\"."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        world.services->log.clear();
        if (row.status)
            ASSERT_TRUE(peer_->inject(Value::dictionary({{"prefix", "/0/fileops/move"}, {"status", row.status}})));
        auto screen = visibleAs<SkyfoldSettingsViewController>();
        if (!screen) screen = showSkyfold();
        ASSERT_TRUE(screen);
        auto field = typeFolder(row.typed);
        ASSERT_TRUE(field);
        if (row.back)
            tapBack();
        else
            world.window->deliverKey({ui::UIHostKey::Return, 0});
        world.drain();
        ASSERT_TRUE(waitFor([&] { return !delegateAlerts().empty(); }));
        EXPECT_TRUE(engineSettled());
        EXPECT_EQ(delegateAlerts(), std::vector<std::string>{row.alert});
        EXPECT_EQ(SkyfoldManager::defaultManager()->cloudBasePath(), "/ZorvoRemote");
        if (!row.back) EXPECT_EQ(field->text(), "/ZorvoRemote") << "after Return";
        if (row.back) screen = showSkyfold();
        EXPECT_EQ(folderField(*screen)->text(), "/ZorvoRemote") << "the screen shown again";
        peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    }
    EXPECT_TRUE(fs::is_directory(account.dir / "ZorvoRemote"));
    EXPECT_FALSE(fs::exists(account.dir / "Failing One"));
}

TEST_F(SkyfoldSettingsTest, StripShowsEachNotificationAndHidesFiveSecondsAfterTheLast) {
    auto screen = showSkyfold();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->popUpView());
    const struct Row {
        const char* name;
        Value userInfo;
        const char* text;
    } rows[] = {
        {"SkyfoldMetadataUpdated", Value::dictionary({{"path", "/ZorvoRemote/Keynote"}}), "Scanning: Keynote"},
        {"SkyfoldFileDownloading",
         Value::dictionary({{"path", "/Web Browser/film.plist"}, {"bytes", 8493465}, {"total", 67108864}}),
         "Downloading: film.plist, 12% (8.1 MB of 64.0 MB)"},
        {"SkyfoldFileDownloaded", Value::dictionary({{"filesRemaining", 2}}), "Downloading: 2 files remaining."},
        {"SkyfoldFileDownloaded", Value::dictionary({{"filesRemaining", -1}}), "Downloading: Finished!"},
        {"SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 4}}), "Uploading: 4 files remaining."},
        {"SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 0}}), "Uploading: Finished!"},
        {"SkyfoldFolderMoved", Value::dictionary({{"oldPath", "/A"}, {"newPath", "/B"}}), "Moved /A to /B."},
    };
    // A burst, one message every 2 s: the strip shows the latest and stays.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        post(row.name, row.userInfo);
        ASSERT_TRUE(screen->popUpView());
        EXPECT_EQ(screen->popUpText(), row.text);
        EXPECT_TRUE(ui::containsVisibleText(*world.window, row.text));
        if (std::string(row.name) == "SkyfoldFileDownloading") {
            world.advance(0.5);  // the strip has slid up
            const auto path = renderFolder("zr-skyfold-renders") / "skyfold-strip-downloading.png";
            ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, path.string(), 2.0).ok()) << path;
            world.advance(1.5);
            continue;
        }
        world.advance(2);
    }
    // 2 s after the last message it is up at its place at the bottom of the screen.
    const ui::CGRect bounds = screen->view()->bounds();
    EXPECT_EQ(screen->popUpView()->frame(),
              ui::CGRectMake(10, bounds.origin.y + bounds.size.height - 30, bounds.size.width - 20, 40));
    world.advance(2.9);
    EXPECT_TRUE(screen->popUpView()) << "4.9 s after the last message";
    world.advance(0.1);
    world.advance(0.3);
    EXPECT_FALSE(screen->popUpView()) << "5 s after the last message it slid away";
    EXPECT_TRUE(screen->view()->subviews().end() ==
                std::find_if(screen->view()->subviews().begin(), screen->view()->subviews().end(), [](const auto& v) {
                    return v->tag() == 0 && v->backgroundColor() && v->layer().cornerRadius == 3;
                }));

    // A message while the strip slides away brings it back for 5 s.
    post("SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 1}}));
    world.advance(5.0);
    post("SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 0}}));
    world.advance(0.15);
    post("SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 3}}));
    world.advance(1);
    ASSERT_TRUE(screen->popUpView());
    EXPECT_EQ(screen->popUpText(), "Uploading: 3 files remaining.");
}

TEST_F(SkyfoldSettingsTest, FirstSyncIsDecidedByTheCloudFolder) {
    const struct Row {
        const char* name;
        std::function<void(const SkyfoldAccount&)> prepare;
        const char* strip;  // the strip once the reply came ("" hidden)
        const char* alert;  // the delegate's alert ("" none)
        bool startsSync;
    } rows[] = {
        {"folder", [](const SkyfoldAccount& a) { fs::create_directories(a.dir / "ZorvoRemote"); },
         "Downloading from Skyfold...", "", true},
        {"deleted folder",
         [](const SkyfoldAccount&) {
             peer_->inject(Value::dictionary(
                 {{"prefix", "/0/metadata/skyfold/ZorvoRemote"},
                  {"status", 200},
                  {"body", Value::dictionary({{"path", "/ZorvoRemote"}, {"is_dir", true}, {"is_deleted", true}})}}));
         },
         "Uploading to Skyfold...", "", true},
        {"file", [](const SkyfoldAccount& a) { std::ofstream(a.dir / "ZorvoRemote") << "not a folder"; },
         "Scanning Skyfold...", "", false},
        {"404", [](const SkyfoldAccount&) {}, "Uploading to Skyfold...", "", true},
        {"500",
         [](const SkyfoldAccount&) {
             peer_->inject(Value::dictionary({{"prefix", "/0/metadata"}, {"status", 500}}));
         },
         "", "Skyfold Error|Skyfold had a problem on its side (error 500).\n\n", false},
        {"connection refused",
         [](const SkyfoldAccount&) {
             platform::UserDefaults::standardUserDefaults()->setObjectForKey(Value("127.0.0.1:1"), kCloudAPIHostKey);
         },
         "", "Skyfold Error|", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peer_->command(Value::dictionary({{"cmd", "reset"}}));
        pointAtPeer();
        world.services->log.clear();
        const auto account = linkNewAccount(row.name);
        row.prepare(account);
        auto screen = showSkyfold();
        ASSERT_TRUE(screen);
        auto login = std::make_shared<CloudLoginController>();
        screen->loginControllerDidLogin(*login);
        EXPECT_EQ(screen->popUpText(), "Scanning Skyfold...");
        // The reply is parsed on a worker thread; a row whose reply changes nothing waits a while.
        const bool changes = std::string(row.strip) != "Scanning Skyfold...";
        std::string firstChange;
        const bool answered = waitFor(
            [&] {
                firstChange = screen->popUpText();
                return firstChange != "Scanning Skyfold..." || !delegateAlerts().empty();
            },
            changes ? 20 : 1);
        EXPECT_EQ(answered, changes);
        world.advance(0.3);  // a strip that goes slides away
        if (row.startsSync) {
            // The sync the reply started runs in real time and may already have ended.
            EXPECT_EQ(firstChange, row.strip);
            const std::string what = std::string(row.strip).substr(0, std::string(row.strip).find(' '));
            EXPECT_THAT(screen->popUpText(), ::testing::AnyOf(row.strip, what + ": Finished!"));
        } else {
            EXPECT_EQ(screen->popUpText(), row.strip);
        }
        const auto alerts = delegateAlerts();
        if (*row.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].rfind(row.alert, 0), 0u) << alerts[0];
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        // A first sync makes requests of its own after the screen's one metadata read.
        EXPECT_TRUE(engineSettled());
        EXPECT_EQ(requestPaths().size() > 1, row.startsSync) << requestPaths().size();
        world.nav->popViewControllerAnimated(false);
        SkyfoldManager::saveShared();
        std::error_code ec;
        fs::remove(SkyfoldManager::stateFilePath(), ec);
    }
}

// Linking through the screens with typed text: a fresh account (no cloud folder) gets this
// home's profiles, the strip counting down; a second home linked to the same account then gets
// them from the cloud.
TEST_F(SkyfoldSettingsTest, LinkingUploadsTheProfilesAndASecondHomeDownloadsThem) {
    const std::string email = newAccount("link");
    writeFile("Keynote/trackpad.plist", "<plist>keynote</plist>");
    writeFile("Keynote/icon.png", "png");
    writeFile("Media/trackpad.plist", "<plist>media</plist>");
    const auto linkThroughTheScreens = [&](const char* finished) {
        auto screen = showSkyfold();
        tap("Link to Skyfold Account");
        auto login = visibleAs<CloudLoginController>();
        EXPECT_TRUE(login);
        if (!login) return std::vector<std::string>{};
        login->tableView()->layoutIfNeeded();
        tap("you@example.com");
        login->emailField()->typeText(email);
        pressReturn(login->emailField());
        EXPECT_TRUE(login->passwordField()->isFirstResponder());
        login->passwordField()->typeText(kPassword);
        world.drain();  // Link is enabled on the next pass
        tap("Link");
        std::vector<std::string> strip;
        EXPECT_TRUE(waitFor([&] {
            const std::string text = screen->popUpText();
            if (!text.empty() && (strip.empty() || strip.back() != text)) strip.push_back(text);
            return text == finished;
        })) << ::testing::PrintToString(strip);
        EXPECT_EQ(visible(), screen);
        EXPECT_EQ(rowTexts(*screen->tableView(), 1), std::vector<std::string>{"Unlink from Skyfold Account"});
        return strip;
    };

    const auto uploaded = linkThroughTheScreens("Uploading: Finished!");
    EXPECT_EQ(uploaded, (std::vector<std::string>{"Scanning Skyfold...", "Uploading to Skyfold...",
                                                  "Uploading: 5 files remaining.", "Uploading: 4 files remaining.",
                                                  "Uploading: 3 files remaining.", "Uploading: 2 files remaining.",
                                                  "Uploading: 1 files remaining.", "Uploading: Finished!"}));
    const fs::path cloud = peer_->tokenFor(email).dir / "ZorvoRemote";
    EXPECT_EQ(readFile(cloud / "Keynote" / "trackpad.plist"), "<plist>keynote</plist>");
    EXPECT_EQ(readFile(cloud / "Media" / "trackpad.plist"), "<plist>media</plist>");
    EXPECT_TRUE(engineSettled());

    // A second home: its own defaults, secure store and sync state, not linked.
    world.closeScreens();
    SkyfoldManager::saveShared();
    platform::AppHome second(world.folder.path() / "second");
    ASSERT_TRUE(second.create().ok());
    platform::AppHome::setCurrent(second);
    world.restart();
    platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(second.library() / "Keychains"));
    pointAtPeer();
    session = CloudSession::initWithConsumerKeyConsumerSecret(SkyfoldPeer::kConsumerKey, SkyfoldPeer::kConsumerSecret);
    ASSERT_FALSE(session->isLinked());
    CloudSession::setSharedSession(session);
    world.showRoot(ui::UIViewController::create())->topViewController()->setTitle("Settings");

    const auto downloaded = linkThroughTheScreens("Downloading: Finished!");
    EXPECT_EQ(downloaded.front(), "Scanning Skyfold...");
    EXPECT_NE(std::find(downloaded.begin(), downloaded.end(), "Downloading from Skyfold..."), downloaded.end());
    EXPECT_EQ(readFile(second.documents() / "Apps" / "Keynote" / "trackpad.plist"), "<plist>keynote</plist>");
    EXPECT_EQ(readFile(second.documents() / "Apps" / "Keynote" / "icon.png"), "png");
    EXPECT_EQ(readFile(second.documents() / "Apps" / "Media" / "trackpad.plist"), "<plist>media</plist>");
    EXPECT_TRUE(engineSettled());
    world.closeScreens();
    SkyfoldManager::saveShared();
    platform::AppHome::setCurrent(world.home);
}

// A first sync that could not start (the service answered the folder's question with an error)
// is not lost: the account stays linked, the message says the next sync runs it, and the next
// sync - a pull on the profile list, or the next launch - decides and runs it as the link would.
TEST_F(SkyfoldSettingsTest, AFailedFirstSyncRunsAtTheNextSync) {
    const struct Row {
        const char* name;
        bool folderInCloud;
        bool nextLaunch;  // else a pull
    } rows[] = {
        {"no cloud folder, then a pull: the profiles go up", false, false},
        {"a cloud folder, then the next launch: the profiles come down", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peer_->command(Value::dictionary({{"cmd", "reset"}}));
        pointAtPeer();
        world.services->log.clear();
        std::error_code ec;
        fs::remove_all(world.documents() / "Apps", ec);
        writeFile("Keynote/trackpad.plist", "<plist>keynote</plist>");
        const auto account = linkNewAccount(row.name);
        const fs::path cloud = account.dir / "ZorvoRemote";
        if (row.folderInCloud) {
            fs::create_directories(cloud / "Media");
            std::ofstream(cloud / "Media" / "trackpad.plist") << "<plist>media</plist>";
        }
        peer_->inject(Value::dictionary({{"prefix", "/0/metadata"}, {"status", 500}, {"count", 1}}));
        auto screen = showSkyfold();
        ASSERT_TRUE(screen);
        auto login = std::make_shared<CloudLoginController>();
        screen->loginControllerDidLogin(*login);
        ASSERT_TRUE(waitFor([&] { return !delegateAlerts().empty(); }, kRunawaySeconds));
        const auto alerts = delegateAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].rfind("Skyfold Error|", 0), 0u) << alerts[0];
        EXPECT_NE(alerts[0].find("The first sync will run at the next sync"), std::string::npos) << alerts[0];
        EXPECT_TRUE(session->isLinked()) << "the account stays linked";
        EXPECT_EQ(rowTexts(*screen->tableView(), 1), std::vector<std::string>{"Unlink from Skyfold Account"});
        EXPECT_TRUE(engineSettled());
        EXPECT_FALSE(fs::exists(cloud / "Keynote")) << "nothing went up yet";

        world.nav->popViewControllerAnimated(false);
        if (row.nextLaunch) {
            SkyfoldManager::saveShared();
            SkyfoldManager::defaultManager()->resume();
        } else {
            SkyfoldManager::defaultManager()->sync();
        }
        EXPECT_TRUE(engineSettled());
        if (row.folderInCloud) {
            // A first link to a cloud folder: its profiles come down, and this home's go up.
            EXPECT_EQ(readFile(world.documents() / "Apps" / "Media" / "trackpad.plist"), "<plist>media</plist>");
            EXPECT_TRUE(waitFor([&] { return fs::exists(cloud / "Keynote" / "trackpad.plist"); }));
        } else {
            EXPECT_EQ(readFile(cloud / "Keynote" / "trackpad.plist"), "<plist>keynote</plist>");
        }
        EXPECT_TRUE(fs::exists(world.documents() / "Apps" / "Keynote" / "trackpad.plist"));
        // Once run, it is not run again.
        world.services->log.clear();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        SkyfoldManager::saveShared();
        SkyfoldManager::defaultManager()->resume();
        EXPECT_TRUE(engineSettled());
        EXPECT_TRUE(requestPaths().empty()) << ::testing::PrintToString(requestPaths());
        SkyfoldManager::saveShared();
        fs::remove(SkyfoldManager::stateFilePath(), ec);
    }
}

TEST_F(SkyfoldSettingsTest, UnlinkForgetsTheAccountAndTheSyncState) {
    linkNewAccount("unlink");
    auto engine = SkyfoldManager::defaultManager();
    writeFile("Keynote/trackpad.plist", "<plist/>");
    engine->localFileModifiedPush((world.documents() / "Apps" / "Keynote" / "trackpad.plist").string(), false);
    engine->setLastSyncTime(platform::Date{1000});
    ASSERT_FALSE(engine->localToCloudChanges().empty());
    auto screen = showSkyfold();
    ASSERT_TRUE(screen);
    post("SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 3}}));
    ASSERT_TRUE(screen->popUpView());

    tap("Unlink from Skyfold Account");
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(CloudSession::initWithConsumerKeyConsumerSecret(SkyfoldPeer::kConsumerKey, SkyfoldPeer::kConsumerSecret)
                    ->savedCredentials()
                    .isNull())
        << "the next launch is unlinked too";
    EXPECT_TRUE(engine->localToCloudChanges().empty());
    EXPECT_FALSE(engine->lastSyncTime());
    EXPECT_EQ(topAlert(), std::string("Skyfold Unlinked|Your Skyfold account has been unlinked on this device.\n\nTo "
                                      "completely disassociate ZorvoRemote with Skyfold, go to your account settings "
                                      "on the Skyfold website and remove the ZorvoRemote App."));
    EXPECT_EQ(screen->alertView(), ui::UIAlertPanel::topAlertView());
    world.advance(0.3);
    EXPECT_FALSE(screen->popUpView()) << "the strip went at once, not 5 s after its message";
    EXPECT_EQ(rowTexts(*screen->tableView(), 1), std::vector<std::string>{"Link to Skyfold Account"});

    // Going to the background closes the alert.
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    world.drain();
    EXPECT_EQ(topAlert(), "");
    EXPECT_FALSE(screen->alertView());
    ui::UIApplication::sharedApplication().simulateEnterForeground();
}

}  // namespace
}  // namespace zr::testing
