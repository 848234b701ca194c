// UploadsViewController: the upload screen. While it is on screen it runs the upload server
// (MyDAVConnection over Documents/Apps, published as "_http._tcp.") and shows the address to
// type into a computer's browser; a profile uploaded there is imported by the application.
//
// The server starts when the view loads, when the screen appears and when the application
// returns to the foreground while the screen shows; it stops when the screen disappears and
// when the application enters the background. Loading also clears the partial uploads an
// earlier run left when it ended mid-upload.
//
// The address comes from the interface list, read on a background thread
// ("LocalhostAdressesResolved"); the label is updated on the main thread. The phone's Wi-Fi
// interfaces are "en0" and "en1"; Linux has neither, so after them the first non-loopback
// IPv4 interface is taken, wireless ones ("wl...") first.
//
// The layout "UploadsViewController" (UploadsLayout.cpp) supplies the address label.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Value.h"
#include "ui/UILabel.h"
#include "ui/UIViewController.h"

namespace zr {

class HTTPServer;

class UploadsViewController : public ui::UIViewController {
public:
    static constexpr const char* kNibName = "UploadsViewController";
    static constexpr const char* kNoConnection = "Wifi: No Connection!\n";

    struct Outlets {
        std::shared_ptr<ui::UILabel> displayInfo;
    };

    explicit UploadsViewController(std::string nibName = kNibName);
    ~UploadsViewController() override;

    void setOutlets(Outlets outlets);

    void viewDidLoad() override;
    void viewDidUnload() override {}
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    /// With addresses (from the notification): keeps them. Then, once addresses are known,
    /// shows "http://ADDRESS:PORT" or kNoConnection; before that the label is left as it is.
    void displayInfoUpdate(const std::optional<platform::Value>& addresses);
    void startStopServer(bool start);
    void handleBackgroundNotification();
    void handleForegroundNotification();

    /// The address the label shows for an interface dictionary (name -> dotted IPv4): "en0",
    /// else "en1", else the first wireless, else the first other non-loopback interface.
    static std::optional<std::string> preferredAddress(const platform::Value& addresses);

    const std::shared_ptr<HTTPServer>& httpServer() const { return httpServer_; }
    const std::shared_ptr<ui::UILabel>& displayInfo() const { return outlets_.displayInfo; }

private:
    std::shared_ptr<HTTPServer> httpServer_;
    std::optional<platform::Value> addresses_;
    Outlets outlets_;
    // Between will-appear and will-disappear: a return to the foreground starts the server
    // only for a screen that shows.
    bool showing_ = false;
    platform::Target me_;
};

/// Registers the layout and the controller name "UploadsViewController"; called by
/// registerApplicationClasses and by test fixtures.
void registerUploadsLayout();

}  // namespace zr
