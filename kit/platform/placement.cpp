// Where a window's frame goes on X11: at the place the program gave, as window managers put it.

#include "platform.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace kit {
namespace {

// The longest the first window waits for the window manager to move its frame.
constexpr auto kPlacingWait = std::chrono::milliseconds(500);

} // namespace

void place_frame(SDL_Window* w, _XDisplay* display, unsigned long window, int left, int top) {
    // SDL 2 gives the place to the window manager as X's own request does, and window managers
    // put the frame's top left corner there (ICCCM, NorthWest gravity). SDL 3 takes the place for
    // the drawing area's and, once the window is shown, moves it up and left by the frame: at
    // (0, 0) the title bar and its close control are above the screen. A request to go back is
    // taken by openbox for a program mistaking its frame for the screen, and ignored; the
    // window manager's own message (EWMH) says which corner the place is for.
    int border_top = 0, border_left = 0;
    if (SDL_GetWindowBordersSize(w, &border_top, &border_left, nullptr, nullptr) != 0 ||
        (border_top == 0 && border_left == 0))
        return; // no frame: SDL put the window itself at its place
    const Window root = DefaultRootWindow(display);
    auto placed = [&] {
        int x = 0, y = 0;
        Window child = 0;
        return XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) &&
               x == left + border_left && y == top + border_top;
    };
    if (placed()) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = NorthWestGravity | 1 << 8 | 1 << 9 | 1 << 12; // x and y, by a program
    e.xclient.data.l[1] = left;
    e.xclient.data.l[2] = top;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Presses come only once the window is where it stays, so that they land where they were
    // aimed. A window manager that does not move it leaves it where SDL put it.
    const auto give_up = std::chrono::steady_clock::now() + kPlacingWait;
    while (!placed() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace kit
