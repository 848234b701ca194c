/*
 * Shows and stores the form for one computer, either a new one to connect to or a saved one to
 * edit. A fixed list holds every possible row, and showsRow filters it by isBonjourHost_,
 * entryMode_ and editEntry_, so row numbers always count the rows shown. Typed text lives in form_
 * under the row's kind, not in the reusable cells. The last field leads to finalStep, which saves
 * and goes back when editing, and otherwise starts an attempt whose success calls saveEntry.
 * Connection notifications are observed from the first view load until destruction.
 */
#include "screens/ConnectionDetailViewController.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/ConnectionRecord.h"
#include "screens/ConnectionScreensSupport.h"
#include "screens/ProgressAlert.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "ui/UIViewController.h"

namespace zr {

using Row = ConnectionDetailViewController::Row;
namespace Rec = ConnectionRecord;

namespace {

constexpr float kLabelRatio = 0.42f;
// Tags let the text field callbacks recognise these two fields without looking up their cells; the
// other fields carry 0.
constexpr long kPasswordTag = 1;
constexpr long kMacTag = 2;

// The order matters: connectToHost, connectToService and textFieldShouldReturn address rows by
// their position among those shown. Username and Name are two captions for the same value and are
// never shown together.
const ConnectionFormRow kFormRows[] = {
    {Row::Host, "Host", "IP Address", ui::UIKeyboardType::NumbersAndPunctuation, ui::UIReturnKeyType::Next, false, 0},
    {Row::Username, "Username", "Account name", ui::UIKeyboardType::ASCIICapable, ui::UIReturnKeyType::Next, false, 0},
    {Row::Name, "Name", "Your Mac account", ui::UIKeyboardType::ASCIICapable, ui::UIReturnKeyType::Next, false, 0},
    {Row::Password, "Password", "It's a secret!", ui::UIKeyboardType::Default, ui::UIReturnKeyType::Done, true,
     kPasswordTag},
    {Row::Port, "Port", "", ui::UIKeyboardType::Default, ui::UIReturnKeyType::Done, false, 0},
    {Row::Mac, "MAC Address", "<optional>", ui::UIKeyboardType::Default, ui::UIReturnKeyType::Done, false, kMacTag},
};
const ConnectionFormRow kSwitchRows[] = {
    {Row::AutoConnect, "Auto-Connect", "", ui::UIKeyboardType::Default, ui::UIReturnKeyType::Default, false, 0},
};

const char* const kMacFooter = "Enter a MAC (hardware) address to\nenable Wake-on-LAN functionality.";
const char* const kAutoConnectFooter = "Automatically connect to this computer\nwhen ZorvoRemote launches.";

// Every row a form can show, in order; `showsRow` picks those of the computer's kind and
// mode. The footers show only while a saved record is edited.
const ui::StaticSection<ConnectionFormRow> kSections[] = {{nullptr, kMacFooter, kFormRows},
                                                          {nullptr, kAutoConnectFooter, kSwitchRows}};
}  // namespace

ConnectionDetailViewController::ConnectionDetailViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kSections), port_(Rec::kDefaultPort) {}

ConnectionDetailViewController::~ConnectionDetailViewController() {
    // me_ is null until the first view load, so a form that was never displayed has nothing to
    // remove. The target is kept from registration because weak_from_this() is already expired
    // inside a destructor.
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
    if (serviceResolver_) serviceResolver_->setDelegate({});
}

std::shared_ptr<ConnectionDetailViewController> ConnectionDetailViewController::self() {
    return std::static_pointer_cast<ConnectionDetailViewController>(sharedController());
}

// --- life cycle ---

void ConnectionDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    isConnecting_ = false;
    // A domain is what marks a Bonjour computer. This is decided before the table is reloaded,
    // since showsRow depends on it.
    isBonjourHost_ = !domain_.empty();
    reloadStaticTable();
    if (!dataManager_) {
        auto app = AppServices::shared();
        dataManager_ =
            std::make_unique<SecureDataManager>(app ? app->settings()->documentsDirectory() : "", kConnectionsStore);
    }
    // What was typed and the observers are the screen's: a view loaded again after a memory
    // warning shows the form as it was left and observes nothing twice.
    if (!isFirstViewLoad()) return;
    // Every kind gets its starting text, including rows that are not shown.
    for (const auto& row : kFormRows) form_[row.kind] = initialText(row.kind);
    auto& center = platform::NotificationCenter::defaultCenter();
    me_ = platform::Target(weak_from_this());
    const platform::Target& me = me_;
    std::weak_ptr<ConnectionDetailViewController> weak = self();
    center.addObserver(me, kConnectionSuccessNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleConnectionSuccessNotification();
    });
    center.addObserver(me, kConnectionFailureNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleConnectionFailureNotification(n.userInfo);
    });
    ui::observeBackgroundAndForeground(me, weak, &ConnectionDetailViewController::handleBackgroundNotification,
                                       &ConnectionDetailViewController::handleForegroundNotification);
}

void ConnectionDetailViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    setTitle(editEntry_ ? "Edit Connection" : "New Connection");
    // Remembers the name the record is stored under, so that saveEntry can remove it after a
    // rename. For a new connection it is not set here.
    if (editEntry_) oldHostname_ = hostname_;
}

void ConnectionDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    if (!editEntry_) focusRow(0);
}

void ConnectionDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillDisappear(animated);
    dismissProgressAlert(connectionAlert_);
    // A connect queued from the form must not run once the form is gone.
    auto& loop = platform::RunLoop::main();
    const platform::Target me(weak_from_this());
    // Adding the two counts makes both cancellations run, where || would skip the second once the
    // first found something. A sum above 0 means a connect was still waiting and will now report
    // no outcome, so the attempt is over. With a sum of 0 the flag stays, and an attempt already
    // under way can still be handled.
    if (loop.cancelPreviousPerformRequestsWithTarget(me, "connectToHost") +
            loop.cancelPreviousPerformRequestsWithTarget(me, "connectToService") >
        0)
        isConnecting_ = false;
}

// --- the form ---

bool ConnectionDetailViewController::showsRow(const ConnectionFormRow& row) const {
    // Mode 1 asks for an account name as well as a password. A new typed computer then shows Host,
    // Username, Password and Port, and a new Bonjour one shows Name and Password.
    const bool accountName = entryMode_ == 1;
    switch (row.kind) {
        case Row::Host:
        case Row::Port: return !isBonjourHost_;
        case Row::Username: return !isBonjourHost_ && accountName;
        case Row::Name: return isBonjourHost_ && accountName;
        case Row::Password: return true;
        case Row::Mac:
        case Row::AutoConnect: return editEntry_;
    }
    return false;
}

std::vector<Row> ConnectionDetailViewController::formRows() {
    std::vector<Row> rows;
    const auto& table = staticTable();
    // Only section 0 is listed, so the Auto-Connect switch in section 1 never appears among the
    // form's rows.
    for (long r = 0; r < table.numberOfRowsInSection(0); ++r) rows.push_back(table.rowAt({0, r})->kind);
    return rows;
}

std::string ConnectionDetailViewController::initialText(Row row) const {
    switch (row) {
        case Row::Host: return hostname_;
        case Row::Username:
        case Row::Name: return username_.value_or("");
        case Row::Password: return password_;
        case Row::Port: return port_;
        case Row::Mac: return mac_;
        case Row::AutoConnect: return {};
    }
    return {};
}

std::string ConnectionDetailViewController::textOf(Row row) const {
    const auto it = form_.find(row);
    // An entry that is present wins even when it is empty, so a field the user cleared does not
    // fall back to the stored value. The fallback serves calls made before the first view load has
    // filled form_.
    return it != form_.end() ? it->second : initialText(row);
}

std::string ConnectionDetailViewController::rowText(long row) {
    const auto rows = formRows();
    // A row outside the form gives an empty text, not an error.
    return row >= 0 && row < static_cast<long>(rows.size()) ? textOf(rows[row]) : std::string();
}

ui::UITableViewCellPtr ConnectionDetailViewController::cellForRow(ui::UITableView& t, const ConnectionFormRow& formRow,
                                                                  ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (formRow.kind == Row::AutoConnect) {
        auto cell = SwitchCell::dequeueOrCreate(t);
        cell->cellLabel()->setText(formRow.label);
        auto sw = cell->cellSwitch();
        auto settings = AppServices::shared() ? AppServices::shared()->settings() : nullptr;
        // The switch compares with hostname_, the name the form was opened with, and not with text
        // typed into the Host row since.
        sw->setOn(settings && settings->getValueForSetting("AutoConnect").stringValue() == hostname_);
        sw->setEnabled(true);
        std::weak_ptr<ConnectionDetailViewController> weak = self();
        cell->setValueChangedAction(platform::Target(weak), "toggleAutoConnect",
                                    [weak](ui::UIControl& c, ui::UIEvent*) {
                                        if (auto s = weak.lock()) s->toggleAutoConnect(static_cast<ui::UISwitch&>(c));
                                    });
        return cell;
    }
    auto cell = TextFieldCell::dequeueOrCreate(t);
    cell->setLabelRatio(kLabelRatio);
    cell->textLabel()->setText(formRow.label);
    auto field = cell->textField();
    // Everything a row sets is set on every use, so a reused field keeps nothing of its last row.
    field->setDelegate(self());
    field->setTag(formRow.tag);
    field->setKeyboardType(formRow.keyboard);
    field->setReturnKeyType(formRow.returnKey);
    field->setSecureTextEntry(formRow.secure);
    field->setPlaceholder(formRow.placeholder);
    field->setText(textOf(formRow.kind));
    std::weak_ptr<ConnectionDetailViewController> weak = self();
    // A reused field still carries the action of its previous row. Left in place, typing here
    // would also overwrite that other row's text in form_.
    field->removeTargetActionForControlEvents({}, "", ui::UIControlEventEditingChanged);
    field->addTargetActionForControlEvents(
        platform::Target(weak), "textChanged",
        [weak, row = formRow.kind](ui::UIControl& c, ui::UIEvent*) {
            // The kind is captured instead of the row number, so the text reaches the right entry
            // whichever rows are shown.
            if (auto s = weak.lock()) s->form_[row] = static_cast<ui::UITextField&>(c).text();
        },
        ui::UIControlEventEditingChanged);
    return cell;
}

std::optional<std::string> ConnectionDetailViewController::tableViewTitleForFooterInSection(ui::UITableView& t,
                                                                                            long section) {
    if (!editEntry_) return std::nullopt;
    return StaticTableViewController::tableViewTitleForFooterInSection(t, section);
}

void ConnectionDetailViewController::didSelectRow(ui::UITableView&, const ConnectionFormRow& row, ui::NSIndexPath ip) {
    if (row.kind != Row::AutoConnect) focusRow(ip.row);
}

void ConnectionDetailViewController::focusRow(long row) {
    auto table = tableView();
    // Cells exist only once the table is laid out; without this the lookup could find none, and
    // the focus would silently stay where it was.
    table->layoutIfNeeded();
    if (auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row})))
        cell->textField()->becomeFirstResponder();
}

std::optional<long> ConnectionDetailViewController::rowOfField(const ui::UITextField& field) {
    auto table = tableView();
    // Only visible cells are searched, so a field whose row has scrolled away gives nullopt.
    for (const auto& c : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(c);
        if (cell && cell->textField().get() == &field) {
            if (auto ip = table->indexPathForCell(*cell); ip && ip->section == 0) return ip->row;
        }
    }
    return std::nullopt;
}

// --- text fields ---

bool ConnectionDetailViewController::textFieldShouldChangeCharactersInRangeReplacementString(
    ui::UITextField& field, platform::Range, const std::string& string) {
    ZR_DCHECK_MAIN_THREAD();
    if (field.tag() != kMacTag) return true;
    const MacFieldEdit edit = filterMacFieldEdit(field.text(), string);
    if (edit.newText) {
        field.setText(*edit.newText);
        // Written here as well as into the field, so that form_ holds the filtered text without
        // relying on an editing event for a change made by code.
        form_[Row::Mac] = *edit.newText;
    }
    return edit.accept;
}

bool ConnectionDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // Return in the password field finishes the form even when a Port or MAC row follows, so this
    // is tested before any row number.
    if (field.tag() == kPasswordTag) {
        finalStep();
        return false;
    }
    const auto row = rowOfField(field);
    if (!row) return false;
    // With an account name, rows 0 and 1 pass the focus on, as from Host to Username to Password;
    // without one, only row 0 does. Later rows finish: Port is row 3 in the first case and row 2
    // in the second, and a typed computer's MAC row follows at 4 or 3.
    if (*row == 0 || (entryMode_ == 1 && *row == 1))
        focusRow(*row + 1);
    else if (*row >= 1 && *row <= 4)
        finalStep();
    return false;
}

void ConnectionDetailViewController::finalStep() {
    // Editing a saved record stores it and goes back without connecting.
    if (editEntry_) {
        saveEntry();
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    } else if (!isConnecting_) {
        // Set before the attempt starts, so that its outcome is accepted and a second press of
        // Return cannot start another one.
        isConnecting_ = true;
        saveLogin();
    }
}

// --- storing ---

void ConnectionDetailViewController::saveEntry() {
    ZR_DCHECK_MAIN_THREAD();
    SecureDataManager::Record record;
    auto put = [&](const char* key, const std::string& value) {
        // Empty values are left out, so the record has no key for a field that was left blank.
        if (!value.empty()) record[key] = value;
    };
    std::string id;
    if (isBonjourHost_) {
        put(Rec::kHostname, hostname_);
        put(Rec::kPort, port_);
        put(Rec::kDomain, domain_);
        put(Rec::kService, service_);
        // The record's id is the host name. A Bonjour form has no Host row, so here it comes from
        // hostname_ and not from typed text.
        id = hostname_;
    } else {
        put(Rec::kHostname, textOf(Row::Host));
        put(Rec::kPort, textOf(Row::Port));
        id = textOf(Row::Host);
    }
    // The credentials and addresses as the form shows them (rows that are not shown add nothing).
    for (Row row : formRows()) {
        // Both kinds write the same key, which is unambiguous because at most one of them is
        // shown.
        if (row == Row::Username || row == Row::Name) put(Rec::kUsername, textOf(row));
        if (row == Row::Password) put(Rec::kPassword, textOf(row));
        // The MAC row is shown only while editing, so a record stored after a first connect has no
        // MAC address from the form.
        if (row == Row::Mac) put(Rec::kMac, textOf(row));
    }
    // Without an id nothing is stored, and the old record is not removed either, so clearing the
    // Host field of a saved computer does not delete it.
    if (!id.empty() && dataManager_) {
        // The removal must come before the addition: when the name is unchanged, both use the same
        // id, and the other order would delete the record just stored.
        if (!oldHostname_.empty()) dataManager_->removeEntryWithId(oldHostname_);
        dataManager_->addEntryWithId(record, id);
    }
    if (auto app = AppServices::shared()) app->conn()->getMACAddresses();
}

}  // namespace zr
