// X11: everything the kit asks of the X server through Xlib, beside what SDL does. The connection
// lost and the errors about the kit's windows, windows destroyed by another program (`xdotool
// windowclose`, a crashed window manager), a window's X side from made to destroyed with its
// frame's place, the wait for input on the connection itself, and the desktop's scale from the
// server's resources.

#include "platform.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace kit {
namespace {

// ---- The connection lost, and windows destroyed by another program ------------------------------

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

// ---- A window's X side, from made to destroyed --------------------------------------------------

// The longest the first window waits for the window manager to move its frame.
constexpr auto kPlacingWait = std::chrono::milliseconds(500);

// The window's X connection and id.
struct XWindow {
    Display* display = nullptr;
    unsigned long id = 0;
};
XWindow x_side(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// Whether the window manager lists `what` among the EWMH messages and properties it supports.
bool supports(Display* display, const char* what) {
    const Atom wanted = XInternAtom(display, what, False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                           &type, &format, &n, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        listed = std::find(atoms, atoms + n, wanted) != atoms + n;
    }
    if (data) XFree(data);
    return listed;
}

// The ConfigureNotify events of `window` in Xlib's queue, after reading what the connection has.
// Counted without taking them: they are SDL's to take, as it pumps.
int configures_queued(Display* display, unsigned long window) {
    struct Count {
        unsigned long window;
        int n;
    } count{window, 0};
    XEvent e;
    XCheckIfEvent(
        display, &e,
        [](Display*, XEvent* ev, XPointer arg) -> Bool {
            auto* c = reinterpret_cast<Count*>(arg);
            if (ev->type == ConfigureNotify && ev->xconfigure.window == c->window) ++c->n;
            return False;
        },
        reinterpret_cast<XPointer>(&count));
    return count.n;
}

// Waits until more than `seen` ConfigureNotify events of `window` are queued, or `ms` milliseconds
// have passed; returns how many are queued then.
int wait_for_configure(Display* display, unsigned long window, int seen, int ms) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int n = configures_queued(display, window);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              give_up - std::chrono::steady_clock::now())
                              .count();
        if (n > seen || left <= 0) return n;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

// Has the window manager put the frame of the shown X window `window` (SDL's `w`) with its top
// left corner at (left, top), as SDL 2 has it placed, and waits briefly until it is there.
void place_frame(SDL_Window* w, Display* display, unsigned long window, int left, int top) {
    // SDL 2 gives the place to the window manager as X's own request does, and window managers
    // put the frame's top left corner there (ICCCM, NorthWest gravity). SDL 3 takes the place for
    // the drawing area's and, once the window is shown, moves it up and left by the frame: at
    // (0, 0) the title bar and its close control are above the screen. A request to go back is
    // taken by openbox for a program mistaking its frame for the screen, and ignored; the
    // window manager's own message (EWMH) says which corner the place is for.
    int border_top = 0, border_left = 0;
    if (SDL_GetWindowBordersSize(w, &border_top, &border_left, nullptr, nullptr) != 0 ||
        (border_top == 0 && border_left == 0))
        // No frame, or none known yet: SDL 2 has read no frame extents by now, and needs none.
        return;
    const Window root = DefaultRootWindow(display);
    auto placed = [&] {
        int x = 0, y = 0;
        Window child = 0;
        return XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) &&
               x == left + border_left && y == top + border_top;
    };
    if (placed() || !supports(display, "_NET_MOVERESIZE_WINDOW")) return;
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
    // aimed. The window manager says it moved the frame with a ConfigureNotify of the window
    // (ICCCM); one that does not move it leaves it where SDL put it.
    const auto give_up = std::chrono::steady_clock::now() + kPlacingWait;
    for (int seen = configures_queued(display, window); !placed();) {
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 give_up - std::chrono::steady_clock::now())
                                 .count();
        if (left_ms <= 0) return;
        const int now = wait_for_configure(display, window, seen, static_cast<int>(left_ms));
        if (now == seen) return; // the time ran out
        seen = now;
    }
}

// Waits until the X connection has events for the program, those Xlib has read off it already
// included, or for `ms` milliseconds (-1: no limit). False only when the time ran out with none.
bool wait_for_x_events(Display* display, int ms) {
    // Events already read off the connection (a present waits for the server's reply, and queues
    // what came with it) would not wake a wait on the socket, so those are looked for first; that
    // costs no system call, unlike a pump.
    if (XEventsQueued(display, QueuedAlready) != 0) return true;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&p, 1, ms) != 0;
}

class X11 final : public Platform {
  public:
    unsigned long take_in(SDL_Window* w) override {
        const XWindow x = x_side(w);
        if (!x.display) return 0;
        if (!display_) {
            display_ = x.display;
            // A lost connection ends the program through display_lost(), and errors about the
            // kit's windows are taken as those windows being gone. SDL put in its own handler
            // when it opened the display; that one keeps the errors that are not ours.
            XSetIOErrorHandler(lost_x_display);
            earlier = XSetErrorHandler(x_error);
        }
        watched.push_back({x.id, false});
        return x.id;
    }

    int scale(int width, int height, const SDL_Rect& usable) const override {
        // A slip of a settings tool (Xft.dpi 1600) must not open a window of 16000 pixels a side.
        const char* dpi = display_ ? XGetDefault(display_, "Xft", "dpi") : nullptr;
        return scale_on_screen(
            desktop_scale(std::getenv("XSI0_SCALE"), std::getenv("GDK_SCALE"), dpi), width, height,
            usable);
    }

    void show(SDL_Window* w, unsigned long id, int left, int top) override {
        SDL_ShowWindow(w);
        if (display_ && id) place_frame(w, display_, id, left, top);
    }

    void destroy(SDL_Window* w) override {
        const unsigned long id = x_side(w).id;
        // An X window destroyed by another program is left to SDL: hiding it, as destroying
        // begins with, would wait for the server to unmap a window it no longer has.
        if (id && gone(id)) return;
        SDL_DestroyWindow(w);
        // SDL passes on the window's DestroyNotify before it looks the window up, and it would
        // read as the window destroyed by someone else.
        if (id) std::erase_if(watched, [&](const Watched& x) { return x.id == id; });
    }

    bool gone(unsigned long id) const override {
        return std::any_of(watched.begin(), watched.end(),
                           [&](const Watched& w) { return w.id == id && w.gone; });
    }
    bool any_gone() const override {
        return std::any_of(watched.begin(), watched.end(), [](const Watched& w) { return w.gone; });
    }

    // The raw X events, for the one SDL does not pass on: a window destroyed by others.
    bool wants_raw_events() const override { return true; }
    void note_raw_event(const SDL_SysWMmsg& msg) override {
        if (msg.subsystem != SDL_SYSWM_X11 || msg.msg.x11.event.type != DestroyNotify) return;
        for (auto& w : watched)
            if (w.id == msg.msg.x11.event.xdestroywindow.window) w.gone = true;
    }

    // Waiting on the X connection ourselves rather than with SDL_WaitEventTimeout: SDL answers
    // events that arrive during its wait by sending a wake-up message to one of our windows, and
    // a window closed right after makes that message an X error, which ends the program with
    // status 1.
    std::optional<bool> wait(int ms) override {
        if (!display_) return std::nullopt;
        return wait_for_x_events(display_, ms);
    }

  private:
    Display* display_ = nullptr; // SDL's connection, known from the first window
};

} // namespace

std::unique_ptr<Platform> make_x11() {
    return std::make_unique<X11>();
}

} // namespace kit
