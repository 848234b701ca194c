// Puts the phone's picture into an SDL window on X11 without waiting for the X server.
//
// SDL's window surface ends every update with a round trip to the server (it waits until the
// server has taken the pixels), and the main thread, which also reads the input, waits with
// it: on a busy desktop for milliseconds. Here the pixels go out in the drawing requests
// themselves and nothing is waited for. Main thread only (the display connection is SDL's).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zr::sim {

class X11Presenter {
public:
    /// Null when the window is not an X11 one or its pixels are laid out unlike the picture's
    /// (the window's own surface then serves).
    static std::unique_ptr<X11Presenter> create(SDL_Window* window);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    /// Puts `rects` of the picture (32-bit ARGB words, `stride` bytes a row) at the same places
    /// in the window; parts outside the picture are left out.
    void present(std::uint32_t* pixels, int width, int height, int stride, const std::vector<SDL_Rect>& rects);

private:
    X11Presenter();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr::sim
