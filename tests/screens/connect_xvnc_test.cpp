// End to end with a real Xvnc on loopback and the real connection: a computer added through
// the editor's form (typed with the text-field editing simulator) connects with the right
// password, and the connect screen closes onto the screen below (here a stand-in for the
// trackpad screen); a wrong password gets the editor's alert with the form kept, and a saved
// record with a stale password gets the connect screen's alert.
#include "ScreensFixture.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"
#include "screens/TextFieldCell.h"

namespace zr::testing {
namespace {

class ConnectThroughXvnc : public ScreensTest {
protected:
    static void SetUpTestSuite() { desktop = new XvncServer("s3cret"); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        connection = VncConnection::create();
        app->connectionOverride = connection;
    }
    void TearDown() override { connection->disconnect(); }
    /// Waits for a real peer: the virtual clock follows real time meanwhile, so the
    /// connection's own timers behave as they would.
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        for (double waited = 0; waited < seconds && !condition(); waited += 0.05) {
            platform::RunLoop::main().runUntil(condition, 0.05);
            if (!condition()) advance(0.05);
        }
        return condition();
    }
    std::shared_ptr<ui::UITextField> field(ConnectionDetailViewController& editor, long row) {
        editor.tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(editor.tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->textField() : nullptr;
    }
    /// Fills a new "VNC" form as a user types it and presses Return in the port field.
    std::shared_ptr<ConnectionDetailViewController> typeNewComputer(const std::string& password) {
        list = presentList(true);
        drain();
        list->tableView()->tapRowAtIndexPath({0, static_cast<long>(list->savedIds().size())});
        ui::UIAlertPanel::topActionSheet()->tapButtonAtIndex(0);  // VNC
        auto editor = topEditor();
        EXPECT_TRUE(editor);
        if (!editor) return nullptr;
        auto host = field(*editor, 0);
        EXPECT_TRUE(host->isFirstResponder());
        host->typeText("127.0.0.1");
        host->pressReturn();
        field(*editor, 1)->typeText(password);
        auto port = field(*editor, 2);
        port->becomeFirstResponder();
        for (std::size_t i = 0; i < 4; ++i) port->deleteBackward();
        port->typeText(desktop->port());
        port->pressReturn();
        return editor;
    }

    static XvncServer* desktop;
    std::shared_ptr<VncConnection> connection;
    std::shared_ptr<ConnectionListViewController> list;
    NotificationRecorder notes{"ConnectionSuccess", "ConnectionFailure", "ConnectCompleted"};
};

XvncServer* ConnectThroughXvnc::desktop = nullptr;

TEST_F(ConnectThroughXvnc, NewComputerWithTheRightPasswordConnectsAndIsSaved) {
    auto editor = typeNewComputer("s3cret");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return connection->isConnected() && rootNav->modalViewController() == nullptr; }))
        << ::testing::PrintToString(notes.names()) << ::testing::PrintToString(alerts());
    EXPECT_EQ(window->rootViewController(), rootNav);
    EXPECT_EQ(rootNav->topViewController()->title(), "Trackpad") << "the screen below shows again";
    EXPECT_EQ(notes.count("ConnectCompleted"), 1);
    drain();
    EXPECT_EQ(record("127.0.0.1"), (SecureDataManager::Record{
                                       {"hostname", "127.0.0.1"}, {"password", "s3cret"}, {"port", desktop->port()}}));
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ConnectThroughXvnc, WrongPasswordKeepsTheFormWithItsAlert) {
    auto editor = typeNewComputer("wrong");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return !alerts().empty(); })) << ::testing::PrintToString(notes.names());
    EXPECT_EQ(alerts(), std::vector<std::string>{
                            "Incorrect Password|Was there a typo? Please double-check your password and try again."});
    EXPECT_EQ(listNav->topViewController(), editor) << "the editor stays for another try";
    EXPECT_EQ(rootNav->modalViewController(), listNav);
    EXPECT_FALSE(editor->isConnecting());
    EXPECT_EQ(store().count(), 0u);

    // Corrected in place, it connects.
    auto password = field(*editor, 1);
    password->becomeFirstResponder();
    password->replaceRangeWithText({0, password->textLength()}, "s3cret");
    password->pressReturn();
    ASSERT_TRUE(waitFor([&] { return rootNav->modalViewController() == nullptr; }));
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(ConnectThroughXvnc, SavedRecordWithAStalePasswordGetsTheListsAlert) {
    saveRecord("127.0.0.1", {{"hostname", "127.0.0.1"}, {"password", "old"}, {"port", desktop->port()}});
    list = presentList(true);
    drain();
    list->tableView()->tapRowAtIndexPath({0, 0});
    ASSERT_TRUE(waitFor([&] { return !alerts().empty(); })) << ::testing::PrintToString(notes.names());
    EXPECT_EQ(alerts(), std::vector<std::string>{"Incorrect Password|Has the password changed? Please double-check "
                                                 "your password and try connecting again."});
    EXPECT_EQ(list->autoConnectAlert(), nullptr);
    EXPECT_TRUE(list->isSearching());
}

}  // namespace
}  // namespace zr::testing
