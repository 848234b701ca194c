// The profile editor end to end: from the trackpad screen connected to TigerVNC Xvnc on
// loopback, the default "Presentation" profile is edited - a control pad tab added as the pad
// editor announces it, a button of its pad given a command in the preview, Done - and the new
// tab on the trackpad screen opens the pad whose button types the command on the X display.
// The pad and button editors are stand-ins here (another library makes them): they do to the
// records what the real ones do, and post the same notifications.
#include "PadsTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "core/ProfileFolder.h"
#include "platform/NotificationNames.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "remote/VncConnection.h"
#include "screens/ControlButtonPresentation.h"
#include "screens/ScreenPresentation.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

/// The control button editor as the editor meets it: the record it was given, edited in place.
class StandInButtonEditor : public ui::UIViewController, public ControlButtonPresentation {
public:
    void setCurrentProfile(const std::string& profile) override { this->profile = profile; }
    void setButton(std::shared_ptr<ButtonRecord> button) override { record = std::move(button); }
    std::string profile;
    std::shared_ptr<ButtonRecord> record;
};

constexpr unsigned kKeyA = 0x61, kKeyB = 0x62;

class ProfileEditorEndToEndTest : public PadsScreenTest {
protected:
    ProfileEditorEndToEndTest() {
        registerProfilesLayouts();
        world.registrations.controller<StandInButtonEditor>("ControlButtonDetailViewController");
        services->connectionOverride = vnc;
        advance(1.0);
        installDefaultProfiles();
        setSetting("Profile", platform::Value("Presentation"));
    }
    ~ProfileEditorEndToEndTest() override { vnc->disconnect(); }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(ProfileEditorEndToEndTest, AnAddedPadButtonTypesItsCommandOnTheDesktop) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
    Observer observer(desktop.display());
    ASSERT_TRUE(observer.waitReady());
    vnc->connectToHostOnPort("127.0.0.1", desktop.port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    show();
    appearAgain();
    advance(1.0);

    // The profile list's Modify pushes the editor by name.
    auto made = screenNamed("AppProfileEditorViewController");
    presentationOf<ProfileEditorPresentation>(made)->setCurrentProfile("Presentation");
    auto editor = std::dynamic_pointer_cast<AppProfileEditorViewController>(made);
    ASSERT_TRUE(editor);
    nav->pushViewControllerAnimated(editor, false);
    world.drain();
    ASSERT_EQ(editor->tabBarActions().size(), 4u);

    // The pad editor made "Typing.plist" and announces its tab.
    writePad("Presentation", "Typing", platform::Value::array({padRow(2)}));
    platform::NotificationCenter::defaultCenter().postNotificationName(kTrackpadButtonAddedNotification, {},
                                                                       tabRecord("Typing", "[CONTROLPAD:Typing]"));
    ASSERT_EQ(editor->tabBarActions().size(), 5u);
    editor->footerButtonTapped(*editor->footerButton(5));
    advance(1.0);
    editor->finishAnimations();
    ASSERT_EQ(editor->controlPads().size(), 1u);

    // A tap on the pad's second button in the preview opens its editor; nothing is sent.
    services->connection->clear();
    ASSERT_EQ(ui::tapText(*window, "B2"), "");
    world.drain();
    auto buttonEditor = std::dynamic_pointer_cast<StandInButtonEditor>(nav->topViewController());
    ASSERT_TRUE(buttonEditor);
    EXPECT_EQ(buttonEditor->profile, "Presentation");
    EXPECT_EQ(buttonEditor->record->text, "B2");
    buttonEditor->record->action = "ab";
    nav->popViewControllerAnimated(false);
    platform::NotificationCenter::defaultCenter().postNotificationName(kControlButtonUpdatedNotification, {});
    world.drain();
    ASSERT_EQ(ui::tapText(*window, "Done"), "");
    advance(1.0);
    ASSERT_EQ(nav->topViewController(), screen);

    // Gone, the editor tells the screens that show profiles ("ProfileAdded").
    buttonEditor.reset();
    editor.reset();
    made.reset();
    world.drain();
    // On the trackpad screen the new tab opens the pad and the button types its command.
    appearAgain();
    advance(1.0);
    observer.clear();
    ASSERT_TRUE(screen->footerButton(5));
    tapTab(5);
    advance(1.0);
    cachePads();
    ASSERT_EQ(ui::tapText(*window, "B2"), "");
    advance(0.5);
    EXPECT_TRUE(observer.waitFor([](const auto& l) { return keyDowns(l).size() >= 2; }));
    EXPECT_EQ(keyDowns(observer.lines()), (std::vector<unsigned>{kKeyA, kKeyB}));
    auto saved = ProfileFolder::current().controlPad("Presentation", "Typing");
    ASSERT_TRUE(saved.bigBox);
    EXPECT_EQ((*saved.bigBox)[0][1].action, "ab");
}

}  // namespace
}  // namespace zr::testing
