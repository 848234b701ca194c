/*
 * Supplies the default behaviour of a device host and keeps the one installed for the whole
 * program. Installing a host publishes it under a mutex and then copies its screen, model,
 * orientation and keyboard answers into the UI layer's shared objects. The main loop runs until
 * another call sets an exit code and an ended flag, both atomics, so the request may come from any
 * thread. The headless host answers from stored fields and records what the application reported
 * or asked for.
 */
#include "ui/DeviceHost.h"

#include <mutex>

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "ui/Metrics.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

std::mutex& hostMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<DeviceHost>& installedHost() {
    static std::shared_ptr<DeviceHost> host;  // guarded by hostMutex()
    return host;
}

bool isLandscape(UIDeviceOrientation o) {
    return o == UIDeviceOrientation::LandscapeLeft || o == UIDeviceOrientation::LandscapeRight;
}

}  // namespace

CGSize DeviceHost::screenSize() const {
    return idiom() == UIUserInterfaceIdiom::Pad ? metrics::kPadScreen : metrics::kPhoneScreen;
}

std::string DeviceHost::model() const { return idiom() == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone"; }

CGFloat DeviceHost::keyboardHeight(bool landscape) const {
    return metrics::keyboardHeight(idiom() == UIUserInterfaceIdiom::Pad, landscape);
}

int DeviceHost::runMainLoop(UIApplication& /*app*/) {
    ZR_DCHECK_MAIN_THREAD();
    // The flag is tested before each run, so a run that returns early is entered again, and an end
    // requested beforehand returns its code at once.
    auto& loop = platform::RunLoop::main();
    while (!ended_.load()) loop.run();
    return exitCode_.load();
}

void DeviceHost::endMainLoop(int exitCode) {
    // Stored before the flag, so a loop that sees ended_ set also reads this exit code.
    exitCode_.store(exitCode);
    ended_.store(true);
    platform::RunLoop::main().stop();
    platform::RunLoop::main().wakeUp();
}

void DeviceHost::applyToDevice() const {
    ZR_DCHECK_MAIN_THREAD();
    CGSize size = screenSize();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    UIScreen::mainScreen().setScale(screenScale());
    UIDevice& device = UIDevice::currentDevice();
    device.setModel(model());
    device.setOrientation(orientation());
    KeyboardSettings& keyboard = UIWindow::keyboardSettings();
    keyboard.softwareKeyboard = hasSoftwareKeyboard();
    keyboard.drawn = drawsKeyboard();
    keyboard.height = keyboardHeight(isLandscape(orientation()));
}

void HeadlessDeviceHost::setIdiom(UIUserInterfaceIdiom i) {
    // Compared while idiom_ still holds the old value: a phone-sized screen becomes pad-sized with
    // the idiom, while a custom size stays.
    bool sizeWasDefault = screenSize_ == DeviceHost::screenSize();
    idiom_ = i;
    if (sizeWasDefault) screenSize_ = DeviceHost::screenSize();
}

void HeadlessDeviceHost::statusBarDidChange(bool hidden, UIStatusBarStyle /*style*/) { statusBarHidden_ = hidden; }

void HeadlessDeviceHost::keyboardWillShow(CGRect frame, double /*duration*/) {
    keyboardShowing_ = true;
    keyboardFrame_ = frame;
}

void HeadlessDeviceHost::keyboardWillHide(double /*duration*/) {
    keyboardShowing_ = false;
    keyboardFrame_ = CGRectZero;
}

bool HeadlessDeviceHost::openURL(const std::string& url) {
    // Recorded even when the answer is no.
    openedURLs_.push_back(url);
    return canOpenURL(url);
}

bool HeadlessDeviceHost::canOpenURL(const std::string& url) const {
    // An empty prefix would match every URL, so it is ruled out first; rfind from position 0 tests
    // only the start.
    return !openablePrefix_.empty() && url.rfind(openablePrefix_, 0) == 0;
}

void setDeviceHost(std::shared_ptr<DeviceHost> host) {
    {
        std::lock_guard lock(hostMutex());
        installedHost() = host;
    }
    // Applied after the lock is released: the host's overrides run here, and one that called
    // deviceHost() would otherwise lock the same non-recursive mutex again.
    if (host) host->applyToDevice();
}

std::shared_ptr<DeviceHost> deviceHost() {
    std::lock_guard lock(hostMutex());
    // Created under the lock, so threads that ask at the same time share one default host.
    if (!installedHost()) installedHost() = std::make_shared<HeadlessDeviceHost>();
    return installedHost();
}

}  // namespace zr::ui
