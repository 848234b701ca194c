// The connect screen: the saved computers and those Bonjour finds on the local network
// ("_ZorvoRemote._tcp." and "_rfb._tcp."), Wake-on-LAN for saved computers, the connect action,
// the automatic connect at start, and the way to the connection editor. The application
// delegate presents it in a navigation controller of its own; it closes itself once a
// connection succeeds. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SecureDataManager.h"
#include "platform/ServiceBrowsing.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIAlertView.h"
#include "ui/UITableView.h"

namespace zr {

class ConnectionListViewController : public ui::UITableViewController,
                                     public ConnectionListPresentation,
                                     public platform::NetServiceBrowserDelegate,
                                     public platform::NetServiceDelegate,
                                     public ui::UIActionSheetDelegate {
public:
    using Record = SecureDataManager::Record;

    explicit ConnectionListViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~ConnectionListViewController() override;

    // --- ConnectionListPresentation ---
    void setAutoConnectAttempted(bool attempted) override { autoConnectAttempted_ = attempted; }
    bool autoConnectAttempted() const { return autoConnectAttempted_; }
    void dismissWithoutConnection() override;

    // --- operations ---
    void dismiss();
    void startSearching();
    void stopSearching();
    void startEditing();
    void stopEditing();
    /// The Wake-on-LAN button of a saved row: wakes the computer of record `recordId`. The
    /// button keeps the record, not its row, which a delete above it would make stale.
    void wakeOnLan(const std::string& recordId);
    /// One magic packet per address of a "mac" field, in order.
    void sendMagicPackets(const std::string& mac);
    void showConnectErrorAlert();
    void showPasswordErrorAlert();
    void showARDErrorAlert();
    void connectToHost(ui::NSIndexPath ip);
    void connectToService(const std::shared_ptr<platform::NetService>& service);
    void autoConnect();
    /// Chooses the saved record `recordId` as a tap would, when it still exists.
    void doAutoConnect(const std::string& recordId);
    void getHelp();
    void handleBackgroundNotification();
    void handleForegroundNotification();
    void handleConnectionSuccessNotification();
    void handleConnectionFailureNotification(const platform::Value& userInfo);

    const std::optional<Record>& connectionInfo() const { return connectionInfo_; }
    void setConnectionInfo(std::optional<Record> info) { connectionInfo_ = std::move(info); }

    // --- what tests look at ---
    const std::vector<std::shared_ptr<platform::NetService>>& detectedServers() const { return detectedServers_; }
    bool isSearching() const { return isSearching_; }
    bool isConnecting() const { return isConnecting_; }
    bool isConnectingToSaved() const { return isConnectingToSaved_; }
    long selectedServerRow() const { return selectedServerRow_; }
    const std::shared_ptr<ui::UIAlertView>& autoConnectAlert() const { return autoConnectAlert_; }
    const std::shared_ptr<platform::NetService>& serviceResolver() const { return serviceResolver_; }
    /// The record ids in the order the rows show them.
    std::vector<std::string> savedIds() const;
    /// The footer under the last section.
    static std::string versionFooter();

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- table ---
    long numberOfSectionsInTableView(ui::UITableView& t) override;
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::UITableView& t, long section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::UITableView& t, long section) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;

    // --- Bonjour ---
    void netServiceBrowserDidFindServiceMoreComing(platform::NetServiceBrowser& browser,
                                                   const std::shared_ptr<platform::NetService>& service,
                                                   bool moreComing) override;
    void netServiceBrowserDidRemoveServiceMoreComing(platform::NetServiceBrowser& browser,
                                                     const std::shared_ptr<platform::NetService>& service,
                                                     bool moreComing) override;
    void netServiceDidResolveAddress(platform::NetService& service) override;
    void netServiceDidNotResolve(platform::NetService& service, const platform::Error& error) override;
    void netServiceDidStop(platform::NetService& service) override;

    // --- "Add Connection" sheet ---
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;

private:
    static constexpr long kSavedSection = 0, kSetupSection = 1, kDetectedSection = 2;

    std::shared_ptr<ConnectionListViewController> self();
    std::string recordValue(const std::string& key, const std::string& id) const;
    void showProgressAlertFor(const std::string& name);
    void resolve(const std::string& domain, const std::string& type, const std::string& name);
    void chooseDetected(long row);
    void chooseSaved(long row);
    void pushEditor(const std::function<void(class ConnectionDetailViewController&)>& fill);
    void flushAddedServers();
    void flushRemovedServers();
    void clearDetected(ui::UITableViewRowAnimation animation);
    void updateEditButton();
    void showWakeButtons(bool show);
    void later(const char* selector, double delay, std::function<void(ConnectionListViewController&)> action);
    void resetAttempt();

    std::unique_ptr<SecureDataManager> dataManager_;
    std::shared_ptr<platform::NetService> serviceResolver_;
    std::shared_ptr<platform::NetServiceBrowser> vncBrowser_, zorvoBrowser_;
    std::vector<std::shared_ptr<platform::NetService>> detectedServers_, addedServers_, removedServers_;
    bool isConnecting_ = false;
    bool isConnectingToSaved_ = false;
    bool isSearching_ = false;
    bool isEditing_ = false;
    bool didResolve_ = false;
    bool autoConnectAttempted_ = false;
    std::shared_ptr<ui::UIAlertView> autoConnectAlert_;
    long selectedServerRow_ = -1;
    std::optional<Record> connectionInfo_;
    platform::Target me_;  // this screen as observer and perform target (set once shared)
};

}  // namespace zr
