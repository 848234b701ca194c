// The saved logins, driven as the user drives them: the form saves, renames and replaces
// logins and explains what is missing; the list shows each with its site's icon, types a login
// with the pauses between its parts and closes, and deletes in edit mode. The passwords live
// in the secure store, never in the list of titles.
#include <sys/stat.h>

#include <fstream>

#include "ScreensFixture.h"
#include "common/NotificationRecorder.h"
#include "common/TableRows.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "screens/LoginDetailViewController.h"
#include "screens/LoginListViewController.h"
#include "screens/TextFieldCell.h"
#include "ui/ImageCodec.h"
#include "ui/UIImageView.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

// Shared ground for the login tests: the store is reached directly through `logins()`, the screens
// through the navigation controller. A test sets `list` with `openList()` before it calls
// `rows()`, which dereferences it. The form is never kept; `form()` looks it up again on each
// call.
class LoginsTest : public ScreensTest {
protected:
    // Builds a new manager on each call over the home's documents folder, so the tests' own reads
    // and writes don't go through an object the screen holds.
    SecureDataManager logins() const { return SecureDataManager(home.documents().string(), kLoginsStore); }
    // A failed ASSERT leaves only this helper, not the calling test.
    void saveLogin(const std::string& title, const std::string& user, const std::string& password) {
        ASSERT_TRUE(logins().addEntryWithId({{"username", user}, {"password", password}}, title).ok());
    }
    // Keys without a value are left out, so a deleted or unknown login compares equal to an empty
    // `Record{}`. A login saved with an empty user name still has its "username" key, with "" as
    // the value.
    SecureDataManager::Record record(const std::string& title) const {
        SecureDataManager::Record out;
        auto store = logins();
        for (const char* key : {"username", "password"})
            if (auto v = store.getValueForKeyWithEntryId(key, title)) out[key] = *v;
        return out;
    }
    /// The list, pushed as the delegate's `raiseLogins` pushes it.
    std::shared_ptr<LoginListViewController> openList() {
        auto list = std::dynamic_pointer_cast<LoginListViewController>(
            ui::UIViewController::controllerNamed("LoginListViewController"));
        EXPECT_TRUE(list);
        rootNav->pushViewControllerAnimated(list, false);
        drain();
        return list;
    }
    // Null whenever the top controller is something else, so the tests also use it to ask whether
    // the form is open.
    std::shared_ptr<LoginDetailViewController> form() const {
        return std::dynamic_pointer_cast<LoginDetailViewController>(rootNav->topViewController());
    }
    // Rows are 0 title, 1 user name, 2 password. The table is laid out first so that its cells are
    // there to be found; the result is null without an open form or a text field cell in that row.
    std::shared_ptr<ui::UITextField> field(long row) {
        auto f = form();
        if (!f) return nullptr;
        f->tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(f->tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->textField() : nullptr;
    }
    /// Fills the open form field by field, as the user types, pressing Return after each; the
    /// Return in the password field saves.
    void fillForm(const std::string& title, const std::string& user, const std::string& password) {
        // The focus is checked before each row is filled: row 0 must have it when the form opens,
        // and each Return must have moved it on to the next row.
        for (auto [row, text] : {std::pair{0L, title}, std::pair{1L, user}, std::pair{2L, password}}) {
            auto f = field(row);
            ASSERT_TRUE(f) << "row " << row;
            EXPECT_TRUE(f->isFirstResponder()) << "row " << row << " has the focus by then";
            // Replaces the whole text instead of appending, so the same helper works on an empty
            // form and on one filled with a saved login.
            f->replaceRangeWithText({0, f->textLength()}, text);
            f->pressReturn();
            drain();
        }
    }
    std::vector<std::string> rows() { return rowTexts(*list->tableView(), 0); }

    std::shared_ptr<LoginListViewController> list;
    NotificationRecorder notes{"LoginCreated"};
};

// The steps run on one store and build on each other, so their order matters. `ids` is the
// complete sorted list after a step, and `created` a running total: a new login raises it even
// when it replaces an existing title, while an edit leaves it alone. "bank" before "Gmail" shows
// that sorting ignores case, since plain byte order would put the capital first.
TEST_F(LoginsTest, TheFormSavesRenamesAndReplaces) {
    list = openList();
    EXPECT_EQ(list->title(), "Logins");
    EXPECT_EQ(rows(), (Ids{"Add a Login..."}));
    EXPECT_FALSE(list->navigationItem().rightBarButtonItem()) << "nothing to edit yet";

    struct Step {
        const char* name;
        long editRow;  // -1: a new login from "Add a Login..."
        const char* title;
        const char* user;
        const char* password;
        Ids ids;
        int created;  // "LoginCreated" so far
    } steps[] = {
        {"a new login", -1, "Gmail", "me@example.test", "pw1", {"Gmail"}, 1},
        {"a second one", -1, "bank", "", "pin", {"bank", "Gmail"}, 2},
        {"renaming the second row", 1, "Mail", "me@example.test", "pw2", {"bank", "Mail"}, 2},
        {"a new login under a title that exists", -1, "bank", "other", "pin2", {"bank", "Mail"}, 3},
        {"editing a login under its own title", 0, "bank", "ann", "pin3", {"bank", "Mail"}, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Scroll records pile up over the steps; the count taken here lets the check below look
        // only at those this step adds.
        const std::size_t scrollsBefore = list->tableView()->scrollRecords().size();
        if (s.editRow < 0) {
            EXPECT_EQ(ui::tapText(*window, "Add a Login..."), "");
        } else {
            // Edit mode has to be on before the row is tapped, because outside it a tap types the
            // login instead of opening the form.
            list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
            list->tableView()->tapRowAtIndexPath({0, s.editRow});
        }
        drain();
        ASSERT_TRUE(form());
        EXPECT_EQ(form()->title(), s.editRow < 0 ? "New Login" : "Edit Login");
        fillForm(s.title, s.user, s.password);
        EXPECT_EQ(rootNav->topViewController(), list) << "the form closed";
        EXPECT_EQ(logins().sortedEntries(), s.ids);
        EXPECT_EQ(record(s.title), (SecureDataManager::Record{{"username", s.user}, {"password", s.password}}));
        EXPECT_EQ(notes.count("LoginCreated"), s.created);
        if (s.editRow < 0) {
            // Back on the list after a new login, its last row is scrolled into view.
            const auto& records = list->tableView()->scrollRecords();
            // The last login, not the last row of the table: with two logins this is row 1, while
            // "Add a Login..." sits in row 2.
            const ui::NSIndexPath last{0, static_cast<long>(s.ids.size()) - 1};
            EXPECT_TRUE(std::any_of(records.begin() + static_cast<long>(scrollsBefore), records.end(), [&](auto& r) {
                return r.indexPath == last && r.position == ui::UITableViewScrollPosition::Bottom && !r.animated;
            }));
        }
        // The same button ends edit mode. It is pressed only if the list is still editing, as it
        // would otherwise switch editing on for the next step.
        if (list->tableView()->isEditing()) list->navigationItem().rightBarButtonItem()->sendAction();  // Done
        Ids shown = s.ids;
        shown.push_back("Add a Login...");
        EXPECT_EQ(rows(), shown);
    }
    EXPECT_EQ(record("Gmail"), SecureDataManager::Record{}) << "the renamed login's items went with its title";
}

// Each case edits "Bank" while the store can't be written, checks that neither login changed, then
// saves the same form again with the store restored. The titles cover the three ways a save can
// go: to a free title, onto itself and onto another login.
TEST_F(LoginsTest, AStoreThatRefusesTheEditKeepsTheSavedLoginAndSaysSo) {
    saveLogin("Bank", "ann", "old-pin");
    const SecureDataManager::Record saved{{"username", "ann"}, {"password", "old-pin"}};
    struct Case {
        const char* name;
        const char* title;
    } cases[] = {
        {"renamed", "Bank 2"},
        {"under its own title", "Bank"},
        {"renamed over another title", "Work"},
    };
    saveLogin("Work", "bob", "work-pin");
    list = openList();
    const fs::path store = world.secureStoreFolder();
    const fs::path aside = store.string() + ".aside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one alert is expected per case, so what earlier cases logged has to go first.
        app->log.clear();
        list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
        list->tableView()->tapRowAtIndexPath({0, 0});
        drain();
        ASSERT_TRUE(form());
        // Row 0 is "Bank" because it sorts before "Work"; the rest of the case relies on this
        // being the login under edit.
        ASSERT_EQ(form()->entryId(), "Bank");
        // The secure store cannot be written while the user types: its folder is a file now.
        fs::rename(store, aside);
        // The temporary stream closes at the end of this statement, so the file is in place before
        // typing starts. Nothing can be created below a path that is a regular file, whatever the
        // user's permissions, so the refusal also happens when the tests run as root.
        std::ofstream(store) << "not a folder";
        fillForm(c.title, "carol", "new-pin");
        // The file must go first, since a folder can't be renamed onto a regular file. Both calls
        // come before the next ASSERT, so a failed check doesn't leave the store displaced.
        fs::remove(store);
        fs::rename(aside, store);

        ASSERT_TRUE(form()) << "the form stays open with what was typed";
        EXPECT_EQ(field(0)->text(), c.title);
        EXPECT_EQ(field(2)->text(), "new-pin");
        const auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        // Only the start and end of the message are fixed; whatever stands between them is left
        // open.
        EXPECT_TRUE(shown[0].starts_with(std::string("Login Not Saved|The login \"") + c.title +
                                         "\" could not be stored."))
            << shown[0];
        EXPECT_TRUE(shown[0].ends_with("The saved login is unchanged.")) << shown[0];
        EXPECT_EQ(logins().sortedEntries(), (Ids{"Bank", "Work"}));
        EXPECT_EQ(record("Bank"), saved);
        EXPECT_EQ(record("Work"), (SecureDataManager::Record{{"username", "bob"}, {"password", "work-pin"}}));
        // A rename that failed must not leave items behind under the new title.
        EXPECT_EQ(record("Bank 2"), SecureDataManager::Record{});
        EXPECT_EQ(notes.count("LoginCreated"), 0);

        // With the store back, the same Save goes through.
        form()->navigationItem().rightBarButtonItem()->sendAction();
        drain();
        EXPECT_EQ(rootNav->topViewController(), list);
        EXPECT_EQ(record(c.title), (SecureDataManager::Record{{"username", "carol"}, {"password", "new-pin"}}));
        // The two logins as they were, for the next case.
        ASSERT_TRUE(logins().removeEntryWithId("Bank 2").ok());
        // Saving under an existing title replaces its values, which undoes the second case; the
        // third needs both lines, as its rename removed "Bank" and overwrote "Work". The removal
        // above must report success even in those two cases, where there is no "Bank 2".
        saveLogin("Bank", "ann", "old-pin");
        saveLogin("Work", "bob", "work-pin");
        if (list->tableView()->isEditing()) list->navigationItem().rightBarButtonItem()->sendAction();  // Done
    }
}

TEST_F(LoginsTest, AnEditedLoginShowsItsFields) {
    saveLogin("Work", "ann", "s3cret");
    list = openList();
    list->navigationItem().rightBarButtonItem()->sendAction();
    list->tableView()->tapRowAtIndexPath({0, 0});
    drain();
    ASSERT_TRUE(form());
    // `rowTexts` joins a cell's label and its visible text with " | ", so the bare "Password"
    // means that nothing is shown, although the field does hold the password, as checked below.
    EXPECT_EQ(rowTexts(*form()->tableView(), 0), (Ids{"Title | Work", "Login | ann", "Password"}))
        << "the password field shows no text";
    EXPECT_TRUE(field(2)->isSecureTextEntry());
    EXPECT_EQ(field(2)->text(), "s3cret");
    EXPECT_EQ(field(1)->keyboardType(), ui::UIKeyboardType::EmailAddress);
}

// The title is checked before the password: with both empty, only the title's message appears. The
// user name is filled in throughout, and no message asks for it.
TEST_F(LoginsTest, AnIncompleteFormExplainsWhatIsMissing) {
    struct Case {
        const char* title;
        const char* password;
        const char* message;
    } cases[] = {
        {"", "pw", "Please enter a title."},
        {"Site", "", "Please enter a password."},
        {"", "", "Please enter a title."},
    };
    list = openList();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "title \"" << c.title << "\", password \"" << c.password << "\"");
        app->log.clear();
        EXPECT_EQ(ui::tapText(*window, "Add a Login..."), "");
        drain();
        fillForm(c.title, "user", c.password);
        // Comparing the entire log also proves that the refused save made no other logged call.
        EXPECT_EQ(app->log,
                  (std::vector<std::string>{std::string("showAlertWithMessage Login Incomplete|") + c.message}));
        EXPECT_TRUE(form()) << "the form stays";
        form()->navigationItem().rightBarButtonItem()->sendAction();  // Save, the same check
        // The Return in the password field gave the first entry and the Save button the second.
        EXPECT_EQ(app->log.size(), 2u);
        // Leaves the form without saving, so that the next case can tap the add row in the list
        // again.
        rootNav->popViewControllerAnimated(false);
        drain();
    }
    EXPECT_EQ(logins().count(), 0u);
    EXPECT_EQ(notes.count("LoginCreated"), 0);
}

// A title matches when it begins with a site's name, in any case and with anything after it:
// "facebook2" matches, "My facebook" does not. "googlemail" therefore gets Google's icon and not
// Gmail's. Everything else, the empty title included, gets the blank one.
TEST_F(LoginsTest, SiteIconsByTitle) {
    struct Case {
        const char* title;
        const char* icon;
    } cases[] = {
        {"Gmail", "gmail.png"},
        {"GMAIL work", "gmail.png"},
        {"gmail", "gmail.png"},
        {"googlemail", "google.png"},
        {"Google Docs", "google.png"},
        {"YouTube", "youtube.png"},
        {"facebook2", "facebook.png"},
        {"My facebook", "blank.png"},
        {"bank", "blank.png"},
        {"", "blank.png"},
        {"Craigslist", "craigslist.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(faviconNameForTitle(c.title), c.icon) << "\"" << c.title << "\"";

    // The list shows the bundle's picture of that name.
    saveLogin("Gmail", "me", "pw");
    // Saved second but shown first, which is why the loop below expects the blank icon in row 0.
    saveLogin("bank", "", "pin");
    list = openList();
    for (auto [row, icon] : {std::pair{0L, "blank.png"}, std::pair{1L, "gmail.png"}}) {
        auto cell = list->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        auto shown = cell->imageView()->image();
        ASSERT_TRUE(shown) << icon;
        // The expected width comes from the bundle's own file, so replacing an icon with one of
        // another size needs no change here.
        auto file = platform::readFile(fs::path(platform::Bundle::mainBundle().resourcePath()) / "Favicons" / icon);
        ASSERT_TRUE(file.ok()) << icon;
        auto expected = ui::decodeImage(*file);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(shown->pixelWidth(), (*expected)->width()) << icon;
        EXPECT_EQ(list->tableView()->rectForRowAtIndexPath({0, row}).size.height, 55) << "rows are 55 points high";
    }
}

// Each part follows the one before by 0.1 seconds. An empty user name drops its TAB as well, so
// the password moves up to 0.0 and ENTER from 0.3 to 0.1.
TEST_F(LoginsTest, TappingALoginTypesItWithPausesAndCloses) {
    struct Case {
        const char* name;
        const char* user;
        std::vector<std::pair<double, std::string>> typed;  // seconds after the tap, call
    } cases[] = {
        {"user name and password",
         "ann",
         {{0.0, "doCharactersOnProfileWithOption ann 0 0"},
          {0.1, "doKeyOnProfile TAB 0"},
          {0.2, "doCharactersOnProfileWithOption s3cret 0 0"},
          {0.3, "doKeyOnProfile ENTER 0"}}},
        {"password only", "", {{0.0, "doCharactersOnProfileWithOption s3cret 0 0"}, {0.1, "doKeyOnProfile ENTER 0"}}},
    };
    app->connection->connected = false;  // typed all the same: the list does not ask
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the title "Site", so the second save replaces the first login and the
        // list still has a single row of that name.
        saveLogin("Site", c.user, "s3cret");
        list = openList();
        app->connection->clear();
        // Read right before the tap, as the expected times count from there.
        const double start = platform::Clock::current().nowSeconds();
        EXPECT_EQ(ui::tapText(*window, "Site"), "");
        // There is no drain between the tap and this read, so the whole sequence, pauses included,
        // must be over when `tapText` returns.
        const auto calls = app->connection->calls();
        // Has to stop the test on a mismatch, because the loop indexes both lists by the same `i`.
        ASSERT_EQ(calls.size(), c.typed.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].text, c.typed[i].second);
            EXPECT_NEAR(calls[i].time - start, c.typed[i].first, 1e-6) << calls[i].text;
            EXPECT_TRUE(calls[i].onMainThread);
        }
        drain();
        EXPECT_NE(rootNav->topViewController(), list) << "the list closed";
    }
}

// With one login, row 0 is the login and row 1 the add row. Both ways of touching the add row in
// edit mode are tried before the real deletion, so the login must survive them.
TEST_F(LoginsTest, DeletingTheOnlyLoginLeavesTheAddRow) {
    saveLogin("Only", "u", "p");
    list = openList();
    ASSERT_EQ(rows(), (Ids{"Only", "Add a Login..."}));
    list->navigationItem().rightBarButtonItem()->sendAction();  // Edit
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->systemItem(), ui::UIBarButtonSystemItem::Done);
    EXPECT_FALSE(list->tableView()->tapEditingControlAtIndexPath({0, 1})) << "the add row cannot be deleted";
    list->tableView()->tapRowAtIndexPath({0, 1});
    drain();
    EXPECT_EQ(rootNav->topViewController(), list) << "while editing, the add row adds nothing";
    ASSERT_TRUE(list->tableView()->tapEditingControlAtIndexPath({0, 0}));
    // The store is checked straight after the tap: the login is gone by then, with no further
    // confirmation.
    EXPECT_EQ(logins().count(), 0u);
    EXPECT_EQ(record("Only"), SecureDataManager::Record{});
    // The rows are read only after time has moved on, unlike the store.
    advance(0.3);
    EXPECT_EQ(rows(), (Ids{"Add a Login..."}));
    EXPECT_TRUE(list->tableView()->inconsistencies().empty());
}

// Looks at the files themselves instead of asking the manager, so it depends on the name
// "Logins.plist" and on the store's items being property lists with the secret as a data value.
TEST_F(LoginsTest, PasswordsLiveInTheSecureStoreNotInTheListOfTitles) {
    list = openList();
    EXPECT_EQ(ui::tapText(*window, "Add a Login..."), "");
    drain();
    fillForm("Router", "admin", "pa55-unique-word");
    // Read as raw bytes and searched as text, so a user name or password would be noticed under
    // whatever key it stood. The password is an unusual word so that a match can't be chance.
    const auto idList = platform::readFile(home.documents() / "Logins.plist");
    ASSERT_TRUE(idList.ok());
    const std::string text(idList->begin(), idList->end());
    EXPECT_NE(text.find("Router"), std::string::npos) << "the titles are the list";
    EXPECT_EQ(text.find("pa55-unique-word"), std::string::npos);
    EXPECT_EQ(text.find("admin"), std::string::npos);
    // The secure store keeps its items owner-only.
    struct stat folder {};
    ASSERT_EQ(::stat(world.secureStoreFolder().c_str(), &folder), 0);
    // The mask removes the file type bits that `st_mode` also carries.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string password = "pa55-unique-word";
    bool found = false;
    for (const auto& item : fs::directory_iterator(world.secureStoreFolder())) {
        auto stored = platform::readPropertyListFile(item.path());
        ASSERT_TRUE(stored.ok()) << item.path();
        // The items' key names are not assumed: every data value in each dictionary is compared
        // with the password.
        if (auto d = stored->asDictionary())
            for (const auto& key : d->keys())
                if (auto data = (*d)[key].asData())
                    found = found || std::string(data->begin(), data->end()) == password;
        struct stat file {};
        ASSERT_EQ(::stat(item.path().c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u) << item.path();
    }
    // Without this, an empty folder would pass, since the loop's checks would never run.
    EXPECT_TRUE(found) << "the password is one of the store's items";
}

}  // namespace
}  // namespace zr::testing
