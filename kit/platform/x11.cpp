// X11: everything the kit asks of the X server through Xlib, beside what SDL does. The connection
// lost and the errors about the kit's windows, windows destroyed by another program (`xdotool
// windowclose`, a crashed window manager), a window's X side from made to destroyed with its
// frame's place, the wait for input on the connection itself, and the desktop's scale from the
// server's resources.

#include "platform.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace kit {

// ---- The connection lost, and windows destroyed by another program ------------------------------

namespace {

struct Watched {
    unsigned long id;
    bool gone;
};
std::vector<Watched> watched; // every X window the kit made and has not destroyed
XErrorHandler earlier = nullptr;

// Xlib's own handler prints twice and calls exit(), whose teardown talks to the dead server
// again.
int lost_x_display(Display*) {
    display_lost();
}

// A request on a window destroyed by someone else fails with BadWindow, or BadDrawable for
// drawing into it; its DestroyNotify may come only after. Those errors mark the window gone
// rather than end the program with Xlib's dump: the window then ends the program as its close
// control does (see Kit::pump). Errors about anything else go where they went before.
int x_error(Display* display, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) {
        const auto w = std::find_if(watched.begin(), watched.end(),
                                    [&](const Watched& x) { return x.id == e->resourceid; });
        if (w != watched.end()) {
            w->gone = true;
            return 0;
        }
    }
    return earlier ? earlier(display, e) : 0;
}

} // namespace

// Once SDL has opened the display: a lost connection ends the program through display_lost(), and
// errors about the kit's windows are taken as those windows being gone.
void watch_x_errors() {
    XSetIOErrorHandler(lost_x_display);
    // SDL put in its own handler when it opened the display; that one keeps the errors that are
    // not ours.
    earlier = XSetErrorHandler(x_error);
}

void note_raw_event(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11 || msg.msg.x11.event.type != DestroyNotify) return;
    for (auto& w : watched)
        if (w.id == msg.msg.x11.event.xdestroywindow.window) w.gone = true;
}

bool any_window_gone() {
    return std::any_of(watched.begin(), watched.end(), [](const Watched& w) { return w.gone; });
}

bool window_gone(unsigned long id) {
    return std::any_of(watched.begin(), watched.end(),
                       [&](const Watched& w) { return w.id == id && w.gone; });
}

// ---- A window's X side, from made to destroyed --------------------------------------------------

namespace {

// The longest the first window waits for the window manager to move its frame.
constexpr auto kPlacingWait = std::chrono::milliseconds(500);

// The window's X connection and id, or null and 0 when SDL has it on another window system.
XWindow x_side(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// One of the kit's windows, by its X id.
void watch_x_window(unsigned long id) {
    watched.push_back({id, false});
}

// One the kit destroyed itself: its end is no news.
void forget_x_window(unsigned long id) {
    std::erase_if(watched, [&](const Watched& w) { return w.id == id; });
}

} // namespace

XWindow watch_window(SDL_Window* w) {
    const XWindow x = x_side(w);
    if (x.display) watch_x_window(x.id);
    return x;
}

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

void destroy_window(SDL_Window* w) {
    const unsigned long x_window = x_side(w).id;
    // An X window destroyed by another program is left to SDL: hiding it, as destroying begins
    // with, would wait for the server to unmap a window it no longer has.
    if (x_window && window_gone(x_window)) return;
    release_kept_frame(w); // Wayland's title bar, which some SDL versions would leave behind
    SDL_DestroyWindow(w);
    // SDL passes on the window's DestroyNotify before it looks the window up, and it would read
    // as the window destroyed by someone else.
    if (x_window) forget_x_window(x_window);
}

// ---- Waiting for input on the connection itself, in place of SDL's wait (Kit::wait_for_input) ---

bool wait_for_x_events(Display* display, int ms) {
    // Events already read off the connection (a present waits for the server's reply, and queues
    // what came with it) would not wake a wait on the socket, so those are looked for first; that
    // costs no system call, unlike a pump.
    if (XEventsQueued(display, QueuedAlready) != 0) return true;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&p, 1, ms) != 0;
}

// ---- The desktop's scale from the server's resources --------------------------------------------

// The Xft.dpi resource, as desktops set it in the server's resources; null when it is not set.
const char* xft_dpi(_XDisplay* display) {
    return XGetDefault(display, "Xft", "dpi");
}

} // namespace kit
