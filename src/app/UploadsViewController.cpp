/*
 * Runs the HTTP server behind the upload screen and keeps the address label in step with it.
 * viewDidLoad configures the server, subscribes to the address and application state notifications
 * and then starts it; later appearances, disappearances and state changes all go through
 * startStopServer. The interface list arrives separately, from a background thread by way of a
 * post to the main thread. displayInfoUpdate joins the two: it runs after each start and on each
 * new list, and writes the label only once addresses_ is filled.
 */
#include "app/UploadsViewController.h"

#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/LocalhostAddresses.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Thread.h"
#include "ui/UIApplication.h"
#include "webserver/HTTPServer.h"
#include "webserver/MyDAVConnection.h"

namespace zr {

namespace {

constexpr const char* kUploadsTitle = "Upload";
constexpr const char* kUploadsServiceType = "_http._tcp.";
// The phone's Wi-Fi interfaces, in the order the label prefers them.
constexpr const char* kPhoneInterfaces[] = {"en0", "en1"};
constexpr const char* kWirelessInterfacePrefix = "wl";

// rfind with position 0 tests only the start of the address, so an interface named "lo0" is still
// caught through its "127." address.
bool isLoopbackInterface(const std::string& name, const std::string& address) {
    return name == "lo" || address.rfind("127.", 0) == 0;
}

}  // namespace

UploadsViewController::UploadsViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

UploadsViewController::~UploadsViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(me_);
    // The server exists only once the view has loaded, so a controller that was never shown has
    // none to stop.
    if (httpServer_) httpServer_->stop();
}

void UploadsViewController::setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }

// --- life cycle ---

void UploadsViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    setTitle(kUploadsTitle);
    (void)platform::createDirectory(MyDAVConnection::uploadsFolder());
    // What uploads cut off by the end of the program left behind; no server runs yet.
    for (const auto& folder : {MyDAVConnection::partialUploadsFolder(), MyDAVConnection::spoolFolder()})
        if (platform::fileExists(folder)) (void)platform::removeItem(folder);
    const auto apps = platform::AppHome::current().documents() / "Apps";
    httpServer_ = HTTPServer::create();
    httpServer_->setConnectionClass<MyDAVConnection>();
    httpServer_->setDocumentRoot(apps.string());
    httpServer_->setType(kUploadsServiceType);

    auto& center = platform::NotificationCenter::defaultCenter();
    // weak_from_this is empty during construction, so the target is made here, once a shared_ptr
    // owns the controller.
    me_ = platform::Target(weak_from_this());
    std::weak_ptr<UploadsViewController> weak = std::static_pointer_cast<UploadsViewController>(sharedController());
    // Posted on the background thread that read the interfaces: the label is the main thread's.
    center.addObserver(me_, kLocalhostAdressesResolvedNotification, {}, [weak](const platform::Notification& n) {
        // The lambda holds its own addresses because it runs after the notification has been
        // delivered, and the weak pointer drops the update if the screen is gone by then.
        platform::postToMainIfAlive(
            weak, [addresses = n.object.value()](UploadsViewController& s) { s.displayInfoUpdate(addresses); });
    });
    // Started only after the observer is in place, or a quick read could post its result before
    // anyone listens.
    platform::Thread::detachNewThread([] { platform::localhostAddresses::list(); }, "localhostAddresses");
    ui::observeBackgroundAndForeground(me_, weak, &UploadsViewController::handleBackgroundNotification,
                                       &UploadsViewController::handleForegroundNotification);
    startStopServer(true);
}

void UploadsViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    showing_ = true;
    startStopServer(true);
}

void UploadsViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    // Cleared so that a later return to the foreground leaves the server stopped.
    showing_ = false;
    startStopServer(false);
}

// showing_ stays as it is, which is how the foreground handler knows whether to start again.
void UploadsViewController::handleBackgroundNotification() { startStopServer(false); }

void UploadsViewController::handleForegroundNotification() {
    if (showing_) startStopServer(true);
}

// --- server and address ---

void UploadsViewController::startStopServer(bool start) {
    ZR_DCHECK_MAIN_THREAD();
    // Before viewDidLoad there is no server, and a start or stop does nothing.
    if (!httpServer_) return;
    if (!start) {
        httpServer_->stop();
        return;
    }
    // A failure is the server's to log; the screen has nothing to offer instead.
    (void)httpServer_->start();
    // No new addresses here: the stored ones are written again with the port read after the start.
    displayInfoUpdate(std::nullopt);
}

void UploadsViewController::displayInfoUpdate(const std::optional<platform::Value>& addresses) {
    ZR_DCHECK_MAIN_THREAD();
    if (addresses) addresses_ = *addresses;
    // addresses_ has already been stored above, so a list that arrives before the label exists is
    // kept for the next call.
    if (!addresses_ || !outlets_.displayInfo) return;
    const auto address = preferredAddress(*addresses_);
    const std::uint16_t port = httpServer_ ? httpServer_->listeningPort() : 0;
    outlets_.displayInfo->setText(address ? "http://" + *address + ":" + std::to_string(port) : kNoConnection);
}

std::optional<std::string> UploadsViewController::preferredAddress(const platform::Value& addresses) {
    const platform::Dictionary* dictionary = addresses.dictionaryPointer();
    if (!dictionary) return std::nullopt;
    // An entry counts only if it is a non-empty string; anything else is passed over as if the
    // interface were absent.
    const auto addressOf = [&](const std::string& name) -> std::optional<std::string> {
        const platform::Value& value = dictionary->objectForKey(name);
        if (!value.isString() || value.stringValue().empty()) return std::nullopt;
        return value.stringValue();
    };
    for (const char* name : kPhoneInterfaces)
        if (auto address = addressOf(name)) return address;
    // The keys come sorted: "first" is the same whichever order the system listed them in.
    std::optional<std::string> other;
    // One pass settles both remaining choices. With "eth0", "lo" and "wlan0", eth0 is remembered,
    // lo skipped and wlan0 returned at once; without wlan0 the loop ends and eth0 is the answer.
    for (const std::string& name : dictionary->keys()) {
        const auto address = addressOf(name);
        if (!address || isLoopbackInterface(name, *address)) continue;
        if (name.rfind(kWirelessInterfacePrefix, 0) == 0) return address;
        if (!other) other = address;
    }
    // Still empty when just loopback or unusable entries were found, and the label then shows
    // kNoConnection.
    return other;
}

}  // namespace zr
