// Displays and windows that go away from under the program: the X server or the Wayland compositor
// gone, or a window destroyed by another program (`xdotool windowclose`, a crashed window manager).

#include "platform.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kit {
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

void display_lost() {
    static const char message[] = "X si 0: lost the connection to the display\n";
    [[maybe_unused]] auto n = ::write(2, message, sizeof message - 1);
    ::_exit(1);
}

void watch_x_errors() {
    XSetIOErrorHandler(lost_x_display);
    // SDL put in its own handler when it opened the display; that one keeps the errors that are
    // not ours.
    earlier = XSetErrorHandler(x_error);
}

void watch_x_window(unsigned long id) {
    watched.push_back({id, false});
}

void forget_x_window(unsigned long id) {
    std::erase_if(watched, [&](const Watched& w) { return w.id == id; });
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

} // namespace kit
