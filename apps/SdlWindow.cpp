#include "SdlWindow.h"

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "SdlX11Present.h"
#include "Simulator.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "ui/UIApplication.h"
#include "ui/UIWindow.h"
#include "ui/ViewRendering.h"

namespace zr::sim {

// The descriptor of the window's display connection (X11 or Wayland); -1 when unknown.
// Apart, because the window system's headers clash with the UI layer's names.
int sdlDisplayFd(SDL_Window* window);
// Stops the display sending this connection the raw pointer events (X11 only; elsewhere nothing).
void sdlDropRawPointerEvents(SDL_Window* window);

namespace {

// At most one frame per refresh of a 60 Hz screen.
constexpr double kFrameInterval = 1.0 / 60;
// How often a frame looks again whether the sends that input started have gone out, and how
// long it waits for them at most.
constexpr double kInputFirstStep = 0.0005;
constexpr double kInputFirstLimit = 0.004;
constexpr double kWheelPoints = 12;
// Fingers of a touch screen are numbered after the mouse's.
constexpr int kTouchFingerBase = 100;

/// The count of frames the window has drawn, kept where a benchmark can read it while the
/// program runs: ZR_SIM_FRAME_COUNTER names a file that holds it as one 64-bit number
/// (mapped, so a frame costs a store, no system call). Without the variable it counts in memory.
class FrameCounter {
public:
    FrameCounter() {
        const char* path = std::getenv("ZR_SIM_FRAME_COUNTER");
        if (!path || !*path) return;
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (::ftruncate(fd, sizeof(std::uint64_t)) == 0) {
            void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) mapped_ = static_cast<std::uint64_t*>(p);
        }
        ::close(fd);
    }
    ~FrameCounter() {
        if (mapped_) ::munmap(mapped_, sizeof(std::uint64_t));
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;
    void count() {
        ++frames_;
        if (mapped_) __atomic_store_n(mapped_, frames_, __ATOMIC_RELAXED);
    }

private:
    std::uint64_t frames_ = 0;
    std::uint64_t* mapped_ = nullptr;
};

class Window {
public:
    Window(SimulatorHost& host, ui::UIApplication& app) : host_(host), app_(app) {}
    ~Window() {
        ui::UIWindow::setFrameRequestHandler(nullptr);
        source_.reset();
        if (frameTimer_) frameTimer_->invalidate();
        presenter_.reset();
        if (pictureSurface_) SDL_FreeSurface(pictureSurface_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool open() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "zorvoremote: no window: %s\n", SDL_GetError());
            return false;
        }
        const auto size = points();
        const double zoom = host_.options().zoom;
        window_ = SDL_CreateWindow("ZorvoRemote", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   static_cast<int>(size.width * zoom), static_cast<int>(size.height * zoom),
                                   SDL_WINDOW_ALLOW_HIGHDPI);
        // The window's own surface, not a renderer: a frame sends the display only the
        // rectangles it drew (no GPU, and no full-window upload per frame). On X11 the frames
        // go into the window directly, so that showing one never holds up reading input.
        if (window_) presenter_ = X11Presenter::create(window_);
        if (!window_ || (!presenter_ && !SDL_GetWindowSurface(window_))) {
            std::fprintf(stderr, "zorvoremote: no window: %s\n", SDL_GetError());
            return false;
        }
        SDL_StartTextInput();
        // The window's own pointer events are all it reads. The raw copy of every motion on the
        // screen, which SDL also asks for (for a relative mouse mode the phone never uses),
        // often came in a write of its own ahead of the window's event: one motion, two wakes.
        sdlDropRawPointerEvents(window_);
        // Every event of the display reaches the main run loop through its connection's
        // descriptor: the loop sleeps until the display has something.
        const int fd = sdlDisplayFd(window_);
        if (fd >= 0) {
            source_ = platform::RunLoop::main().addFdSource(fd, platform::kFdRead, [this](int, unsigned) { drain(); });
        }
        // Nothing ticks while nothing changes: a change on the phone asks for a frame.
        ui::UIWindow::setFrameRequestHandler([this](ui::UIWindow&) { scheduleFrame(); });
        scheduleFrame();
        return true;
    }

    int run() {
        auto& loop = platform::RunLoop::main();
        while (!host_.mainLoopEnded()) loop.run();
        return 0;
    }

private:
    ui::CGSize points() const {
        auto bounds = ui::UIScreen::mainScreen().bounds();
        return bounds.size;
    }

    // Everything the display has sent: events the display library has already read wait in
    // its queue, not on the descriptor, so the queue is emptied, not just the socket.
    void drain() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
    }

    // --- Frames ---

    // One frame at the next refresh at the earliest; nothing when one is already due.
    void scheduleFrame() {
        if (frameTimer_ && frameTimer_->isValid()) return;
        const double now = platform::Clock::current().nowSeconds();
        const double wait = std::max(0.0, lastFrame_ + kFrameInterval - now);
        frameTimer_ = platform::Timer::scheduledTimer(wait, false, [this](platform::Timer&) { frame(); });
    }

    void frame() {
        // Input first: what has arrived is handled before any drawing, and may itself change
        // what the frame draws.
        drain();
        // ... and the work it started goes out before the frame takes the processor: while the
        // touch views' sends are still on their way to the computer, the frame waits (a few
        // milliseconds at most, so that a long one never holds the picture back).
        const double now = platform::Clock::current().nowSeconds();
        if (platform::OperationQueue::operationsInFlight() > 0) {
            if (frameHeldSince_ < 0) frameHeldSince_ = now;
            if (now - frameHeldSince_ < kInputFirstLimit) {
                frameTimer_ =
                    platform::Timer::scheduledTimer(kInputFirstStep, false, [this](platform::Timer&) { frame(); });
                return;
            }
        }
        frameHeldSince_ = -1;
        host_.turnForVisibleScreen();
        lastFrame_ = platform::Clock::current().nowSeconds();
        draw();
        // Calls into the display library may have read events meanwhile.
        drain();
    }

    void draw() {
        auto window = ui::UIWindow::keyWindow();
        if (!window) return;
        if (window.get() != shown_) {
            shown_ = window.get();
            picture_ = ui::WindowPicture();
        }
        // The window follows the phone's screen (a rotation turns it).
        const double zoom = host_.options().zoom;
        const auto size = window->bounds().size;
        const int wantW = static_cast<int>(std::lround(size.width * zoom));
        const int wantH = static_cast<int>(std::lround(size.height * zoom));
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w != wantW || h != wantH) SDL_SetWindowSize(window_, wantW, wantH);
        // The picture is drawn at the window's own density.
        int pixelWidth = 0, pixelHeight = 0;
        SDL_Surface* screen = nullptr;
        if (presenter_) {
            SDL_GetWindowSizeInPixels(window_, &pixelWidth, &pixelHeight);
        } else {
            screen = SDL_GetWindowSurface(window_);
            if (!screen) return;
            pixelWidth = screen->w;
        }
        const double scale = pixelWidth / std::max(1.0, size.width);
        const auto rects = picture_.update(*window, scale);
        auto& context = picture_.context();
        if (!context) return;
        cairo_surface_t* picture = context->surface();
        cairo_surface_flush(picture);
        unsigned char* pixels = cairo_image_surface_get_data(picture);
        const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        // A new picture (another window, a new size) is shown whole.
        if (pixels != shownPixels_ || pw != shownWidth_ || ph != shownHeight_) {
            shownPixels_ = pixels;
            shownWidth_ = pw;
            shownHeight_ = ph;
            wholeScreen_ = true;
            if (pictureSurface_) SDL_FreeSurface(pictureSurface_);
            pictureSurface_ = nullptr;
        }
        if (!presenter_ && !pictureSurface_) {
            pictureSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, pw, ph, 32, stride, SDL_PIXELFORMAT_ARGB8888);
            if (!pictureSurface_) return;
            SDL_SetSurfaceBlendMode(pictureSurface_, SDL_BLENDMODE_NONE);
        }
        // A new or exposed window surface takes the whole picture; otherwise only what was drawn.
        if (screen != screen_) {
            screen_ = screen;
            wholeScreen_ = true;
        }
        std::vector<SDL_Rect> update;
        if (wholeScreen_) {
            update.push_back({0, 0, pw, ph});
        } else {
            for (const auto& r : rects) update.push_back({r.x, r.y, r.width, r.height});
        }
        if (update.empty()) return;
        wholeScreen_ = false;
        if (presenter_) {
            presenter_->present(reinterpret_cast<std::uint32_t*>(pixels), pw, ph, stride, update);
        } else {
            for (auto& r : update) {
                SDL_Rect to = r;
                SDL_BlitSurface(pictureSurface_, &r, screen, &to);
            }
            SDL_UpdateWindowSurfaceRects(window_, update.data(), static_cast<int>(update.size()));
        }
        frames_.count();
    }

    // Window coordinates (logical pixels) to points.
    ui::CGPoint toPoints(double x, double y) const {
        const double zoom = host_.options().zoom;
        return {x / zoom, y / zoom};
    }

    // Points on the glass: the window takes them in its own coordinates (a moved window's differ).
    void send(std::vector<ui::TouchStep> steps) {
        auto window = ui::UIWindow::keyWindow();
        if (!window) return;
        for (auto& step : steps) step.point = window->convertPointFromScreen(step.point);
        window->sendTouchSteps(steps);
    }

    // Where the mouse's fingers are for a drag that has the mouse at `p`.
    std::vector<ui::CGPoint> mouseFingers(ui::CGPoint p) const {
        if (pinch_) {
            const auto size = points();
            return {p, {size.width - p.x, size.height - p.y}};
        }
        std::vector<ui::CGPoint> out;
        for (int f = 0; f < mouseFingers_; ++f) out.push_back({p.x + f * 30.0, p.y});
        return out;
    }

    void mouseEvent(ui::UITouchPhase phase, ui::CGPoint p) {
        std::vector<ui::TouchStep> steps;
        const auto places = mouseFingers(p);
        for (int f = 0; f < static_cast<int>(places.size()); ++f) steps.push_back({f, phase, places[f], 0, 0});
        send(steps);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            // The window closed: the main loop ends, and UIApplicationMain quits the application
            // as the phone does (the background, then will-terminate), so every screen saves.
            case SDL_QUIT: host_.endMainLoop(0); break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    wholeScreen_ = true;
                    scheduleFrame();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                if (e.button.button == SDL_BUTTON_RIGHT) {
                    const auto p = toPoints(e.button.x, e.button.y);
                    send({{0, ui::UITouchPhase::Began, p, 0, 0}, {1, ui::UITouchPhase::Began, {p.x + 30, p.y}, 0, 0}});
                    send({{0, ui::UITouchPhase::Ended, p, 0, 0}, {1, ui::UITouchPhase::Ended, {p.x + 30, p.y}, 0, 0}});
                } else if (e.button.button == SDL_BUTTON_LEFT && !mouseDown_) {
                    const SDL_Keymod mods = SDL_GetModState();
                    const bool shift = mods & KMOD_SHIFT, ctrl = mods & KMOD_CTRL;
                    pinch_ = mods & KMOD_ALT;
                    mouseFingers_ = pinch_ ? 2 : shift && ctrl ? 4 : ctrl ? 3 : shift ? 2 : 1;
                    mouseDown_ = true;
                    mouseEvent(ui::UITouchPhase::Began, toPoints(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID && mouseDown_) {
                    mouseEvent(ui::UITouchPhase::Moved, toPoints(e.motion.x, e.motion.y));
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                    mouseDown_ = false;
                    mouseEvent(ui::UITouchPhase::Ended, toPoints(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID || mouseDown_) break;
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                const auto p = toPoints(mx, my);
                const ui::CGPoint q{p.x + e.wheel.x * kWheelPoints, p.y - e.wheel.y * kWheelPoints};
                send({{0, ui::UITouchPhase::Began, p, 0, 0}, {1, ui::UITouchPhase::Began, {p.x + 30, p.y}, 0, 0}});
                send({{0, ui::UITouchPhase::Moved, q, 0, 0}, {1, ui::UITouchPhase::Moved, {q.x + 30, q.y}, 0, 0}});
                send({{0, ui::UITouchPhase::Ended, q, 0, 0}, {1, ui::UITouchPhase::Ended, {q.x + 30, q.y}, 0, 0}});
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                const auto size = points();
                const ui::CGPoint p{e.tfinger.x * size.width, e.tfinger.y * size.height};
                auto it = touchFingers_.find(e.tfinger.fingerId);
                if (e.type == SDL_FINGERDOWN) {
                    it = touchFingers_.emplace(e.tfinger.fingerId, kTouchFingerBase + nextTouch_++).first;
                }
                if (it == touchFingers_.end()) break;
                const auto phase = e.type == SDL_FINGERDOWN ? ui::UITouchPhase::Began
                                   : e.type == SDL_FINGERUP ? ui::UITouchPhase::Ended
                                                            : ui::UITouchPhase::Moved;
                send({{it->second, phase, p, 0, 0}});
                if (e.type == SDL_FINGERUP) touchFingers_.erase(it);
                break;
            }
            case SDL_TEXTINPUT:
                if (auto window = ui::UIWindow::keyWindow()) window->deliverText(e.text.text);
                break;
            case SDL_KEYDOWN: key(e.key.keysym); break;
            default: break;
        }
    }

    void key(const SDL_Keysym& k) {
        using K = ui::UIHostKey;
        switch (k.sym) {
            case SDLK_F9: {
                const auto path = host_.options().pictures / ("phone-" + std::to_string(++pictures_) + ".png");
                std::error_code ec;
                std::filesystem::create_directories(path.parent_path(), ec);
                if (host_.savePhonePicture(path).empty()) {
                    std::printf("zorvoremote: phone picture %s\n", path.c_str());
                }
                return;
            }
            case SDLK_F10: {
                using O = ui::UIDeviceOrientation;
                static const O turns[] = {O::Portrait, O::LandscapeLeft, O::PortraitUpsideDown, O::LandscapeRight};
                turn_ = (turn_ + 1) % 4;
                host_.rotate(turns[turn_]);
                return;
            }
            case SDLK_F11: host_.shake(); return;
            case SDLK_F12:
                background_ = !background_;
                background_ ? host_.enterBackground(app_) : host_.enterForeground(app_);
                return;
            default: break;
        }
        static const std::map<SDL_Keycode, K> keys = {
            {SDLK_BACKSPACE, K::Backspace},
            {SDLK_RETURN, K::Return},
            {SDLK_KP_ENTER, K::Return},
            {SDLK_TAB, K::Tab},
            {SDLK_ESCAPE, K::Escape},
            {SDLK_DELETE, K::Delete},
            {SDLK_LEFT, K::Left},
            {SDLK_RIGHT, K::Right},
            {SDLK_UP, K::Up},
            {SDLK_DOWN, K::Down},
            {SDLK_HOME, K::Home},
            {SDLK_END, K::End},
            {SDLK_PAGEUP, K::PageUp},
            {SDLK_PAGEDOWN, K::PageDown},
            {SDLK_F1, K::F1},
            {SDLK_F2, K::F2},
            {SDLK_F3, K::F3},
            {SDLK_F4, K::F4},
            {SDLK_F5, K::F5},
            {SDLK_F6, K::F6},
            {SDLK_F7, K::F7},
            {SDLK_F8, K::F8},
        };
        const auto it = keys.find(k.sym);
        if (it == keys.end()) return;
        unsigned modifiers = 0;
        if (k.mod & KMOD_SHIFT) modifiers |= ui::UIHostKeyModifierShift;
        if (k.mod & KMOD_CTRL) modifiers |= ui::UIHostKeyModifierControl;
        if (k.mod & KMOD_ALT) modifiers |= ui::UIHostKeyModifierAlternate;
        if (k.mod & KMOD_GUI) modifiers |= ui::UIHostKeyModifierCommand;
        if (auto window = ui::UIWindow::keyWindow()) window->deliverKey({it->second, modifiers});
    }

    SimulatorHost& host_;
    ui::UIApplication& app_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<platform::RunLoopFdSource> source_;
    // The phone's picture, kept between frames; each frame draws what changed into it and
    // copies that to the window's surface.
    ui::WindowPicture picture_;
    const ui::UIWindow* shown_ = nullptr;
    // Where the frames go: straight into the window (X11), or else through its SDL surface.
    std::unique_ptr<X11Presenter> presenter_;
    SDL_Surface* pictureSurface_ = nullptr;       // the picture's pixels, as SDL sees them
    SDL_Surface* screen_ = nullptr;               // the window's surface the last frame drew into
    const unsigned char* shownPixels_ = nullptr;  // the picture the window shows, and its size
    int shownWidth_ = 0, shownHeight_ = 0;
    bool wholeScreen_ = true;
    std::shared_ptr<platform::Timer> frameTimer_;
    double lastFrame_ = -1;
    double frameHeldSince_ = -1;  // when the due frame began to wait for input's sends; -1: not
    bool mouseDown_ = false;
    bool pinch_ = false;
    int mouseFingers_ = 1;
    std::map<SDL_FingerID, int> touchFingers_;
    int nextTouch_ = 0;
    FrameCounter frames_;
    int pictures_ = 0;
    int turn_ = 0;
    bool background_ = false;
};

}  // namespace

int runWindow(SimulatorHost& host, ui::UIApplication& app) {
    ZR_DCHECK_MAIN_THREAD();
    Window window(host, app);
    if (!window.open()) return 1;
    return window.run();
}

}  // namespace zr::sim
