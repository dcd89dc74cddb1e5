// Waiting for input on the X connection itself, in place of SDL's wait (see Kit::wait_for_input).

#include "platform.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace kit {

bool wait_for_x_events(Display* display, int ms) {
    // Events already read off the connection (a present waits for the server's reply, and queues
    // what came with it) would not wake a wait on the socket, so those are looked for first; that
    // costs no system call, unlike a pump.
    if (XEventsQueued(display, QueuedAlready) != 0) return true;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&p, 1, ms) != 0;
}

} // namespace kit
