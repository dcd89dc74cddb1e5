// bare_x11: the plain-Xlib yardstick of bench/measure.sh for the start-up and press figures. It
// does the least a program can: a window of the size given on its command line (the game's),
// grey, at (0,0), that blocks in XNextEvent and echoes every left press the way the game does.
// Usage: bare_x11 WIDTH HEIGHT; it runs until killed.

#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bare_x11 WIDTH HEIGHT\n");
        return 64;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "bare_x11: cannot open the display\n");
        return 1;
    }
    XSetWindowAttributes a;
    a.background_pixel = 0x808080;
    a.event_mask = ButtonPressMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)atoi(argv[1]),
                             (unsigned)atoi(argv[2]), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &a);
    XMapWindow(d, w);
    XFlush(d);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ButtonPress && e.xbutton.button == Button1) {
            printf("The mouse was clicked at: x=%d y=%d\n", e.xbutton.x, e.xbutton.y);
            fflush(stdout);
        }
    }
}
