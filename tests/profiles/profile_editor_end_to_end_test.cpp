// The profile editor end to end, as a person uses it: on the trackpad screen connected to
// TigerVNC Xvnc on loopback, with the real sync engine linked to the cloud service's stand-in
// (skyfold_server.py), the profile list's "Modify" opens the default "Presentation" profile; in
// the editor a control pad tab is added with the real pad editor (its icon from the icon
// picker), a button of the new pad is given a command in the preview with the real button
// editor, and "Done" sends the files to the cloud. A second visit renames the profile, which
// moves its folder at the service. Back on the trackpad screen the new tab opens the pad, whose
// button types its command on the X display.
#include <fstream>
#include <sstream>

#include "PadsTestSupport.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "common/RunawayBound.h"
#include "common/SkyfoldPeer.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/AppProfilesViewController.h"
#include "profiles/ControlButtonDetailViewController.h"
#include "profiles/ControlPadDetailViewController.h"
#include "profiles/IconPickerViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "remote/VncConnection.h"
#include "screens/TextFieldCell.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kKeyA = 0x61, kKeyB = 0x62;
constexpr const char* kCloudEmail = "eve@example.test";

class ProfileEditorEndToEndTest : public PadsScreenTest {
public:
    static void SetUpTestSuite() {
        peer = new SkyfoldPeer();
        ASSERT_TRUE(peer->running()) << "the stand-in service did not start";
        ASSERT_TRUE(peer->addAccount(kCloudEmail));
    }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

protected:
    ProfileEditorEndToEndTest() {
        registerProfilesLayouts();
        services->connectionOverride = vnc;
        advance(1.0);
        installDefaultProfiles();
        setSetting("Profile", platform::Value("Presentation"));
        // Linked to the stand-in, the home's profiles uploaded as a first link does.
        peer->useForLoading();
        peer->command(platform::Value::dictionary({{"cmd", "reset"}}));
        const auto account = peer->tokenFor(kCloudEmail);
        cloud = account.dir / "ZorvoRemote";
        CloudSession::setSharedSession(peer->signIn(account));
        setLocalChangeReporter(SkyfoldManager::sharedChangeReporter());
        SkyfoldManager::saveShared();
        auto manager = SkyfoldManager::defaultManager();
        manager->reset();
        manager->performInitialUpload();
        EXPECT_TRUE(waitFor([] { return engineIdle(); })) << "the first upload did not end";
    }
    ~ProfileEditorEndToEndTest() override {
        vnc->disconnect();
        EXPECT_TRUE(waitFor([] { return engineIdle(); }));
        setLocalChangeReporter({});
        SkyfoldManager::saveShared();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
        std::error_code ec;
        fs::remove_all(cloud, ec);
    }

    static bool engineIdle() {
        auto manager = SkyfoldManager::defaultManager();
        return manager->syncState() == SkyfoldManager::kSyncStateIdle &&
               manager->backgroundTask() == ui::kUIBackgroundTaskInvalid;
    }
    /// Lets virtual time follow real time while the engine talks to the service.
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        for (double waited = 0; waited < seconds; waited += 0.02) {
            if (condition()) return true;
            platform::RunLoop::main().runUntil(condition, 0.02);
            advance(0.02);
        }
        return condition();
    }
    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void tap(const std::string& text) {
        ASSERT_EQ(ui::tapText(*window, text), "") << ui::describeVisibleTexts(*window);
        advance(0.6);
    }
    void tapSheet(const std::string& button) {
        ASSERT_EQ(ui::tapPanelButton(*window, button), "");
        advance(0.6);
    }
    /// Types over the text field of the row captioned `caption` of the visible table.
    void typeInto(const std::string& caption, const std::string& text) {
        // The keyboard of the field before goes first: it may cover the row.
        if (auto responder = window->firstResponder()) responder->resignFirstResponder();
        auto row = ui::findRow(*window, caption);
        ASSERT_TRUE(row) << row.error;
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(row->cell);
        ASSERT_TRUE(cell) << caption;
        auto field = cell->textField();
        field->becomeFirstResponder();
        field->setSelectedRange({0, field->textLength()});
        if (field->textLength() > 0) {
            ASSERT_TRUE(field->deleteBackward());
        }
        ASSERT_TRUE(field->typeText(text)) << caption;
    }
    std::shared_ptr<ui::UIViewController> top() { return ui::visibleViewController(*window); }
    /// The profile list's "Modify", then the profile's row: the editor.
    std::shared_ptr<AppProfileEditorViewController> modify(const std::string& profile) {
        // The list stays in its "Modify" mode (its "Done" leaves it) when the editor returns.
        if (ui::findText(*window, "Action")) {
            tap("Action");
            tapSheet("Modify");
        }
        tap(profile);
        return std::dynamic_pointer_cast<AppProfileEditorViewController>(top());
    }

    static inline SkyfoldPeer* peer = nullptr;
    fs::path cloud;
    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(ProfileEditorEndToEndTest, APadAddedInTheEditorTypesItsCommandOnTheDesktopAndReachesTheCloud) {
    ObservedDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, observer] = computer;
    vnc->connectToHostOnPort("127.0.0.1", desktop.port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    show();
    appearAgain();
    advance(1.0);

    // The trackpad screen's title opens the profile list; "Modify" the profile's editor.
    screen->raiseProfiles();
    advance(0.6);
    auto editor = modify("Presentation");
    ASSERT_TRUE(editor) << ui::describeVisibleTexts(*window);
    ASSERT_EQ(editor->tabBarActions().size(), 4u);

    // The advanced face adds a control pad tab with the pad editor, its icon from the picker.
    tap("Basic Editor");
    tap("Add Button");
    tapSheet("Control Pad Button");
    ASSERT_TRUE(std::dynamic_pointer_cast<ControlPadDetailViewController>(top())) << ui::describeVisibleTexts(*window);
    typeInto("Title", "Typing");
    typeInto("Rows", "1");
    typeInto("Columns", "2");
    tap("Icon");
    ASSERT_TRUE(std::dynamic_pointer_cast<IconPickerViewController>(top()));
    tap("keyboard.png");
    ASSERT_TRUE(std::dynamic_pointer_cast<ControlPadDetailViewController>(top()));
    tap("Back");
    ASSERT_EQ(top(), editor);
    ASSERT_EQ(editor->tabBarActions().size(), 5u);
    EXPECT_EQ(editor->tabBarActions()[4].action, "[CONTROLPAD:Typing]");
    EXPECT_EQ(editor->tabBarActions()[4].image, "keyboard.png");

    // In the preview the new tab shows its pad; a tap on a button opens the button editor.
    tap("Advanced Editor");
    tap("Typing");
    ASSERT_EQ(editor->controlPads().size(), 1u);
    auto first = buttonOf(*editor->controlPads()[0], 0);
    ASSERT_TRUE(first);
    services->connection->clear();
    ui::tapAtPoint(*window, first->convertPointToView(ui::CGPointMake(10, 10), nullptr));
    advance(0.6);
    ASSERT_TRUE(std::dynamic_pointer_cast<ControlButtonDetailViewController>(top()))
        << ui::describeVisibleTexts(*window);
    typeInto("Title", "Hello");
    typeInto("Command", "ab");
    tap("Back");
    ASSERT_EQ(top(), editor);
    EXPECT_TRUE(ui::findText(*window, "Hello")) << "the preview shows the new caption";
    tap("Done");
    EXPECT_TRUE(std::dynamic_pointer_cast<AppProfilesViewController>(top()));

    // The pad and the tab list went up to the service.
    ASSERT_TRUE(waitFor([&] {
        return engineIdle() && contentOf(cloud / "Presentation" / "Typing.plist").find("ab") != std::string::npos;
    })) << "the pad did not reach the cloud";
    EXPECT_NE(contentOf(cloud / "Presentation" / "trackpad.plist").find("[CONTROLPAD:Typing]"), std::string::npos);

    // A second visit renames the profile: its folder moves at the service.
    editor.reset();
    advance(0.6);
    editor = modify("Presentation");
    ASSERT_TRUE(editor);
    tap("Basic Editor");
    typeInto("Profile", "Slide Deck");
    ASSERT_TRUE(window->firstResponder());
    window->firstResponder()->resignFirstResponder();
    EXPECT_EQ(editor->currentProfile(), "Slide Deck");
    tap("Done");
    editor.reset();
    ASSERT_TRUE(waitFor([&] { return engineIdle() && fs::exists(cloud / "Slide Deck" / "Typing.plist"); }))
        << "the folder did not move at the service";
    EXPECT_FALSE(fs::exists(cloud / "Presentation"));
    EXPECT_EQ(setting("Profile").stringValue(), "Slide Deck");

    // The list's row goes back to the trackpad screen, where the tab opens the pad and the
    // button types its command.
    tap("Done");  // leaves the list's "Modify" mode
    tap("Installed");
    tap("Slide Deck");
    advance(1.0);
    ASSERT_EQ(top(), screen);
    appearAgain();
    advance(1.0);
    observer.clear();
    ASSERT_TRUE(screen->footerButton(5));
    tapTab(5);
    advance(1.0);
    cachePads();
    ASSERT_EQ(ui::tapText(*window, "Hello"), "");
    advance(0.5);
    EXPECT_TRUE(observer.waitFor([](const auto& l) { return keyDowns(l).size() >= 2; }));
    EXPECT_EQ(keyDowns(observer.lines()), (std::vector<unsigned>{kKeyA, kKeyB}));
}

}  // namespace
}  // namespace zr::testing
