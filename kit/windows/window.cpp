// Windows opening and closing: the kit's one state object, initwindow and closegraph.

#include "platform/platform.h"
#include "graphics.h"
#include "kit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kit {
namespace {

// The longest a closing window waits for a held mouse button to be let go.
constexpr std::uint64_t kReleaseWaitMs = 3000;
// The largest drawing area on either side: 1 GiB of canvas, and within what X11 can map.
constexpr int kMaxWindowSide = 16384;

} // namespace

Kit& kit() {
    static Kit k;
    return k;
}

Kit::~Kit() {
    windows_.clear();
    // SDL_Quit would destroy the windows SDL still has, those destroyed by others included
    // (see destroy_window), and wait for the server to unmap them: forever. The program ends
    // anyway, and that takes the connection down with it.
    if (platform_ && !platform_->any_gone()) SDL_Quit();
}

void Kit::start_video() {
    if (platform_) return;
    prepare_process();
    platform_ = &open_video();
    start_events();
}

Window& Kit::open(int width, int height, const char* title, int left, int top, bool closeflag) {
    start_video();
    if (width <= 0 || height <= 0)
        window_failed("cannot open a window", "the size must be positive");
    if (width > kMaxWindowSide || height > kMaxWindowSide)
        window_failed("cannot open a window", "the size is over 16384 pixels on a side");
    // Made hidden, and shown once it has its size at the desktop's scale and its icon: the window
    // manager sees it whole from the start.
    std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl(
        SDL_CreateWindow(title ? title : "", left, top, width, height, SDL_WINDOW_HIDDEN));
    if (!sdl) window_failed("cannot open a window", SDL_GetError());
    const unsigned long id = platform_->take_in(sdl.get());
    // The desktop's scale, or the largest below it at which the window fits the usable area of its
    // screen (without the desktop's panels) and stays within the largest side.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(sdl.get()), &usable) != 0) usable = {};
    const int scale =
        std::max(1, std::min(platform_->scale(width, height, usable),
                             kMaxWindowSide / std::max(width, height)));
    if (scale > 1) SDL_SetWindowSize(sdl.get(), width * scale, height * scale);
    set_icon(sdl.get());
    platform_->show(sdl.get(), id, left, top);
    // A window nobody can see must not take presses: without a surface to show, give up now.
    const SDL_Surface* surface = SDL_GetWindowSurface(sdl.get());
    if (!surface) window_failed("cannot show a window", SDL_GetError());
    prefault(surface);
    // The canvas after the window: filling it overlaps with the server's showing the window.
    std::unique_ptr<Window> w;
    try {
        w = std::make_unique<Window>(width, height);
    } catch (const std::bad_alloc&) {
        window_failed("cannot open a window", "not enough memory for its drawing area");
    }
    w->sdl = std::move(sdl);
    w->sdl_id = SDL_GetWindowID(w->sdl.get());
    w->platform_id = id;
    w->scale = scale;
    w->number = next_number_++;
    w->close_ends_program = closeflag;
    w->text = TextStyle{};
    // Black everywhere, shown with whatever is drawn first rather than in a present of its own.
    w->canvas.damage_all();
    current_ = w.get();
    windows_.push_back(std::move(w));
    pacer_.activity();
    return *current_;
}

void Kit::close(int number) {
    // SDL keeps its own record of held buttons and learns of a release only from a window it
    // still has. A window closed between a press and its release (the menu closes on the press)
    // would leave the button held for good, and SDL would then drop the next press anywhere. So
    // the release is let in first; the wait is bounded should the record be wrong already.
    const std::uint64_t give_up = SDL_GetTicks64() + kReleaseWaitMs;
    for (std::uint64_t now = SDL_GetTicks64();
         platform_ && SDL_GetMouseState(nullptr, nullptr) != 0 && now < give_up; now = SDL_GetTicks64())
        wait_for_input(static_cast<int>(give_up - now));
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& w) {
        return number == ALL_WINDOWS || w->number == number ||
               (number == CURRENT_WINDOW && w.get() == current_);
    });
    current_ = windows_.empty() ? nullptr : windows_.back().get();
}

Window* Kit::find(Uint32 sdl_id) {
    for (auto& w : windows_)
        if (w->sdl_id == sdl_id) return w.get();
    return nullptr;
}

} // namespace kit

int initwindow(int width, int height, const char* title, int left, int top, bool, bool closeflag) {
    return kit::kit().open(width, height, title, left, top, closeflag).number;
}

void closegraph(int wid) {
    kit::kit().close(wid);
}
