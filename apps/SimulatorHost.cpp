/*
 * Runs the application's main loop as a scenario, in a window or headless, and turns simulated
 * device events into calls on the UI layer. Signals, a relaunch request and other endings meet in
 * endMainLoop, whose code runMainLoop hands back in window mode. The event methods look up the key
 * window afresh at each call, and those that need one do nothing without it. Pictures are rendered
 * from that same window into a surface of their own.
 */
#include "Simulator.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "Scenario.h"
#include "SdlWindow.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "platform/Subprocess.h"
#include "ui/CTCallCenter.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::sim {

namespace {

// The signals that end the program reach the main run loop through a pipe: a handler may only
// write to it. Set once by takeQuitSignals, before any other thread exists.
int quitPipe[2] = {-1, -1};
// Holds the number of the first signal; zero means that none has come. The type is one that a
// handler may read and write.
volatile sig_atomic_t quitSignalSeen = 0;

void onQuitSignal(int signal) {
    if (quitSignalSeen) {
        // Asked again while ending: the process ends now, as it would have without us.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // The raised signal stays blocked while its own handler runs, so it ends the process as
        // this handler returns.
        return;
    }
    quitSignalSeen = signal;
    // The number travels as one byte, which the main loop reads back to work out the exit code.
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(quitPipe[1], &byte, 1);
}

}  // namespace

void SimulatorHost::takeQuitSignals() {
    // A second call finds the pipe open and leaves it alone; if no pipe can be made, the signals
    // keep their earlier handling. Non-blocking, so that the handler's write cannot hang, and
    // close-on-exec, so that a program started later does not inherit it.
    if (quitPipe[0] >= 0 || ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that can be restarted go on after the signal instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SimulatorHost::SimulatorHost(SimulatorOptions options) : options_(std::move(options)) {}

void SimulatorHost::requestRelaunch(ScenarioRelaunch relaunch) {
    // Stored before the loop is ended, so that relaunch() already has the line when the caller
    // looks after the quit.
    relaunch_ = relaunch;
    endMainLoop(0);
}

int SimulatorHost::runMainLoop(ui::UIApplication& app) {
    ZR_DCHECK_MAIN_THREAD();
    // Declared outside the block so that the source lives until this method returns, whichever of
    // the loops below runs.
    std::unique_ptr<platform::RunLoopFdSource> signals;
    if (quitPipe[0] >= 0) {
        signals = platform::RunLoop::main().addFdSource(quitPipe[0], platform::kFdRead, [this](int fd, unsigned) {
            unsigned char signal = 0;
            // SIGINT is 2 and ends with 130; SIGTERM is 15 and ends with 143.
            if (::read(fd, &signal, 1) == 1) endMainLoop(128 + signal);
        });
    }
    if (!options_.scenario.empty()) {
        ScenarioRunner runner(*this, app);
        return runner.runFile(options_.scenario);
    }
    if (options_.window) {
        const int code = runWindow(*this, app);
        // A code given to endMainLoop wins over the window's own, so a signal's 130 is what the
        // caller gets.
        return mainLoopEnded() ? endCode() : code;
    }
    return DeviceHost::runMainLoop(app);
}

bool SimulatorHost::openURL(const std::string& url) {
    // The desktop's own opener takes outside links, as the phone's system would; a
    // scenario run only records them.
    HeadlessDeviceHost::openURL(url);
    // Without a window the address counts as opened, and no program is started.
    if (!options_.window) return true;
    return !platform::startProgram({"xdg-open", url}, {});
}

// The host and the current device learn the orientation first; the fitting comes last because it
// reads the interface orientation that results.
void SimulatorHost::rotate(ui::UIDeviceOrientation orientation) {
    setOrientation(orientation);
    ui::UIDevice::currentDevice().setOrientation(orientation);
    fitWindowToInterface();
}

void SimulatorHost::fitWindowToInterface() {
    auto window = ui::UIWindow::keyWindow();
    if (!window || !window->rootViewController()) return;
    const bool landscape = ui::UIInterfaceOrientationIsLandscape(window->rootViewController()->interfaceOrientation());
    const ui::CGSize screen = ui::UIScreen::mainScreen().bounds().size;
    // A screen of 320 by 480 gives a window of 480 by 320 in landscape. Going from one landscape
    // to the other leaves the size as it was, and the method stops at the next line.
    const ui::CGSize size = landscape ? ui::CGSizeMake(screen.height, screen.width) : screen;
    if (window->bounds().size == size) return;
    // The rotation has already sized the screens' views; the window's own resizing must not.
    std::vector<std::pair<ui::UIViewPtr, ui::CGRect>> keep;
    // Frames are noted before the window is resized and put back after it; the other order would
    // note the frames already changed.
    for (const auto& view : window->subviews()) keep.emplace_back(view, view->frame());
    window->setFrame(ui::CGRectMake(0, 0, size.width, size.height));
    for (const auto& [view, frame] : keep) view->setFrame(frame);
}

void SimulatorHost::turnForVisibleScreen() {
    auto window = ui::UIWindow::keyWindow();
    if (!window || !window->rootViewController()) return;
    auto visible = ui::visibleViewController(*window);
    if (!visible ||
        visible->shouldAutorotateToInterfaceOrientation(window->rootViewController()->interfaceOrientation()))
        return;
    // The person holding the phone turns it the way the screen wants to be seen.
    using I = ui::UIInterfaceOrientation;
    using D = ui::UIDeviceOrientation;
    // Tried in this order, so a screen that accepts both landscapes gets LandscapeRight. The names
    // are crossed because the interface turns against the device: a device turned left shows its
    // interface landscape right. If the screen accepts none of the three, nothing turns.
    const std::pair<I, D> turns[] = {
        {I::LandscapeRight, D::LandscapeLeft}, {I::LandscapeLeft, D::LandscapeRight}, {I::Portrait, D::Portrait}};
    for (const auto& [interface, device] : turns) {
        if (!visible->shouldAutorotateToInterfaceOrientation(interface)) continue;
        rotate(device);
        return;
    }
}

void SimulatorHost::shake() {
    if (auto window = ui::UIWindow::keyWindow()) window->shake();
}

void SimulatorHost::enterBackground(ui::UIApplication& app) {
    // The flag pairs the two events: a second background in a row is dropped, as is a foreground
    // with no background before it.
    if (inBackground_) return;
    inBackground_ = true;
    app.simulateEnterBackground();
}

void SimulatorHost::enterForeground(ui::UIApplication& app) {
    if (!inBackground_) return;
    inBackground_ = false;
    app.simulateEnterForeground();
}

void SimulatorHost::memoryWarning(ui::UIApplication& app) { app.simulateMemoryWarning(); }

bool SimulatorHost::callEvent(const std::string& what) {
    const char* state = what == "incoming"    ? ui::kCTCallStateIncoming
                        : what == "dialing"   ? ui::kCTCallStateDialing
                        : what == "connected" ? ui::kCTCallStateConnected
                        : what == "ended"     ? ui::kCTCallStateDisconnected
                                              : nullptr;
    // An unknown word leaves before any touch is cancelled or call event sent.
    if (!state) return false;
    // A call takes the screen: fingers that are down are cancelled, as on the phone.
    if (what == "incoming" || what == "dialing") {
        // Done before the call is announced, so that the touches are already cancelled when the
        // application hears of it.
        if (auto window = ui::UIWindow::keyWindow()) window->cancelAllTouches();
    }
    ui::CTCallCenter::shared().simulateCallEvent(state);
    return true;
}

cairo_surface_t* SimulatorHost::renderScreen(double scale) const {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return nullptr;
    auto image = ui::renderViewToImage(*window, scale);
    if (!image || !image->cgImage()) return nullptr;
    cairo_surface_t* source = image->cgImage()->surface();
    // The source surface belongs to the image, which goes away with this method, so its pixels are
    // painted into a new surface of the same size that the caller owns.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                                      cairo_image_surface_get_height(source));
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

std::string SimulatorHost::savePhonePicture(const std::filesystem::path& path) const {
    cairo_surface_t* surface = renderScreen(screenScale());
    if (!surface) return "no window to take a picture of";
    // Written beside and renamed, so that nobody sees half a picture.
    const auto temporary = path.string() + ".part";
    const auto status = cairo_surface_write_to_png(surface, temporary.c_str());
    cairo_surface_destroy(surface);
    std::error_code ec;
    // The rename happens only after a complete write, so a failed one leaves an earlier picture at
    // this path as it was.
    if (status == CAIRO_STATUS_SUCCESS) std::filesystem::rename(temporary, path, ec);
    return status != CAIRO_STATUS_SUCCESS || ec ? "cannot write " + path.string() : "";
}

std::string visibleScreenName() {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return {};
    return ui::controllerClassName(ui::visibleViewController(*window).get());
}

}  // namespace zr::sim
