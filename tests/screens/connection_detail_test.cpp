// The connection editor, driven as the user drives it: from the connect screen's "Add
// Connection" sheet or its edit mode, typing into the form's fields, pressing Return.
#include "ScreensFixture.h"
#include "common/NotificationRecorder.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"

namespace zr::testing {
namespace {

using Row = ConnectionDetailViewController::Row;

// Puts up the real connect screen and opens the editor from it, so a test goes through the list's
// own navigation. The helpers that read or change the form look rows up by position in section 0,
// and that position depends on the kind of form: Password is row 1 in a "VNC" form and row 2 in a
// "Screen Sharing" one. The connection records the calls made to it; a test plays its outcome by
// posting "ConnectionSuccess" or "ConnectionFailure" and then draining.
class ConnectionDetailTest : public ScreensTest {
protected:
    /// Opens a new form through the sheet: 0 "VNC", 1 "Screen Sharing", 2 "ZorvoConnect".
    std::shared_ptr<ConnectionDetailViewController> newForm(long sheetButton) {
        // Replaces any list held from an earlier call. The tests that expect an automatic connect
        // right after the screen appears leave the argument out.
        list = presentList(true);
        drain();
        // "Add Connection" follows the saved records, so its row index equals their number: 0 with
        // an empty store, 2 with two records.
        EXPECT_TRUE(list->tableView()->tapRowAtIndexPath({0, static_cast<long>(list->savedIds().size())}));
        auto sheet = ui::UIAlertPanel::topActionSheet();
        EXPECT_TRUE(sheet);
        if (!sheet) return nullptr;
        EXPECT_EQ(sheet->title(), "Choose a connection type");
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
        sheet->tapButtonAtIndex(sheetButton);
        drain();
        return topEditor();
    }
    /// Opens the saved record of row `row` for editing.
    std::shared_ptr<ConnectionDetailViewController> editRecord(long row) {
        list = presentList(true);
        drain();
        // Edit mode has to come first, because the same tap outside it connects to the computer.
        // The button exists only when a record is saved, so the caller must have stored one.
        list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
        list->tableView()->tapRowAtIndexPath({0, row});
        drain();
        return topEditor();
    }
    // Gives null when the row's cell is not a text field cell. Most callers use the result
    // directly, so the row they pass must exist in the kind of form they opened.
    static std::shared_ptr<ui::UITextField> field(ConnectionDetailViewController& editor, long row) {
        // The layout brings the table's cells up to date before one is looked up.
        editor.tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(editor.tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->textField() : nullptr;
    }
    // Writes the form as "label=text" strings, such as "Port=5900", so one comparison checks the
    // rows, their order and their contents. The Auto-Connect switch is in section 1 and does not
    // appear here.
    static std::vector<std::string> labels(ConnectionDetailViewController& editor) {
        std::vector<std::string> out;
        editor.tableView()->layoutIfNeeded();
        for (long r = 0; r < editor.tableView()->numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<TextFieldCell>(editor.tableView()->cellForRowAtIndexPath({0, r}));
            // A cell of another kind still takes a place in the result, so the rows after it keep
            // their positions.
            out.push_back(cell ? cell->textLabel()->text() + "=" + cell->textField()->text() : "?");
        }
        return out;
    }
    /// Replaces the whole text of a row's field as the user would (select all, type).
    static void retype(ConnectionDetailViewController& editor, long row, const std::string& text) {
        auto f = field(editor, row);
        // A failed assertion here leaves this helper but not the calling test, which carries on.
        ASSERT_TRUE(f);
        f->becomeFirstResponder();
        // The range from 0 to the text's length covers everything in the field, so an empty
        // replacement clears it.
        f->replaceRangeWithText({0, f->textLength()}, text);
    }

    // Keeps the connect screen alive for the test. A test that needs the closed screens to be
    // destroyed has to reset it.
    std::shared_ptr<ConnectionListViewController> list;
};

// Pins down the rows, default port and field settings that each button of the sheet gives. Only
// "Screen Sharing" adds a Username row, and only "ZorvoConnect" starts from another port.
TEST_F(ConnectionDetailTest, NewFormsByConnectionType) {
    struct Case {
        long button;
        std::vector<std::string> rows;
    } cases[] = {
        {0, {"Host=", "Password=", "Port=5900"}},
        {1, {"Host=", "Username=", "Password=", "Port=5900"}},
        {2, {"Host=", "Password=", "Port=41660"}},
    };
    for (const auto& c : cases) {
        auto editor = newForm(c.button);
        ASSERT_TRUE(editor) << "button " << c.button;
        EXPECT_EQ(editor->title(), "New Connection");
        EXPECT_EQ(labels(*editor), c.rows) << "button " << c.button;
        EXPECT_EQ(editor->tableView()->numberOfSections(), 1);
        // The MAC address row and its explanation belong to the editing of a saved record, so a
        // new form has one section and no footer.
        EXPECT_EQ(editor->tableView()->footerTitleForSection(0), std::nullopt);
        EXPECT_TRUE(field(*editor, 0)->isFirstResponder()) << "the first field is focused";
        EXPECT_EQ(field(*editor, 0)->placeholder(), "IP Address");
        EXPECT_EQ(field(*editor, 0)->keyboardType(), ui::UIKeyboardType::NumbersAndPunctuation);
        // With button 1 the Username row pushes the password from row 1 to row 2.
        EXPECT_TRUE(field(*editor, c.button == 1 ? 2 : 1)->isSecureTextEntry());
        // The next pass presents a connect screen of its own, so this one has to be closed first.
        rootNav->dismissModalViewControllerAnimated(false);
        drain();
    }
}

// Follows one attempt from typing to storing: the alert appears at once, the connect is queued for
// 0.3 s, and the record is written only after success is reported.
TEST_F(ConnectionDetailTest, TypedComputerConnectsAndIsStoredOnSuccess) {
    auto editor = newForm(2);
    ASSERT_TRUE(editor);
    auto host = field(*editor, 0);
    host->typeText("127.0.0.1");
    host->pressReturn();
    auto password = field(*editor, 1);
    EXPECT_TRUE(password->isFirstResponder()) << "Return in the host field moves to the next field";
    password->typeText("secret");
    // Return in the password field starts the connect, even though the Port row comes below it.
    password->pressReturn();
    ASSERT_TRUE(editor->connectionAlert());
    EXPECT_EQ(editor->connectionAlert()->title(), "Connecting to 127.0.0.1...");
    EXPECT_TRUE(calls().empty());
    // The two steps bracket the delay: nothing at 0.29 s, everything at 0.31 s.
    advance(0.29);
    EXPECT_TRUE(calls().empty()) << "the connect waits 0.3 s";
    advance(0.02);
    // The form has no Username row, yet the name is set to nil explicitly, so one left from an
    // earlier computer cannot be used.
    EXPECT_EQ(calls(), (std::vector<std::string>{"setUsername (nil)", "setPassword secret",
                                                 "connectToHostOnPort 127.0.0.1 41660"}));
    // The first attempt has no outcome yet. Waiting 1 s, well beyond the 0.3 s delay, shows that
    // this second Return queued nothing.
    password->pressReturn();
    advance(1);
    EXPECT_EQ(calls().size(), 3u) << "one attempt at a time";

    NotificationRecorder notes{"ConnectCompleted"};
    // The recording connection reports no outcome by itself, so the test posts the notification.
    post("ConnectionSuccess");
    drain();
    // There is no "username" key: a field without a value is left out of the record.
    EXPECT_EQ(record("127.0.0.1"),
              (SecureDataManager::Record{{"hostname", "127.0.0.1"}, {"password", "secret"}, {"port", "41660"}}));
    EXPECT_EQ(calls().back(), "getMACAddresses");
    EXPECT_EQ(notes.count("ConnectCompleted"), 1) << "the connect screen below posts it";
    EXPECT_EQ(rootNav->modalViewController(), nullptr) << "the whole connect screen closed";
    EXPECT_TRUE(alerts().empty());
}

// The connect screen closes on success and nothing else holds the form: the computer is
// stored all the same.
TEST_F(ConnectionDetailTest, ConnectedComputerIsStoredOnceTheClosedFormIsGone) {
    // The rest of the test takes away each owner it knows of, so storing the record cannot depend
    // on someone outside keeping the form alive.
    auto editor = newForm(0);
    ASSERT_TRUE(editor);
    field(*editor, 0)->typeText("10.4.4.4");
    field(*editor, 0)->pressReturn();
    field(*editor, 1)->typeText("pw");
    field(*editor, 1)->pressReturn();
    advance(0.3);
    ASSERT_EQ(calls().size(), 3u);
    // A weak pointer watches the form without extending its life.
    std::weak_ptr<ConnectionDetailViewController> form = editor;
    // The editor, the list and its navigation controller are all held by the test. Leaving out one
    // of these resets could keep the form alive past the dismissal.
    editor.reset();
    list.reset();
    listNav.reset();
    post("ConnectionSuccess");
    drain();
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
    EXPECT_TRUE(form.expired()) << "the closed form is still held: the case is not shown";
    EXPECT_EQ(store().entries(), std::vector<std::string>{"10.4.4.4"});
    EXPECT_EQ(record("10.4.4.4"),
              (SecureDataManager::Record{{"hostname", "10.4.4.4"}, {"password", "pw"}, {"port", "5900"}}));
}

// Goes through the three outcomes the editor reports: no error value, "password" and "ARD".
TEST_F(ConnectionDetailTest, FailuresShowTheirAlertsAndKeepTheForm) {
    struct Case {
        platform::Value userInfo;
        std::string alert;
    } cases[] = {
        {platform::Value(),
         "Connection Error|ZorvoRemote could not establish a connection with this computer.\n\n"
         "Please make sure the computer is connected to the same network and is configured to "
         "accept connections from ZorvoRemote.\n\nAlso, please make sure that your router and "
         "computer firewalls are not blocking access."},
        {platform::Value::dictionary({{"error", "password"}}),
         "Incorrect Password|Was there a typo? Please double-check your password and try again."},
        {platform::Value::dictionary({{"error", "ARD"}}),
         "Login Error|Was there a typo? Please double-check your account name and password and try connecting "
         "again."},
    };
    // One form serves all the cases, so the later passes also show that a failed attempt can be
    // repeated from the same form.
    auto editor = newForm(1);
    ASSERT_TRUE(editor);
    field(*editor, 0)->typeText("10.1.2.3");
    field(*editor, 1)->becomeFirstResponder();
    field(*editor, 1)->typeText("me");
    for (const auto& c : cases) {
        // The alerts and calls accumulate, so both are emptied to compare one attempt at a time.
        app->log.clear();
        app->connection->clear();
        // Row 2 is the password here. It stays empty, which is why nil rather than an empty string
        // reaches the connection below.
        field(*editor, 2)->becomeFirstResponder();
        field(*editor, 2)->pressReturn();
        advance(0.3);
        EXPECT_EQ(calls(), (std::vector<std::string>{"setUsername me", "setPassword (nil)",
                                                     "connectToHostOnPort 10.1.2.3 5900"}));
        post("ConnectionFailure", c.userInfo);
        drain();
        EXPECT_EQ(alerts(), std::vector<std::string>{c.alert}) << "only the editor's alert, not the list's";
        EXPECT_EQ(editor->connectionAlert(), nullptr);
        EXPECT_FALSE(editor->isConnecting());
        EXPECT_EQ(listNav->topViewController(), editor) << "the form stays";
        EXPECT_EQ(editor->rowText(0), "10.1.2.3");
    }
    EXPECT_EQ(store().count(), 0u) << "nothing stored without a connection";
}

// A record is stored under its host name, so changing the host moves it to a new id. The fields
// left untouched, such as the MAC address, must move with it.
TEST_F(ConnectionDetailTest, EditingMovesRenamesAndDropsEmptyFields) {
    saveRecord("10.0.0.5",
               {{"hostname", "10.0.0.5"}, {"password", "pw"}, {"port", "5900"}, {"mac", "aa:bb:cc:dd:ee:ff"}});
    // The setting holds the id of the record to connect to, which is what turns this record's
    // switch on.
    setSetting("AutoConnect", "10.0.0.5");
    auto editor = editRecord(0);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Edit Connection");
    EXPECT_EQ(labels(*editor),
              (std::vector<std::string>{"Host=10.0.0.5", "Password=pw", "Port=5900", "MAC Address=aa:bb:cc:dd:ee:ff"}));
    EXPECT_EQ(editor->tableView()->footerTitleForSection(0),
              "Enter a MAC (hardware) address to\nenable Wake-on-LAN functionality.");
    EXPECT_EQ(editor->tableView()->footerTitleForSection(1),
              "Automatically connect to this computer\nwhen ZorvoRemote launches.");
    auto switchCell = std::dynamic_pointer_cast<SwitchCell>(editor->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(switchCell);
    EXPECT_EQ(switchCell->cellLabel()->text(), "Auto-Connect");
    EXPECT_TRUE(switchCell->cellSwitch()->isOn());

    retype(*editor, 0, "10.0.0.6");
    // An emptied password has to remove the key from the stored record, not leave it with an empty
    // value.
    retype(*editor, 1, "");
    field(*editor, 2)->becomeFirstResponder();
    field(*editor, 2)->pressReturn();  // Return in an edited record stores it and goes back
    drain();
    EXPECT_EQ(listNav->topViewController(), list);
    EXPECT_EQ(store().entries(), std::vector<std::string>{"10.0.0.6"});
    EXPECT_EQ(record("10.0.0.6"),
              (SecureDataManager::Record{{"hostname", "10.0.0.6"}, {"port", "5900"}, {"mac", "aa:bb:cc:dd:ee:ff"}}));
    EXPECT_EQ(record("10.0.0.5"), SecureDataManager::Record{}) << "the old id's items are gone";
    // Storing an edited record asks for the addresses but starts no connect.
    EXPECT_EQ(calls(), std::vector<std::string>{"getMACAddresses"});
    EXPECT_TRUE(calls().size() == 1 && alerts().empty());

    // An emptied host field stores nothing (but still asks for the addresses).
    app->connection->clear();
    // The list is still in edit mode after the editor closes, so the tap opens the record again
    // instead of connecting.
    list->tableView()->tapRowAtIndexPath({0, 0});
    drain();
    editor = topEditor();
    retype(*editor, 0, "");
    field(*editor, 2)->becomeFirstResponder();
    field(*editor, 2)->pressReturn();
    EXPECT_EQ(store().entries(), std::vector<std::string>{"10.0.0.6"});
    EXPECT_EQ(calls(), std::vector<std::string>{"getMACAddresses"});
}

TEST_F(ConnectionDetailTest, AutoConnectSwitchWritesTheSetting) {
    saveRecord("studio", {{"hostname", "studio"}, {"port", "5900"}});
    auto editor = editRecord(0);
    ASSERT_TRUE(editor);
    auto cell = std::dynamic_pointer_cast<SwitchCell>(editor->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->cellSwitch()->isOn());
    // Setting the switch from code sends no action, as in UIKit, so the value-changed event is
    // sent by hand.
    cell->cellSwitch()->setOn(true);
    cell->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    EXPECT_EQ(app->settings()->getValueForSetting("AutoConnect").stringValue(), "studio");
    cell->cellSwitch()->setOn(false);
    cell->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    // Switching off leaves the setting reading as an empty string, which names no record.
    EXPECT_EQ(app->settings()->getValueForSetting("AutoConnect").stringValue(), "");
}

// The filter puts a colon between pairs of digits and a comma between whole addresses, and it
// refuses characters that are not hexadecimal.
TEST_F(ConnectionDetailTest, MacFieldFiltersWhatIsTyped) {
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    auto editor = editRecord(0);
    ASSERT_TRUE(editor);
    auto mac = field(*editor, 3);
    ASSERT_TRUE(mac);
    mac->becomeFirstResponder();
    // Typed one character at a time, as the filter works on each change: "a", "aa", then the third
    // digit brings its separator and gives "aa:b".
    for (char c : std::string("aab")) mac->typeText(std::string(1, c));
    EXPECT_EQ(mac->text(), "aa:b");
    // Deleting the "b" takes the colon before it as well, so no separator is left at the end.
    mac->deleteBackward();
    EXPECT_EQ(mac->text(), "aa");
    // With the "aa" already there, the first ten digits complete six pairs. The eleventh, "1",
    // starts a second address after a comma.
    for (char c : std::string("bbccddeeff1")) mac->typeText(std::string(1, c));
    EXPECT_EQ(mac->text(), "aa:bb:cc:dd:ee:ff,1");
    mac->typeText("x");
    EXPECT_EQ(mac->text(), "aa:bb:cc:dd:ee:ff,1");
    EXPECT_EQ(editor->rowText(3), "aa:bb:cc:dd:ee:ff,1") << "the form keeps what the filter wrote";
    // Other fields take anything.
    field(*editor, 0)->becomeFirstResponder();
    field(*editor, 0)->typeText("x;y");
    EXPECT_EQ(field(*editor, 0)->text(), "pcx;y");
}

// A computer with a domain is found by name: the form resolves it first and then connects to the
// service, so it shows no Host or Port row. The published port is 5901, yet the stored record has
// 5900.
TEST_F(ConnectionDetailTest, BonjourComputerResolvesThenConnectsWithItsCredentials) {
    auto published = publisher->publish({"local.", "_rfb._tcp.", "Studio", 5901, {}}, nullptr);
    list = presentList(true);
    drain();
    auto editor = std::make_shared<ConnectionDetailViewController>();
    editor->setHostname("Studio");
    editor->setDomain("local.");
    editor->setService("_rfb._tcp.");
    // Mode 1 asks for an account name as well as a password.
    editor->setEntryMode(1);
    listNav->pushViewControllerAnimated(editor, false);
    EXPECT_EQ(labels(*editor), (std::vector<std::string>{"Name=", "Password="}));
    EXPECT_EQ(field(*editor, 0)->placeholder(), "Your Mac account");
    field(*editor, 0)->typeText("anna");
    field(*editor, 0)->pressReturn();
    field(*editor, 1)->typeText("pw");
    field(*editor, 1)->pressReturn();
    ASSERT_TRUE(editor->connectionAlert());
    EXPECT_EQ(editor->connectionAlert()->title(), "Searching for Studio...");
    drain();  // the registry answers on the main queue
    EXPECT_EQ(editor->connectionAlert()->title(), "Connecting to Studio...");
    // The 0.3 s wait applies after the name is resolved too.
    advance(0.3);
    EXPECT_EQ(calls(), (std::vector<std::string>{"setUsername anna", "setPassword pw", "connectToService Studio 1"}));
    post("ConnectionSuccess");
    drain();
    // The domain and service are stored with the credentials, so a later tap on the record can
    // resolve the computer again.
    EXPECT_EQ(record("Studio"), (SecureDataManager::Record{{"hostname", "Studio"},
                                                           {"port", "5900"},
                                                           {"domain", "local."},
                                                           {"service", "_rfb._tcp."},
                                                           {"username", "anna"},
                                                           {"password", "pw"}}));
}

TEST_F(ConnectionDetailTest, UnresolvedBonjourComputerAlertsAndAllowsAnotherTry) {
    list = presentList(true);
    drain();
    auto editor = std::make_shared<ConnectionDetailViewController>();
    editor->setHostname("Gone");
    editor->setDomain("local.");
    listNav->pushViewControllerAnimated(editor, false);
    // Without mode 1 there is no Name row, which makes the password row 0.
    field(*editor, 0)->typeText("pw");
    field(*editor, 0)->pressReturn();
    drain();
    EXPECT_EQ(alerts(), std::vector<std::string>{
                            "Connection Error|ZorvoRemote could not find this computer on the current network.\n\n"
                            "Please make sure the computer is connected to the same network and is configured to "
                            "accept connections from ZorvoRemote.\n\nAlso, please make sure that your router and "
                            "computer firewalls are not blocking access."});
    EXPECT_FALSE(editor->isConnecting());
    EXPECT_EQ(editor->connectionAlert(), nullptr);
    // The attempt ends before the connection is touched, so not even the credentials were set.
    EXPECT_TRUE(calls().empty());
}

// The editor must react only to an attempt it started itself. Otherwise a success from elsewhere
// would store the half-typed host and close the form.
TEST_F(ConnectionDetailTest, AnotherAttemptsOutcomeLeavesAnEditedFormAlone) {
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    auto editor = editRecord(0);
    ASSERT_TRUE(editor);
    retype(*editor, 0, "half-typed");
    post("ConnectionSuccess");  // e.g. the delegate's reconnect
    post("ConnectionFailure", platform::Value::dictionary({{"error", "password"}}));
    drain();
    EXPECT_EQ(store().entries(), std::vector<std::string>{"pc"});
    EXPECT_EQ(listNav->topViewController(), editor);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ConnectionDetailTest, LeavingTheFormCancelsItsQueuedConnect) {
    auto editor = newForm(0);
    ASSERT_TRUE(editor);
    field(*editor, 0)->typeText("10.9.9.9");
    field(*editor, 1)->becomeFirstResponder();
    // This queues the connect 0.3 s ahead; the form is popped before the clock moves.
    field(*editor, 1)->pressReturn();
    listNav->popViewControllerAnimated(false);
    // Well past the delay, so a connect that was still queued would have shown up.
    advance(1);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace zr::testing
