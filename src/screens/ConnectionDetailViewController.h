// The connection editor: the form in which the user enters a new computer, edits a saved one,
// or gives the credentials a computer found by Bonjour asks for. A new computer is connected
// from the form and stored once the connection succeeds; an edited one is stored at once.
// Pushed by the connection list only. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SecureDataManager.h"
#include "platform/ServiceBrowsing.h"
#include "ui/StaticTable.h"
#include "ui/UIAlertView.h"
#include "ui/UISwitch.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

/// A row of the editor's form: what it shows and how its field behaves.
struct ConnectionFormRow {
    enum class Kind { Host, Username, Name, Password, Port, Mac, AutoConnect };
    Kind kind;
    const char* label;
    const char* placeholder;
    ui::UIKeyboardType keyboard;
    ui::UIReturnKeyType returnKey;
    bool secure;
    long tag;
};

class ConnectionDetailViewController : public ui::StaticTableViewController<ConnectionFormRow>,
                                       public ui::UITextFieldDelegate,
                                       public platform::NetServiceDelegate {
public:
    using Row = ConnectionFormRow::Kind;

    explicit ConnectionDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~ConnectionDetailViewController() override;

    // --- properties the creator sets before pushing ---
    const std::string& hostname() const { return hostname_; }
    void setHostname(std::string v) { hostname_ = std::move(v); }
    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> v) { username_ = std::move(v); }
    const std::string& password() const { return password_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    const std::string& domain() const { return domain_; }
    void setDomain(std::string v) { domain_ = std::move(v); }
    const std::string& service() const { return service_; }
    void setService(std::string v) { service_ = std::move(v); }
    const std::string& port() const { return port_; }
    void setPort(std::string v) { port_ = std::move(v); }
    const std::string& mac() const { return mac_; }
    void setMac(std::string v) { mac_ = std::move(v); }
    const std::string& oldHostname() const { return oldHostname_; }
    void setOldHostname(std::string v) { oldHostname_ = std::move(v); }
    bool editEntry() const { return editEntry_; }
    void setEditEntry(bool v) { editEntry_ = v; }
    /// 0: password only ("VNC", "ZorvoConnect"); 1: account name and password ("Screen Sharing").
    int entryMode() const { return entryMode_; }
    void setEntryMode(int v) { entryMode_ = v; }

    // --- operations ---
    void saveEntry();
    void saveLogin();
    void connectToHost();
    void connectToService(const std::shared_ptr<platform::NetService>& service);
    void showConnectErrorAlert();
    void showPasswordErrorAlert();
    void showARDErrorAlert();
    void toggleAutoConnect(ui::UISwitch& sender);
    void dismiss();
    void handleBackgroundNotification();
    void handleForegroundNotification();

    /// The rows of section 0 as the form shows them now.
    std::vector<Row> formRows();
    /// The text of a row of section 0 as the user left it (also when scrolled out of view).
    std::string rowText(long row);
    bool isConnecting() const { return isConnecting_; }
    const std::shared_ptr<ui::UIAlertView>& connectionAlert() const { return connectionAlert_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- table ---
    bool showsRow(const ConnectionFormRow& row) const override;
    ui::UITableViewCellPtr cellForRow(ui::UITableView& t, const ConnectionFormRow& row, ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& t, const ConnectionFormRow& row, ui::NSIndexPath ip) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::UITableView& t, long section) override;

    // --- text fields ---
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& string) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // --- resolving ---
    void netServiceDidResolveAddress(platform::NetService& service) override;
    void netServiceDidNotResolve(platform::NetService& service, const platform::Error& error) override;
    void netServiceDidStop(platform::NetService& service) override;

    void handleConnectionSuccessNotification();
    void handleConnectionFailureNotification(const platform::Value& userInfo);

private:
    std::shared_ptr<ConnectionDetailViewController> self();
    std::optional<long> rowOfField(const ui::UITextField& field);
    void focusRow(long row);
    void finalStep();
    std::string textOf(Row row) const;
    std::string initialText(Row row) const;

    std::string hostname_, password_, domain_, service_, port_, mac_, oldHostname_;
    std::optional<std::string> username_;
    bool editEntry_ = false;
    int entryMode_ = 0;
    std::unique_ptr<SecureDataManager> dataManager_;
    std::shared_ptr<platform::NetService> serviceResolver_;
    std::shared_ptr<ui::UIAlertView> connectionAlert_;
    bool isConnecting_ = false;
    bool isBonjourHost_ = false;
    bool didResolve_ = false;
    /// What the user typed, per row kind; filled from the properties when the view loads.
    std::map<Row, std::string> form_;
    platform::Target me_;  // this screen as observer (set when the view loads)
};

}  // namespace zr
