// xprobe: the fast half of bench/measure.sh. It starts the game itself (so the start time is
// exact), plays one scripted session through XTEST and prints raw figures, one per line:
//
//   startup_ms <ms> <pixel>     process start until the menu picture pixel is on screen
//   menu_press_ms <ms>          press in the menu (ignored spot) until its echo line is read
//   select_ms <ms>              the "two players" press until its echo line
//   switch_ms <ms>              the "two players" press until the grid is on screen
//   game_press_ms <ms>          press in the game window outside the grid until its echo
//   move_press_ms <ms>          press on a free cell until its echo
//   cpu <state> <wall_ns> <game_ns> <game_ticks> <game_wakeups> <xvfb_ns> <xvfb_ticks>
//   cpu_press <state> <wall_ns> <game_ns> <presses>   CPU across presses spaced evenly apart
//   mem <VmHWM_kB> <VmRSS_kB> <threads>
//   exit_ms <ms> <status>       key press in the final wait until the process has ended
//   lost <phase> <x> <y>        a press whose echo did not come within 1 s
//   note <text>                 anything else unexpected (wrong coordinates, other output)
//   error <text>                the session could not go on
//
//   base_startup_ms, base_press_ms   the same two timings for a plain Xlib client (-b)
//   bare_startup_ms <ms> <pixel>     start until the pixel, for another program (-y)
//
// Usage: xprobe [-n menu_presses] [-g game_presses] [-s spacing_ms] [-c cpu_seconds]
//               [-P cpu_presses] [-S cpu_press_spacing_ms]
//               [-x xvfb_pid] [-p pid_file] [-e stderr_file] GAME WORKDIR
//        xprobe -b presses [-s spacing_ms]   times the yardstick client instead of the game
//        xprobe -y PROGRAM WORKDIR           times PROGRAM's start until the menu pixel shows
//        xprobe -i          prints the X server's vendor string and release number
// DISPLAY must name the (Xvfb) server the game is to run on. Build:
//   cc -O2 -o xprobe xprobe.c -lX11 -lXtst

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static Window root;
static pid_t game = -1;
static int game_out = -1; // read end of the game's stdout
static char linebuf[4096];
static size_t linelen;

// Seconds and nanoseconds, laid out as the C library's time structure is on 64-bit Linux.
struct moment {
    time_t sec;
    long nsec;
};
_Static_assert(sizeof(struct moment) == 2 * sizeof(long), "a 64-bit Linux layout is assumed");

static int64_t now_ns(void) {
    struct moment t;
    clock_gettime(CLOCK_MONOTONIC, (void*)&t);
    return (int64_t)t.sec * 1000000000 + t.nsec;
}

static double ms_since(int64_t t0) {
    return (double)(now_ns() - t0) / 1e6;
}

static void sleep_ms(int ms) {
    struct moment t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep((void*)&t, (void*)&t) == -1 && errno == EINTR) {
    }
}

static void out(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

static void stop_game(void) {
    if (game <= 0) return;
    kill(game, SIGKILL);
    waitpid(game, NULL, 0);
    game = -1;
}

static void die(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printf("error ");
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
    stop_game();
    exit(2);
}

static void on_signal(int sig) {
    if (game > 0) kill(game, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Returns 1 while the game runs; otherwise reports how it ended and returns 0.
static int game_alive(void) {
    if (game <= 0) return 0;
    int st;
    pid_t r = waitpid(game, &st, WNOHANG);
    if (r == 0) return 1;
    if (WIFSIGNALED(st))
        out("note game ended early by signal %d", WTERMSIG(st));
    else
        out("note game ended early with status %d", WEXITSTATUS(st));
    game = -1;
    return 0;
}

static unsigned long pixel_at(int x, int y) {
    XImage* img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) die("XGetImage failed at (%d,%d)", x, y);
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
}

// Polls as fast as the server answers until the menu picture is at (x, y): not black.
static int wait_nonblack(int x, int y, int timeout_ms, unsigned long* seen) {
    const int64_t end = now_ns() + (int64_t)timeout_ms * 1000000;
    while (now_ns() < end) {
        unsigned long p = pixel_at(x, y);
        if (p != 0) {
            *seen = p;
            return 1;
        }
        if (!game_alive()) return 0;
    }
    return 0;
}

// Until the game window's grid shows: the middle of a cell black, a grid line beside it not.
static int wait_grid(int timeout_ms) {
    const int64_t end = now_ns() + (int64_t)timeout_ms * 1000000;
    while (now_ns() < end) {
        if (pixel_at(480, 470) == 0 && pixel_at(425, 470) != 0) return 1;
        if (!game_alive()) return 0;
    }
    return 0;
}

// The next whole line of the game's stdout, or NULL after timeout_ms.
static const char* read_line(int timeout_ms) {
    static char line[4096];
    const int64_t end = now_ns() + (int64_t)timeout_ms * 1000000;
    for (;;) {
        char* nl = memchr(linebuf, '\n', linelen);
        if (nl) {
            size_t n = (size_t)(nl - linebuf);
            memcpy(line, linebuf, n);
            line[n] = 0;
            memmove(linebuf, nl + 1, linelen - n - 1);
            linelen -= n + 1;
            return line;
        }
        if (linelen == sizeof linebuf) linelen = 0; // a runaway line: drop it
        int left = (int)((end - now_ns()) / 1000000);
        if (left < 0) return NULL;
        struct pollfd p = {game_out, POLLIN, 0};
        int r = poll(&p, 1, left + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return NULL;
        ssize_t got = read(game_out, linebuf + linelen, sizeof linebuf - linelen);
        if (got <= 0) return NULL; // the game closed its stdout
        linelen += (size_t)got;
    }
}

static void move_to(int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

// Presses the left button at the pointer's place, waits for the echo line, releases.
// Returns the press-to-echo time in ms, or -1 when no echo came (reported as lost).
static double press_and_time(const char* phase, int x, int y, int64_t* pressed_at) {
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    const int64_t t0 = now_ns();
    XFlush(dpy);
    if (pressed_at) *pressed_at = t0;
    double ms = -1;
    for (;;) {
        const char* l = read_line(1000);
        if (!l) {
            out("lost %s %d %d", phase, x, y); // no echo within 1 s
            break;
        }
        int ex, ey;
        if (sscanf(l, "The mouse was clicked at: x=%d y=%d", &ex, &ey) == 2) {
            ms = ms_since(t0);
            if (ex != x || ey != y) out("note press at (%d,%d) echoed as (%d,%d)", x, y, ex, ey);
            break;
        }
        out("note other output on stdout: %.200s", l);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    return ms;
}

// --- /proc readings -----------------------------------------------------------------------

// CPU of every thread of pid: ns on CPU (schedstat), ticks (utime+stime), voluntary and
// involuntary context switches (a count of wake-ups).
struct cpu {
    long long ns, ticks, switches;
};

static long long status_field(const char* path, const char* key) {
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char l[256];
    long long v = -1;
    size_t k = strlen(key);
    while (fgets(l, sizeof l, f))
        if (!strncmp(l, key, k)) {
            v = strtoll(l + k, NULL, 10);
            break;
        }
    fclose(f);
    return v;
}

static struct cpu cpu_of(pid_t pid) {
    struct cpu c = {0, 0, 0};
    if (pid <= 0) return c;
    char path[128];
    // Ticks for the whole process (all threads, ended threads included).
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (f) {
        char buf[1024];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        buf[n] = 0;
        fclose(f);
        char* p = strrchr(buf, ')'); // the name may hold spaces
        unsigned long ut = 0, st = 0;
        if (p &&
            sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) == 2)
            c.ticks = (long long)(ut + st);
    }
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR* d = opendir(path);
    if (!d) return c;
    struct dirent* e;
    while ((e = readdir(d))) {
        if (e->d_name[0] == '.') continue;
        char p2[300];
        snprintf(p2, sizeof p2, "/proc/%d/task/%s/schedstat", pid, e->d_name);
        FILE* s = fopen(p2, "r");
        if (s) {
            long long ns = 0;
            if (fscanf(s, "%lld", &ns) == 1) c.ns += ns;
            fclose(s);
        }
        snprintf(p2, sizeof p2, "/proc/%d/task/%s/status", pid, e->d_name);
        long long v = status_field(p2, "voluntary_ctxt_switches:");
        long long iv = status_field(p2, "nonvoluntary_ctxt_switches:");
        if (v > 0) c.switches += v;
        if (iv > 0) c.switches += iv;
    }
    closedir(d);
    return c;
}

static void measure_cpu(const char* state, int seconds, pid_t xvfb) {
    if (seconds <= 0 || !game_alive()) return;
    const struct cpu g0 = cpu_of(game), x0 = cpu_of(xvfb);
    const int64_t t0 = now_ns();
    sleep_ms(seconds * 1000);
    const int64_t t1 = now_ns();
    const struct cpu g1 = cpu_of(game), x1 = cpu_of(xvfb);
    if (!game_alive()) return;
    out("cpu %s %lld %lld %lld %lld %lld %lld", state, (long long)(t1 - t0), g1.ns - g0.ns,
        g1.ticks - g0.ticks, g1.switches - g0.switches, xvfb > 0 ? x1.ns - x0.ns : -1,
        xvfb > 0 ? x1.ticks - x0.ticks : -1);
}

// CPU of the game across `presses` presses at (x, y), one every `spacing` ms from the first, each
// released once echoed; the caller takes off the idle rate of the same state.
static void measure_press_cpu(const char* state, int presses, int spacing, int x, int y) {
    if (presses <= 0 || !game_alive()) return;
    char phase[32];
    snprintf(phase, sizeof phase, "cpu_%s", state);
    move_to(x, y);
    sleep_ms(spacing);
    const struct cpu g0 = cpu_of(game);
    const int64_t t0 = now_ns();
    for (int i = 0; i < presses && game_alive(); ++i) {
        press_and_time(phase, x, y, NULL);
        const int64_t next = t0 + (int64_t)(i + 1) * spacing * 1000000;
        const int64_t left = next - now_ns();
        if (left > 0) sleep_ms((int)(left / 1000000));
    }
    const int64_t t1 = now_ns();
    const struct cpu g1 = cpu_of(game);
    if (!game_alive()) return;
    out("cpu_press %s %lld %lld %d", state, (long long)(t1 - t0), g1.ns - g0.ns, presses);
}

// --- the session --------------------------------------------------------------------------

static void start_game(const char* path, const char* arg, const char* workdir, const char* errfile,
                       int64_t* started) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe: %s", strerror(errno));
    fflush(stdout);
    *started = now_ns();
    game = fork();
    if (game < 0) die("fork: %s", strerror(errno));
    if (game == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the probe
        if (errfile) { // opened before the chdir: a relative name means the caller's directory
            int e = open(errfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (e >= 0) dup2(e, 2);
        }
        if (chdir(workdir) != 0) _exit(126);
        dup2(fds[1], 1);
        execl(path, path, arg, (char*)NULL);
        _exit(127);
    }
    close(fds[1]);
    game_out = fds[0];
}

// The yardstick for the press figures: a plain Xlib client doing the least a program can, a
// window with a grey background at (0,0) that blocks in XNextEvent and echoes every left press
// the way the game does.
static int echo_client(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return 3;
    XSetWindowAttributes a;
    a.background_pixel = 0x808080;
    a.event_mask = ButtonPressMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1000, 1000, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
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

// Times the yardstick client: its window on screen, then presses to their echo.
static int baseline(int presses, int spacing) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("readlink /proc/self/exe: %s", strerror(errno));
    self[n] = 0;
    move_to(100, 100);
    int64_t t0;
    start_game(self, "--echo-client", "/", NULL, &t0);
    unsigned long px;
    if (!wait_nonblack(480, 470, 10000, &px)) die("the yardstick window did not show within 10 s");
    out("base_startup_ms %.3f #%06lx", ms_since(t0), px);
    sleep_ms(spacing);
    for (int i = 0; i < presses && game_alive(); ++i) {
        double ms = press_and_time("base", 100, 100, NULL);
        if (ms >= 0) out("base_press_ms %.3f", ms);
        sleep_ms(spacing);
    }
    stop_game();
    XCloseDisplay(dpy);
    return 0;
}

// Times another program, started in `workdir` like the game, until the menu pixel shows.
static int yardstick(const char* program, const char* workdir) {
    char* path = realpath(program, NULL);
    if (!path) die("no such program: %s", program);
    move_to(100, 100);
    int64_t t0;
    start_game(path, NULL, workdir, NULL, &t0);
    unsigned long px;
    if (!wait_nonblack(480, 470, 10000, &px)) die("%s showed nothing within 10 s", program);
    out("bare_startup_ms %.3f #%06lx", ms_since(t0), px);
    stop_game();
    free(path);
    XCloseDisplay(dpy);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "--echo-client")) return echo_client();
    int menu_presses = 20, game_presses = 10, spacing = 150, cpu_s = 0, base_presses = 0;
    int cpu_presses = 10, cpu_spacing = 500;
    pid_t xvfb = -1;
    const char *pidfile = NULL, *errfile = NULL, *other = NULL;
    int info = 0, opt;
    while ((opt = getopt(argc, argv, "n:g:s:c:P:S:x:p:e:b:y:i")) != -1) {
        switch (opt) {
        case 'n':
            menu_presses = atoi(optarg);
            break;
        case 'g':
            game_presses = atoi(optarg);
            break;
        case 's':
            spacing = atoi(optarg);
            break;
        case 'c':
            cpu_s = atoi(optarg);
            break;
        case 'P':
            cpu_presses = atoi(optarg);
            break;
        case 'S':
            cpu_spacing = atoi(optarg);
            break;
        case 'y':
            other = optarg;
            break;
        case 'x':
            xvfb = (pid_t)atoi(optarg);
            break;
        case 'p':
            pidfile = optarg;
            break;
        case 'e':
            errfile = optarg;
            break;
        case 'b':
            base_presses = atoi(optarg);
            break;
        case 'i':
            info = 1;
            break;
        default:
            return 64;
        }
    }
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xprobe: cannot open display %s\n", getenv("DISPLAY"));
        return 3;
    }
    root = DefaultRootWindow(dpy);
    if (info) {
        printf("%s %d\n", ServerVendor(dpy), VendorRelease(dpy));
        return 0;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "xprobe: the X server has no XTEST\n");
        return 3;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    signal(SIGPIPE, SIG_IGN);
    if (base_presses > 0) return baseline(base_presses, spacing);
    if (other) {
        if (argc - optind != 1) {
            fprintf(stderr, "usage: xprobe -y PROGRAM WORKDIR\n");
            return 64;
        }
        return yardstick(other, argv[optind]);
    }
    if (argc - optind != 2) {
        fprintf(stderr, "usage: xprobe [options] GAME WORKDIR\n");
        return 64;
    }

    // The pointer waits over the window's place before it opens (focus follows it).
    move_to(100, 100);
    int64_t t0;
    char* game_path = realpath(argv[optind], NULL); // the game starts in WORKDIR
    if (!game_path) die("no such game binary: %s", argv[optind]);
    start_game(game_path, NULL, argv[optind + 1], errfile, &t0);
    if (pidfile) {
        FILE* f = fopen(pidfile, "w");
        if (f) {
            fprintf(f, "%d\n", game);
            fclose(f);
        }
    }

    // 1. Start until the menu picture is on screen.
    unsigned long px;
    if (!wait_nonblack(480, 470, 10000, &px)) die("the menu picture did not show within 10 s");
    out("startup_ms %.3f #%06lx", ms_since(t0), px);

    // 2. Presses in the menu at a spot that starts nothing: each is echoed and ignored.
    sleep_ms(spacing);
    for (int i = 0; i < menu_presses && game_alive(); ++i) {
        double ms = press_and_time("menu", 100, 100, NULL);
        if (ms >= 0) out("menu_press_ms %.3f", ms);
        sleep_ms(spacing);
    }
    measure_cpu("menu", cpu_s, xvfb);
    if (cpu_s > 0) measure_press_cpu("menu", cpu_presses, cpu_spacing, 100, 100);

    // 3. "Two players", then wait for the game window's grid.
    move_to(480, 470);
    sleep_ms(spacing);
    int64_t sel;
    double ms = press_and_time("select", 480, 470, &sel);
    for (int tries = 1; ms < 0 && tries < 3 && game_alive(); ++tries) {
        sleep_ms(spacing);
        ms = press_and_time("select", 480, 470, &sel);
    }
    if (ms < 0) die("the two-player press was not echoed (3 tries)");
    out("select_ms %.3f", ms);
    move_to(100, 700); // off the grid, still over the window
    if (!wait_grid(5000)) die("the grid did not show within 5 s of the two-player press");
    out("switch_ms %.3f", ms_since(sel));

    // 4. Presses in the game window outside the grid: echoed, no move.
    sleep_ms(spacing);
    for (int i = 0; i < game_presses && game_alive(); ++i) {
        ms = press_and_time("game", 100, 700, NULL);
        if (ms >= 0) out("game_press_ms %.3f", ms);
        sleep_ms(spacing);
    }
    measure_cpu("game", cpu_s, xvfb);
    if (cpu_s > 0) measure_press_cpu("game", cpu_presses, cpu_spacing, 100, 700);

    // 5. A won game: the first player takes the top row, the second two squares below it.
    static const int moves[5][2] = {{350, 125}, {350, 275}, {500, 125}, {500, 275}, {650, 125}};
    // A move whose press is lost is pressed again (up to three tries), so the game still ends.
    for (int i = 0; i < 5 && game_alive(); ++i) {
        move_to(moves[i][0], moves[i][1]);
        ms = -1;
        for (int tries = 0; tries < 3 && ms < 0 && game_alive(); ++tries) {
            sleep_ms(spacing);
            ms = press_and_time("move", moves[i][0], moves[i][1], NULL);
        }
        if (ms >= 0) out("move_press_ms %.3f", ms);
    }
    move_to(100, 700);
    sleep_ms(spacing);
    if (!game_alive()) die("the game ended before the final key");

    // 6. The final key wait: memory, CPU, then a key and the time until the process is gone.
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", game);
    out("mem %lld %lld %lld", status_field(path, "VmHWM:"), status_field(path, "VmRSS:"),
        status_field(path, "Threads:"));
    measure_cpu("final", cpu_s, xvfb);
    if (!game_alive()) die("the game ended before the final key");

    KeyCode space = XKeysymToKeycode(dpy, XK_space);
    XTestFakeKeyEvent(dpy, space, True, CurrentTime);
    const int64_t k0 = now_ns();
    XFlush(dpy);
    XTestFakeKeyEvent(dpy, space, False, CurrentTime);
    XFlush(dpy);
    int st = 0;
    pid_t r = 0;
    // A pidfd becomes readable the moment the process has ended.
    const int pfd = (int)syscall(SYS_pidfd_open, game, 0);
    while ((r = waitpid(game, &st, WNOHANG)) == 0 && now_ns() - k0 < 3000000000LL) {
        if (pfd >= 0) {
            struct pollfd p = {pfd, POLLIN, 0};
            poll(&p, 1, 100);
        } else {
            sleep_ms(1);
        }
    }
    if (pfd >= 0) close(pfd);
    if (r == game) {
        double kms = ms_since(k0);
        game = -1;
        if (WIFSIGNALED(st))
            out("exit_ms %.3f signal%d", kms, WTERMSIG(st));
        else
            out("exit_ms %.3f %d", kms, WEXITSTATUS(st));
    } else {
        out("note the game was still running 3 s after the final key");
        stop_game();
    }
    // Anything the game wrote after the last echo.
    const char* l;
    while (game_out >= 0 && (l = read_line(50)))
        out("note other output on stdout: %.200s", l);
    if (linelen > 0)
        out("note unfinished line on stdout: %.*s", (int)(linelen < 200 ? linelen : 200), linebuf);
    XCloseDisplay(dpy);
    return 0;
}
