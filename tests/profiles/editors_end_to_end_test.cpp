// A pad button given a new command in the button editor, saved as the profile editor saves it on
// the editor's announcement, and then tapped on the trackpad screen: the new key reaches TigerVNC
// Xvnc on loopback, where the XInput2 observer reports it.
#include <sstream>

#include "PadsTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "core/ProfileFolder.h"
#include "profiles/ControlButtonDetailViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "remote/VncConnection.h"
#include "screens/TextFieldCell.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

constexpr unsigned kF7 = 0xffc4, kKeyLeft = 0xff51;

class EditorsEndToEndTest : public PadsScreenTest {
protected:
    EditorsEndToEndTest() {
        registerProfilesLayouts();
        services->connectionOverride = vnc;
        advance(1.0);
        installDefaultProfiles();
        setSetting("Profile", platform::Value("Presentation"));
    }
    ~EditorsEndToEndTest() override {
        platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(token_));
        vnc->disconnect();
    }
    void tap(const std::string& text) {
        EXPECT_EQ(ui::tapText(*window, text), "");
        advance(0.5);
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

TEST_F(EditorsEndToEndTest, APadButtonsNewCommandIsSentFromTheTrackpadScreen) {
    ObservedDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, observer] = computer;
    vnc->connectToHostOnPort("127.0.0.1", desktop.port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));

    show();
    appearAgain();
    advance(1.0);

    // The profile editor's part: the "Keys" pad's first button handed to the editor, and the pad
    // saved when the editor announces a change.
    const ProfileFolder folder = ProfileFolder::current();
    ControlPadFile pad = folder.controlPad("Presentation", "Keys");
    ASSERT_TRUE(pad.bigBox && !pad.bigBox->empty() && !pad.bigBox->front().empty());
    auto record = std::make_shared<ButtonRecord>(pad.bigBox->front().front());
    ASSERT_EQ(record->text, "Previous");
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target(token_), kControlButtonUpdatedNotification, {}, [&](const platform::Notification&) {
            pad.bigBox->front().front() = *record;
            EXPECT_TRUE(folder.saveControlPad("Presentation", "Keys", pad).ok());
        });
    auto editor = std::make_shared<ControlButtonDetailViewController>();
    editor->setCurrentProfile("Presentation");
    editor->setButton(record);
    nav->pushViewControllerAnimated(editor, false);
    advance(0.5);
    auto row = ui::findRow(*window, "Command");
    ASSERT_TRUE(row) << row.error;
    auto field = std::dynamic_pointer_cast<TextFieldCell>(row->cell)->textField();
    field->becomeFirstResponder();
    field->setSelectedRange({0, field->textLength()});
    ASSERT_TRUE(field->typeText("[F7]"));
    tap("Back");
    ASSERT_EQ(nav->topViewController(), screen);

    observer.clear();
    tap("Keys");
    advance(1.0);
    tap("Previous");
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return !keyDowns(l).empty(); }));
    std::ostringstream seen;
    for (const auto& l : observer.lines())
        if (l.rfind("key", 0) == 0) seen << l << "; ";
    EXPECT_EQ(keyDowns(observer.lines()), std::vector<unsigned>{kF7}) << seen.str();
    const auto downs = keyDowns(observer.lines());
    EXPECT_EQ(std::count(downs.begin(), downs.end(), kKeyLeft), 0) << "the old command is gone";
}

}  // namespace
}  // namespace zr::testing
