// The connect screen on the virtual clock with the real record and settings stores on a
// temporary home, Bonjour through the in-process registry (or the browser callbacks directly,
// where a batch must be exact), and a recording connection.
#include "ScreensFixture.h"
#include "common/NotificationRecorder.h"
#include "platform/Bundle.h"
#include "ui/UIButton.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using platform::NetService;
using ui::UITableViewRowAnimation;
using ui::UITableViewUpdate;

// The shared ending of the two "Connection Error" alerts. It is a plain character pointer, so the
// expectations wrap their first part in std::string before adding it.
const char* const kAdvice =
    "\n\nPlease make sure the computer is connected to the same network and is configured to accept connections "
    "from ZorvoRemote.\n\nAlso, please make sure that your router and computer firewalls are not blocking access.";

// Runs the connect screen and checks it from three sides: the rows and updates of its table, the
// calls that reach the recording connection, and the alerts in the application's log. Found
// computers arrive either through the registry, which needs the run loop to turn, or through
// batch(), which calls the screen directly and fixes the order and grouping of the reports. The
// outcome of a connect is posted by the test, and a new tap needs the attempt before it to have
// ended.
class ConnectionListTest : public ScreensTest {
protected:
    // Makes another object on each call, so the removals in these tests have to be matched by name
    // and type, not by pointer.
    std::shared_ptr<NetService> service(const std::string& name, const std::string& type = "_rfb._tcp.") {
        return NetService::create("local.", type, name, publisher);
    }
    /// Hands a batch of browser reports to the screen (found: '+', lost: '-').
    void batch(const std::vector<std::pair<char, std::shared_ptr<NetService>>>& reports) {
        // The browser is here only to fill the callbacks' first parameter; it is not started.
        auto browser = platform::NetServiceBrowser::create(publisher);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // True for all reports but the last, so three reports carry true, true, false. The
            // false tells the screen that the batch is complete and the table can be updated.
            const bool more = i + 1 < reports.size();
            if (reports[i].first == '+')
                list->netServiceBrowserDidFindServiceMoreComing(*browser, reports[i].second, more);
            else
                list->netServiceBrowserDidRemoveServiceMoreComing(*browser, reports[i].second, more);
        }
    }
    // Gives "name type" strings in the screen's own order, which is also the order of the rows.
    std::vector<std::string> detected() const {
        std::vector<std::string> out;
        for (const auto& s : list->detectedServers()) out.push_back(s->name() + " " + s->type());
        return out;
    }
    /// What each row of a section shows (the finder's row reader).
    std::vector<std::string> rowTexts(long section) { return ui::tableRowStrings(*list->tableView(), section); }
    // Writes the latest table update as text: the kind, then section.row pairs or section numbers,
    // then the animation. A row inserted at section 2, row 2 from the top reads "insertRows 2.2
    // top".
    std::string lastUpdate() {
        const auto& u = list->tableView()->updates();
        if (u.empty()) return "none";
        const auto& last = u.back();
        // Both name tables are indexed by enum value, so their order has to follow the
        // declarations of the enums.
        static const char* kinds[] = {"insertRows",     "deleteRows",     "reloadRows", "insertSections",
                                      "deleteSections", "reloadSections", "moveRow"};
        static const char* animations[] = {"fade", "right", "left", "top", "bottom", "none", "middle"};
        std::string out = kinds[static_cast<int>(last.kind)];
        for (auto ip : last.indexPaths) out += " " + std::to_string(ip.section) + "." + std::to_string(ip.row);
        for (auto s : last.sections) out += " " + std::to_string(s);
        return out + " " + animations[static_cast<int>(last.animation)];
    }

    std::shared_ptr<ConnectionListViewController> list;
};

// With nothing saved and nothing found, the sections are the saved list, the setup row and an
// empty section that carries the version footer.
TEST_F(ConnectionListTest, EmptyListHasThreeSectionsAndNoEditButton) {
    list = presentList(true);
    drain();
    auto table = list->tableView();
    EXPECT_EQ(list->title(), "Connect");
    EXPECT_EQ(listNav->navigationBar()->barStyle(), ui::UIBarStyle::Black);
    EXPECT_EQ(list->navigationItem().leftBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Cancel);
    // Edit is offered only when there is a record to edit.
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(rowTexts(0), std::vector<std::string>{"Add Connection"});
    EXPECT_EQ(rowTexts(1), std::vector<std::string>{"Setup Instructions"});
    // This section has no rows and is there for its footer. Once computers are found, theirs takes
    // index 2 and this one moves to 3.
    EXPECT_EQ(table->numberOfRowsInSection(2), 0);
    EXPECT_EQ(table->headerTitleForSection(0), "Saved Connections:");
    EXPECT_EQ(table->headerTitleForSection(2), std::nullopt);
    EXPECT_EQ(table->footerTitleForSection(2), ConnectionListViewController::versionFooter());
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 48);
    const std::string version =
        platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    // Stops the test here, since the footer comparison below would say little with an empty
    // version.
    ASSERT_FALSE(version.empty()) << "the build's bundle has an Info.plist";
    EXPECT_EQ(ConnectionListViewController::versionFooter(),
              "ZorvoRemote for Linux " + version + "\n\u00a9 The ZorvoRemote developers\nAll rights reserved.");
    EXPECT_TRUE(list->isSearching()) << "nothing to connect to automatically: searching starts";
}

TEST_F(ConnectionListTest, SavedRowsAreSortedMarkedAndCarryTheWakeButton) {
    // Saved before "Alpha", so the expected row order comes from sorting and not from the order of
    // saving. Its two addresses, separated by a comma, later give two wake packets.
    saveRecord("beta", {{"hostname", "beta"}, {"port", "5900"}, {"mac", "aa:bb:cc:dd:ee:ff,11:22:33:44:55:66"}});
    saveRecord("Alpha", {{"hostname", "Alpha"}, {"port", "5900"}});
    setSetting("AutoConnect", "beta");
    list = presentList(true);
    drain();
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"Alpha", "beta", "Add Connection"}));
    auto table = list->tableView();
    auto alpha = table->cellForRowAtIndexPath({0, 0});
    auto beta = table->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(alpha->textLabel()->textColor(), ui::UIColor::blackColor());
    // The blue text marks the record named by the AutoConnect setting.
    EXPECT_EQ(beta->textLabel()->textColor(), (ui::UIColor{0, 0.2667, 0.8, 1}));
    // A record without a MAC address cannot be woken and gets no button.
    EXPECT_EQ(alpha->accessoryView(), nullptr);
    auto wake = std::dynamic_pointer_cast<ui::UIButton>(beta->accessoryView());
    ASSERT_TRUE(wake);
    // The tag is the row number, which ties the button to its record: "beta" is row 1.
    EXPECT_EQ(wake->tag(), 1);
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Edit);
    app->connection->clear();
    wake->sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"sendMagicPacket aa:bb:cc:dd:ee:ff", "sendMagicPacket 11:22:33:44:55:66"}));
    list->startEditing();
    // The button fetched earlier is checked again, so it is hidden and shown in place, not
    // replaced.
    EXPECT_TRUE(wake->isHidden()) << "no waking while editing";
    list->stopEditing();
    EXPECT_FALSE(wake->isHidden());
}

// Each computer gets one row by name, and the companion service wins over the VNC one. The updates
// are checked exactly, because they must agree with the row counts the screen gives the table.
TEST_F(ConnectionListTest, DiscoveryMergesBatchesIntoOneRowPerComputer) {
    list = presentList(true);
    drain();
    // Drops what the first appearance recorded, so the counts below start from zero.
    list->tableView()->clearRecordedUpdates();
    // A Mac offering both services in one batch gets one row, the companion one.
    batch({{'+', service("Mac")}, {'+', service("Mac", "_ZorvoRemote._tcp.")}, {'+', service("Linux")}});
    // Three reports leave two rows. "Mac" was reported as VNC first and then as a companion, and
    // it keeps its first place.
    EXPECT_EQ(detected(), (std::vector<std::string>{"Mac _ZorvoRemote._tcp.", "Linux _rfb._tcp."}));
    EXPECT_EQ(list->tableView()->updates().size(), 1u) << "one table update per batch";
    // The first computers bring a whole new section, so a section is inserted and not single rows.
    EXPECT_EQ(lastUpdate(), "insertSections 2 fade");
    EXPECT_EQ(list->tableView()->numberOfSections(), 4);
    EXPECT_EQ(list->tableView()->headerTitleForSection(2), "Detected Computers:");
    EXPECT_EQ(list->tableView()->footerTitleForSection(2), std::nullopt);
    EXPECT_EQ(list->tableView()->footerTitleForSection(3), ConnectionListViewController::versionFooter());
    EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"Mac", "Linux"}));

    // Already listed, or a VNC service of a listed name: nothing changes.
    batch({{'+', service("Mac", "_ZorvoRemote._tcp.")}, {'+', service("Linux", "_rfb._tcp.")}});
    batch({{'+', service("Linux", "_rfb._tcp.")}});
    // Both batches repeated what was listed, and a batch that changes nothing must not touch the
    // table.
    EXPECT_EQ(list->tableView()->updates().size(), 1u);
    // A companion service replaces the VNC one of its name in place.
    batch({{'+', service("Linux", "_ZorvoRemote._tcp.")}, {'+', service("Pi")}});
    EXPECT_EQ(detected(),
              (std::vector<std::string>{"Mac _ZorvoRemote._tcp.", "Linux _ZorvoRemote._tcp.", "Pi _rfb._tcp."}));
    // "Linux" stays at row 1 with its new type; "Pi" is new and goes in at row 2.
    EXPECT_EQ(lastUpdate(), "insertRows 2.2 top");

    // Removals: rows then, with the last one, the section.
    batch({{'-', service("Linux", "_ZorvoRemote._tcp.")}, {'-', service("Nobody")}});
    // "Linux" was row 1. The report about "Nobody", which was never listed, is passed over.
    EXPECT_EQ(lastUpdate(), "deleteRows 2.1 top");
    batch({{'-', service("Mac", "_ZorvoRemote._tcp.")}});
    // Here the first row goes, and it leaves with the bottom animation; the row further down left
    // with the top one.
    EXPECT_EQ(lastUpdate(), "deleteRows 2.0 bottom");
    batch({{'-', service("Pi")}});
    // Without "Pi" there is nothing left to list, so the section goes as a whole.
    EXPECT_EQ(lastUpdate(), "deleteSections 2 fade");
    EXPECT_EQ(list->tableView()->numberOfSections(), 3);
    // The table notes updates that do not fit the row and section counts. None here means that
    // each step above kept the two in agreement.
    EXPECT_TRUE(list->tableView()->inconsistencies().empty());
}

TEST_F(ConnectionListTest, BrowsesBothTypesThroughTheRegistry) {
    auto vnc = publisher->publish({"local.", "_rfb._tcp.", "Desk", 5900, {}}, nullptr);
    auto zorvo = publisher->publish({"local.", "_ZorvoRemote._tcp.", "Laptop", 41660, {}}, nullptr);
    list = presentList(true);
    // Waits for a condition, not for a set number of passes, since the answers for the two types
    // arrive separately.
    platform::RunLoop::main().runUntil([&] { return list->detectedServers().size() == 2; });
    // Only the number is checked, because either service may be reported first.
    EXPECT_EQ(rowTexts(2).size(), 2u);
    zorvo->stop();
    platform::RunLoop::main().runUntil([&] { return list->detectedServers().size() == 1; });
    EXPECT_EQ(detected(), std::vector<std::string>{"Desk _rfb._tcp."});
}

// Wake packets go out at once to give the computer time to start, and again just before the
// connect when the delay has passed.
TEST_F(ConnectionListTest, AutoConnectWakesThenConnectsAfterTheDelay) {
    // Sorts before "office", so connecting to the first row instead of the named record would show
    // up.
    saveRecord("a-first", {{"hostname", "a-first"}, {"port", "5900"}});
    saveRecord(
        "office",
        {{"hostname", "office"}, {"port", "5901"}, {"password", "pw"}, {"mac", "aa:bb:cc:dd:ee:ff,11:22:33:44:55:66"}});
    setSetting("AutoConnect", "office");
    setSetting("AutoConnectDelay", 2.5);
    // Read from the same clock that stamps the recorded calls, so the two can be subtracted below.
    const double start = platform::Clock::current().nowSeconds();
    list = presentList();
    drain();
    EXPECT_TRUE(list->autoConnectAttempted());
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"sendMagicPacket aa:bb:cc:dd:ee:ff", "sendMagicPacket 11:22:33:44:55:66"}));
    EXPECT_FALSE(list->isSearching()) << "no search while the automatic connect is pending";
    // Together the two steps reach 2.6 s, on either side of the 2.5 s delay.
    advance(2.4);
    EXPECT_EQ(calls().size(), 2u);
    advance(0.2);
    const auto all = app->connection->calls();
    // Two packets at the start, two more after the delay, then user name, password and connect.
    ASSERT_EQ(all.size(), 7u);
    const auto texts = calls();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
              (std::vector<std::string>{"sendMagicPacket aa:bb:cc:dd:ee:ff", "sendMagicPacket 11:22:33:44:55:66",
                                        "setUsername (nil)", "setPassword pw", "connectToHostOnPort office 5901"}));
    // The clock already stands at 2.6 s, but the call carries the time it was made, which must be
    // exactly the delay.
    EXPECT_NEAR(all.back().time - start, 2.5, 1e-6);
    ASSERT_TRUE(list->autoConnectAlert());
    EXPECT_EQ(list->autoConnectAlert()->title(), "Connecting to office...");
}

// The delay is not set here, and the connect follows without the clock being moved. The record has
// no MAC address, so no packets come before it.
TEST_F(ConnectionListTest, AutoConnectDelayZeroAndUnknownRecord) {
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    setSetting("AutoConnect", "pc");
    list = presentList();
    drain();  // the next passes of the run loop: the automatic connect, then the row
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"setUsername (nil)", "setPassword (nil)", "connectToHostOnPort pc 5900"}));
    // Closes the first screen, so the second one starts with its own automatic attempt.
    rootNav->dismissModalViewControllerAnimated(false);
    app->connection->clear();

    setSetting("AutoConnect", "gone");
    list = presentList();
    drain();
    EXPECT_TRUE(calls().empty());
    // An id without a record must not leave the screen idle: it searches as if no automatic
    // connect were set.
    EXPECT_TRUE(list->isSearching());
}

// Three ways of leaving the waiting state: closing the screen, editing, and adding a computer. In
// each, a connect that fires later would disturb what the user chose to do.
TEST_F(ConnectionListTest, PendingAutoConnectIsCancelledWhenTheScreenGoes) {
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    setSetting("AutoConnect", "pc");
    setSetting("AutoConnectDelay", 3.0);
    for (int way = 0; way < 3; ++way) {
        // The call list and the log are emptied so that nothing from the way before counts.
        app->connection->clear();
        app->log.clear();
        list = presentList();
        drain();
        if (way == 0) list->navigationItem().leftBarButtonItem()->sendAction();   // Cancel
        if (way == 1) list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
        // With one record saved, row 1 is "Add Connection".
        if (way == 2) list->tableView()->tapRowAtIndexPath({0, 1});               // Add Connection: sheet, then VNC
        if (way == 2) ui::UIAlertPanel::topActionSheet()->tapButtonAtIndex(0);
        // Two seconds beyond the 3 s delay, so a connect still queued would have run.
        advance(5);
        EXPECT_TRUE(calls().empty()) << "way " << way;
        // Cancel is also expected to report that there is no connection.
        if (way == 0) {
            EXPECT_EQ(app->log, std::vector<std::string>{"showDisconnectedAlert"});
        }
        rootNav->dismissModalViewControllerAnimated(false);
        drain();
    }
}

// The connection keeps the credentials it was last given, so a record without any has to set both
// to nil.
TEST_F(ConnectionListTest, SavedRecordCredentialsNeverLeakFromAnEarlierComputer) {
    saveRecord("ard", {{"hostname", "ard"}, {"port", "5900"}, {"username", "u"}, {"password", "p"}});
    saveRecord("plain", {{"hostname", "plain"}, {"port", "5900"}});
    list = presentList(true);
    drain();
    list->tableView()->tapRowAtIndexPath({0, 0});
    // Ends the first attempt; the second tap would otherwise meet one still in progress.
    post("ConnectionFailure");
    drain();
    list->tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"setUsername u", "setPassword p", "connectToHostOnPort ard 5900",
                                        "setUsername (nil)", "setPassword (nil)", "connectToHostOnPort plain 5900"}));
}

// The alert depends on the "error" value, but the clean-up does not. An unknown value such as
// "other" shows no alert and must still free the screen for the next tap.
TEST_F(ConnectionListTest, FailuresOfASavedRecordAlertAndSearchAgain) {
    struct Case {
        platform::Value userInfo;
        std::vector<std::string> alerts;
    } cases[] = {
        {platform::Value(),
         {std::string("Connection Error|ZorvoRemote could not establish a connection with this computer.") + kAdvice}},
        {platform::Value::dictionary({{"error", "password"}}),
         {"Incorrect Password|Has the password changed? Please double-check your password and try connecting again."}},
        {platform::Value::dictionary({{"error", "ARD"}}),
         {"Login Error|Was there a typo? Please double-check your username and password and try connecting again."}},
        {platform::Value::dictionary({{"error", "other"}}), {}},
    };
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    list = presentList(true);
    drain();
    // The passes share one screen, so each also depends on the one before having reset its state.
    for (const auto& c : cases) {
        app->log.clear();
        list->tableView()->tapRowAtIndexPath({0, 0});
        EXPECT_TRUE(list->isConnecting());
        // The search stops while an attempt runs and starts again once it has failed.
        EXPECT_FALSE(list->isSearching());
        ASSERT_TRUE(list->autoConnectAlert());
        post("ConnectionFailure", c.userInfo);
        drain();
        EXPECT_EQ(alerts(), c.alerts) << c.userInfo.description();
        EXPECT_FALSE(list->isConnecting());
        // -1 means that no row is selected.
        EXPECT_EQ(list->selectedServerRow(), -1);
        EXPECT_EQ(list->autoConnectAlert(), nullptr);
        EXPECT_TRUE(list->isSearching());
    }
}

// A found computer has no stored credentials, so the first attempt goes without any. When they are
// refused, the editor opens to ask for them.
TEST_F(ConnectionListTest, DetectedComputerConnectsAndIsSavedOrAsksForCredentials) {
    auto published = publisher->publish({"local.", "_ZorvoRemote._tcp.", "Mac", 41660, {}}, nullptr);
    list = presentList(true);
    platform::RunLoop::main().runUntil([&] { return list->detectedServers().size() == 1; });
    list->tableView()->tapRowAtIndexPath({2, 0});
    // The tap first resolves the service by name. The title changes when the address is known and
    // the connect begins.
    EXPECT_EQ(list->autoConnectAlert()->title(), "Searching for Mac...");
    EXPECT_FALSE(list->isSearching());
    platform::RunLoop::main().runUntil([&] { return !calls().empty(); });
    EXPECT_EQ(list->autoConnectAlert()->title(), "Connecting to Mac...");
    EXPECT_EQ(calls(), (std::vector<std::string>{"setUsername (nil)", "setPassword (nil)", "connectToService Mac 1"}));

    // Credentials wanted: the editor, prefilled with the service, instead of an alert.
    for (const char* error : {"password", "ARD"}) {
        // "password" needs a password alone, while "ARD" needs an account name too, which is the
        // editor's mode 1.
        post("ConnectionFailure", platform::Value::dictionary({{"error", error}}));
        drain();
        auto editor = topEditor();
        ASSERT_TRUE(editor) << error;
        EXPECT_EQ(editor->hostname(), "Mac");
        EXPECT_EQ(editor->domain(), "local.");
        EXPECT_EQ(editor->service(), "_ZorvoRemote._tcp.");
        EXPECT_EQ(editor->entryMode(), std::string(error) == "ARD" ? 1 : 0);
        EXPECT_EQ(editor->title(), "New Connection");
        EXPECT_TRUE(alerts().empty());
        listNav->popViewControllerAnimated(false);
        // Found computers are searched for again after the editor closes, so the row has to be
        // there before it is tapped.
        platform::RunLoop::main().runUntil([&] { return list->detectedServers().size() == 1; });
        app->connection->clear();
        // Starts another attempt, which the next pass makes fail. The one from the last pass is
        // still open after the loop, and the success posted there completes it.
        list->tableView()->tapRowAtIndexPath({2, 0});
        platform::RunLoop::main().runUntil([&] { return !calls().empty(); });
    }

    NotificationRecorder notes{"ConnectCompleted"};
    post("ConnectionSuccess");
    drain();
    // The attempt used no credentials, so the record has none, and no port either: the service is
    // resolved by name each time.
    EXPECT_EQ(record("Mac"), (SecureDataManager::Record{
                                 {"hostname", "Mac"}, {"domain", "local."}, {"service", "_ZorvoRemote._tcp."}}));
    EXPECT_EQ(calls().back(), "getMACAddresses");
    EXPECT_EQ(notes.count("ConnectCompleted"), 1);
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
}

// A saved record with a domain is resolved by name like a found computer, but it uses the stored
// password.
TEST_F(ConnectionListTest, SavedBonjourRecordResolvesWithItsCredentials) {
    auto published = publisher->publish({"local.", "_rfb._tcp.", "Studio", 5900, {}}, nullptr);
    saveRecord("Studio", {{"hostname", "Studio"}, {"domain", "local."}, {"service", "_rfb._tcp."}, {"password", "pw"}});
    // Not published, so it cannot be resolved. It sorts before "Studio" and takes row 0.
    saveRecord("Lost", {{"hostname", "Lost"}, {"domain", "local."}});
    list = presentList(true);
    drain();
    list->tableView()->tapRowAtIndexPath({0, 1});  // Studio
    platform::RunLoop::main().runUntil([&] { return !calls().empty(); });
    EXPECT_EQ(calls(), (std::vector<std::string>{"setUsername (nil)", "setPassword pw", "connectToService Studio 1"}));
    // Ends the attempt on "Studio", so the next tap can start one.
    post("ConnectionFailure");
    drain();
    // Drops the alert of that failure, since the wait below would otherwise end at once.
    app->log.clear();
    list->tableView()->tapRowAtIndexPath({0, 0});  // Lost: not on the network
    platform::RunLoop::main().runUntil([&] { return !alerts().empty(); });
    EXPECT_EQ(alerts(),
              std::vector<std::string>{
                  std::string("Connection Error|ZorvoRemote could not find this computer on the network.") + kAdvice});
    EXPECT_FALSE(list->isConnecting());
    EXPECT_TRUE(list->isSearching());
}

TEST_F(ConnectionListTest, ResolveTimesOutAfterTwelveSeconds) {
    // A registry that never answers a resolve.
    class Silent : public platform::ServicePublisher {
    public:
        std::shared_ptr<platform::PublishedService> publish(const platform::ServiceDescription&, PublishCallback,
                                                            std::shared_ptr<platform::DispatchQueue>) override {
            return nullptr;
        }
        std::shared_ptr<platform::ServiceBrowse> browse(const std::string&, const std::string&, BrowseCallback,
                                                        std::shared_ptr<platform::DispatchQueue>) override {
            return nullptr;
        }
        // Drops the callback without calling it, so the screen's own time limit is what ends the
        // attempt.
        void resolve(const std::string&, const std::string&, const std::string&, ResolveCallback,
                     std::shared_ptr<platform::DispatchQueue>) override {}
    };
    // Has to be in place before the screen is shown, since the screen looks for its services
    // through the shared publisher.
    platform::ServicePublisher::setShared(std::make_shared<Silent>());
    saveRecord("Studio", {{"hostname", "Studio"}, {"domain", "local."}});
    list = presentList(true);
    drain();
    list->tableView()->tapRowAtIndexPath({0, 0});
    // This step and the next stop at 11.9 s and 12.1 s, on either side of the 12 s limit.
    advance(11.9);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(list->isConnecting());
    advance(0.2);
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_FALSE(list->isConnecting());
}

// Edit mode leaves just the saved records to work on. It takes away the setup row and the found
// computers, and it stops the search so that no new rows arrive meanwhile.
TEST_F(ConnectionListTest, EditModeHidesSetupAndFoundComputersAndDeletes) {
    saveRecord("one", {{"hostname", "one"}, {"port", "5900"}});
    saveRecord("two", {{"hostname", "two"}, {"port", "5900"}});
    list = presentList(true);
    drain();
    batch({{'+', service("Mac")}});
    ASSERT_EQ(list->tableView()->numberOfSections(), 4);
    list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
    auto table = list->tableView();
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Done);
    // The setup section stays, empty, while the section of found computers is removed, which
    // brings four sections down to three.
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_FALSE(list->isSearching());
    EXPECT_TRUE(table->inconsistencies().empty());
    // Row 2 is "Add Connection", which must not offer a delete control.
    EXPECT_EQ(list->tableViewEditingStyleForRowAtIndexPath(*table, {0, 2}), ui::UITableViewCellEditingStyle::None);

    // The host's own settings file is named after its id. The content does not matter here, only
    // whether the file goes with the record.
    const auto hostSettings = home.documents() / "two-settings.plist";
    ASSERT_TRUE(platform::writeFileAtomically(hostSettings, std::string_view("<plist/>")).ok());
    // Row 1 goes first, so "one" is still at row 0 for the second deletion.
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, 1}));  // delete "two" in edit mode
    EXPECT_EQ(store().entries(), std::vector<std::string>{"one"});
    EXPECT_EQ(record("two"), SecureDataManager::Record{}) << "its secure items are gone";
    EXPECT_FALSE(std::filesystem::exists(hostSettings)) << "and its own settings";
    ASSERT_TRUE(table->tapEditingControlAtIndexPath({0, 0}));  // and the last one
    EXPECT_EQ(store().count(), 0u);
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Done)
        << "in edit mode the Done button stays";

    list->navigationItem().rightBarButtonItem()->sendAction();  // Done
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    // The search starts again 0.4 s after Done: not yet at 0.39 s, but running at 0.41 s.
    advance(0.39);
    EXPECT_FALSE(list->isSearching());
    advance(0.02);
    EXPECT_TRUE(list->isSearching());
    EXPECT_TRUE(table->inconsistencies().empty());
}

// A swipe works outside edit mode, so there is no Done to press afterwards. The screen has to
// leave editing and take away the Edit button by itself.
TEST_F(ConnectionListTest, SwipeDeletingTheLastRecordLeavesEditing) {
    saveRecord("only", {{"hostname", "only"}, {"port", "5900"}});
    list = presentList(true);
    drain();
    ASSERT_TRUE(list->tableView()->swipeToDeleteRowAtIndexPath({0, 0}));
    EXPECT_EQ(store().count(), 0u);
    EXPECT_FALSE(list->tableView()->isEditing());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(rowTexts(0), std::vector<std::string>{"Add Connection"});
    EXPECT_TRUE(list->tableView()->inconsistencies().empty());
}

// A stored user name selects the editor's mode 1, so the form has a row for it.
TEST_F(ConnectionListTest, EditingARecordOpensTheFilledEditor) {
    saveRecord("mac", {{"hostname", "mac"},
                       {"port", "5900"},
                       {"username", "anna"},
                       {"password", "pw"},
                       {"mac", "aa:bb:cc:dd:ee:ff"}});
    list = presentList(true);
    drain();
    list->startEditing();
    list->tableView()->tapRowAtIndexPath({0, 0});
    auto editor = topEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->editEntry());
    EXPECT_EQ(editor->entryMode(), 1);
    EXPECT_EQ(editor->username(), "anna");
    EXPECT_EQ(editor->mac(), "aa:bb:cc:dd:ee:ff");
    // The id the record had on opening is kept apart from the host field, so saving under a new
    // name can still clear the old entry.
    EXPECT_EQ(editor->oldHostname(), "mac");
    EXPECT_TRUE(calls().empty()) << "no connect while editing";
}

// Computers found before the pause may be gone afterwards, so they are dropped. The automatic
// connect counts as not yet attempted and runs again on return.
TEST_F(ConnectionListTest, BackgroundForgetsFoundComputersAndForegroundRetries) {
    saveRecord("pc", {{"hostname", "pc"}, {"port", "5900"}});
    setSetting("AutoConnect", "pc");
    list = presentList(true);
    drain();
    // Gives the screen something to forget; without it no section would be deleted.
    batch({{'+', service("Mac")}});
    post(ui::UIApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(list->autoConnectAttempted());
    EXPECT_FALSE(list->isSearching());
    EXPECT_TRUE(list->detectedServers().empty());
    EXPECT_EQ(lastUpdate(), "deleteSections 2 fade");
    post(ui::UIApplicationWillEnterForegroundNotification);
    // The return is handled 0.3 s later, so at 0.29 s nothing has reached the connection.
    advance(0.29);
    EXPECT_TRUE(calls().empty());
    advance(0.02);
    // At this moment the screen may be searching or may have started the connect. The drain below
    // brings it to the connect.
    EXPECT_TRUE(list->isSearching() || !calls().empty());
    drain();
    EXPECT_EQ(calls().back(), "connectToHostOnPort pc 5900") << "the automatic connect runs again";
}

// The screen closes at once, and the report follows 0.1 s later: the log is empty at 0.09 s and
// filled at 0.11 s.
TEST_F(ConnectionListTest, CancelClosesAndReportsDisconnected) {
    list = presentList(true);
    drain();
    list->navigationItem().leftBarButtonItem()->sendAction();
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
    advance(0.09);
    EXPECT_TRUE(app->log.empty());
    advance(0.02);
    EXPECT_EQ(app->log, std::vector<std::string>{"showDisconnectedAlert"});
}

}  // namespace
}  // namespace zr::testing
