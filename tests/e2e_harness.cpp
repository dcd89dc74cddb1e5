#include "e2e_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool failed(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

// Windows come and go while we look at them; a request about one already gone is no error here.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string p = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// This environment without the entries named, plus `extra`.
std::vector<std::string> environment(std::initializer_list<std::string_view> drop,
                                     std::initializer_list<std::string> extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool keep = true;
        for (std::string_view name : drop)
            keep = keep && !(entry.size() > name.size() && entry.starts_with(name) &&
                             entry[name.size()] == '=');
        if (keep) env.emplace_back(entry);
    }
    env.insert(env.end(), extra);
    return env;
}

// For spawn's `out`: standard output closed.
constexpr int kClosed = -2;

// fork and execve with everything made ready before: the child runs only async-signal-safe
// calls, as it should in a process that may have threads. Standard input is /dev/null; standard
// output goes to `out` (or /dev/null, or nowhere for kClosed) and standard error to the file
// `err` (or /dev/null); `inherit` stays open across the exec.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& dir, int out,
            const std::string& err, int inherit) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Never outlive the test process, even when it dies without running its destructors; a
    // parent gone before the prctl took hold is caught by the getppid() check.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
    // As from a shell: a SIGPIPE ignored by whatever runs the tests must not be inherited.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int err_fd = err.empty() ? -1 : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, 0);
    if (out == kClosed)
        ::close(1);
    else
        ::dup2(out >= 0 ? out : null_fd, 1);
    ::dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    if (inherit >= 0) ::fcntl(inherit, F_SETFD, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

std::optional<int> reap(pid_t& pid, std::optional<int>& status, Ms limit) {
    if (pid <= 0) return status;
    eventually(
        [&] {
            int s = 0;
            if (::waitpid(pid, &s, WNOHANG) != pid) return false;
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            pid = -1;
            return true;
        },
        limit);
    return status;
}

void stop(pid_t& pid, int signal) {
    if (pid <= 0) return;
    std::optional<int> status;
    ::kill(pid, signal);
    if (!reap(pid, status, 5s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

} // namespace

bool under_wine() {
    const char* game = std::getenv("XSI0_WINDOWS_GAME");
    return game && *game;
}

// ---- Failure pictures ----------------------------------------------------------------------

std::string keep_failure_picture(const Pixels& seen, std::string_view name) {
    // Test names hold '/' (parameterised cases) and descriptions hold spaces: a file name gets
    // neither.
    std::string base;
    for (char c : name.substr(0, 200))
        base += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    const fs::path dir = XSI0_FAILURE_PICTURES, file = dir / (base + ".png");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "the screen could not be saved in " + dir.string() + ": " + ec.message();
    std::vector<unsigned char> rgb;
    rgb.reserve(seen.size() * 3);
    for (std::uint32_t v : seen)
        rgb.insert(rgb.end(), {static_cast<unsigned char>(v >> 16),
                               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = static_cast<png_uint_32>(seen.size() / kSize);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr))
        return "the screen could not be saved as " + file.string() + ": " + image.message;
    return "the screen is saved as " + file.string();
}

// ---- XServer -------------------------------------------------------------------------------

XServer::~XServer() {
    if (dpy_) XCloseDisplay(dpy_);
    stop(pid_, SIGTERM);
}

bool XServer::start(int width, int height) {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) return failed(error_, "no Xvfb on the PATH (Debian package xvfb)");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed(error_, "pipe failed");
    pid_ = spawn(
        xvfb,
        {"-displayfd", std::to_string(fds[1]), "-screen", "0",
         std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
        environment({}, {}), "", -1, "", fds[1]);
    ::close(fds[1]);

    // Xvfb writes its display number on that descriptor once it takes connections.
    std::string number;
    eventually(
        [&] {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) return false;
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) return true; // it ended
            number.append(c, static_cast<std::size_t>(n));
            return number.find('\n') != std::string::npos;
        },
        10s);
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return failed(error_, "Xvfb did not start");
    number.erase(number.find('\n'));
    name_ = ":" + number;

    XSetErrorHandler(ignore_x_errors);
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) return failed(error_, "cannot connect to Xvfb on " + name_);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor))
        return failed(error_, "Xvfb has no XTEST");
    root_ = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root_, SubstructureNotifyMask); // to see every window that gets mapped
    wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    XSync(dpy_, False);
    return true;
}

void XServer::click(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, origin_x_ + x, origin_y_ + y, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

void XServer::hold(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, origin_x_ + x, origin_y_ + y, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
}

void XServer::release() {
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

void XServer::move(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, origin_x_ + x, origin_y_ + y, CurrentTime);
    XSync(dpy_, False);
}

void XServer::tap(const char* key, bool shifted) {
    const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(key));
    if (shifted) XTestFakeKeyEvent(dpy_, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(dpy_, shift, False, CurrentTime);
    XSync(dpy_, False);
}

void XServer::resize(WindowId w, int width, int height) {
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy_, False);
}

void XServer::cover(int x, int y, int width, int height) {
    XSetWindowAttributes a{};
    a.background_pixel = 0xFF0000;
    a.override_redirect = True;
    const Window w =
        XCreateWindow(dpy_, root_, origin_x_ + x, origin_y_ + y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

void XServer::kill() {
    // Our own connection goes first, while the server can still answer its goodbye.
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    stop(pid_, SIGKILL);
}

void XServer::destroy(WindowId w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

void XServer::set_resources(const std::string& text) {
    XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(dpy_, False);
}

std::vector<std::uint32_t> XServer::icon(WindowId w) {
    const Atom property = XInternAtom(dpy_, "_NET_WM_ICON", False);
    std::vector<std::uint32_t> icon;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib hands 32-bit properties over as longs.
    if (XGetWindowProperty(dpy_, w, property, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        icon.assign(v, v + n);
    }
    if (data) XFree(data);
    return icon;
}

void XServer::type_key() {
    const KeyCode code = XKeysymToKeycode(dpy_, XK_space);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

void XServer::close(WindowId w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = wm_protocols_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(wm_delete_);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e); // to the client that made the window
    XSync(dpy_, False);
}

std::string XServer::title(WindowId w) {
    for (Atom property : {static_cast<Atom>(net_wm_name_), XA_WM_NAME}) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, property, 0, 64, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data) {
            std::string s(reinterpret_cast<const char*>(data), format == 8 ? n : 0);
            XFree(data);
            if (!s.empty()) return s;
        }
    }
    return {};
}

std::vector<WindowId> XServer::game_windows() {
    std::vector<WindowId> found;
    // A window manager's frame holds its window a level or two down.
    auto look = [&](auto& self, Window w, int depth) -> void {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (title(children[i]) == "Windows BGI")
                found.push_back(children[i]);
            else if (depth < 3)
                self(self, children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    look(look, root_, 1);
    return found;
}

std::optional<WindowId> XServer::wait_window(WindowId other, Ms limit) {
    std::optional<WindowId> found;
    eventually(
        [&] {
            for (WindowId w : game_windows())
                if (w != other) found = w;
            return found.has_value();
        },
        limit);
    return found;
}

std::optional<XServer::Geometry> XServer::geometry(WindowId w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    return Geometry{a.x, a.y, a.width, a.height};
}

std::optional<XServer::Placement> XServer::placement(WindowId w) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(dpy_, w, &a) ||
        !XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child))
        return std::nullopt;
    // The frame is the window's ancestor that is a child of the root.
    Window frame = w;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, frame, &root, &parent, &children, &n)) return std::nullopt;
        if (children) XFree(children);
        if (parent == root_ || parent == 0) break;
        frame = parent;
    }
    XWindowAttributes f;
    if (!XGetWindowAttributes(dpy_, frame, &f)) return std::nullopt;
    return Placement{{x, y, a.width, a.height}, {f.x, f.y, f.width, f.height}};
}

std::string XServer::window_class(WindowId w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy_, w, &hint)) return {};
    std::string c = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return c;
}

void XServer::drain() {
    // A window manager takes a window out of the root into its frame as the window asks to be
    // shown, and only then maps the frame.
    auto frame = [&](Window w) {
        return std::find(frames_.begin(), frames_.end(), w) != frames_.end();
    };
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        // Windows that bypass the window manager (menus, its own) are not counted.
        if (e.type == MapNotify && e.xmap.event == root_ && !e.xmap.override_redirect &&
            !frame(e.xmap.window))
            mapped_.push_back(e.xmap.window);
        if (e.type == ReparentNotify && e.xreparent.event == root_ && e.xreparent.parent != root_) {
            mapped_.push_back(e.xreparent.window);
            frames_.push_back(e.xreparent.parent);
        }
    }
}

std::vector<WindowId> XServer::mapped() {
    XSync(dpy_, False);
    drain();
    return mapped_;
}

Pixels XServer::screen(int width, int height) {
    drain();
    Pixels p(static_cast<std::size_t>(width) * height, 0);
    XImage* im = XGetImage(dpy_, root_, origin_x_, origin_y_, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!im) return p;
    const bool direct = im->bits_per_pixel == 32 && im->byte_order == LSBFirst &&
                        im->red_mask == 0xFF0000 && im->green_mask == 0xFF00 &&
                        im->blue_mask == 0xFF;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = &p[static_cast<std::size_t>(y) * width];
        if (direct) {
            std::memcpy(row, im->data + static_cast<std::ptrdiff_t>(y) * im->bytes_per_line,
                        static_cast<std::size_t>(width) * 4);
            for (int x = 0; x < width; ++x)
                row[x] &= 0xFFFFFF;
        } else {
            for (int x = 0; x < width; ++x)
                row[x] = XGetPixel(im, x, y) & 0xFFFFFF;
        }
    }
    XDestroyImage(im);
    return p;
}

std::uint32_t XServer::pixel(int x, int y) {
    XImage* im = XGetImage(dpy_, root_, origin_x_ + x, origin_y_ + y, 1, 1, AllPlanes, ZPixmap);
    if (!im) return 0;
    const auto p = static_cast<std::uint32_t>(XGetPixel(im, 0, 0) & 0xFFFFFF);
    XDestroyImage(im);
    return p;
}

XServer::Info XServer::info() {
    const int screen = DefaultScreen(dpy_);
    return {ServerVendor(dpy_), VendorRelease(dpy_), DisplayWidth(dpy_, screen),
            DisplayHeight(dpy_, screen), DefaultDepth(dpy_, screen)};
}

// ---- Weston --------------------------------------------------------------------------------

namespace {
constexpr unsigned long kBackground = 0x336699; // the shell's, whichever it is
} // namespace

Weston::~Weston() {
    stop(pid_, SIGTERM);
    std::error_code ignored;
    if (!runtime_dir_.empty()) fs::remove_all(runtime_dir_, ignored);
}

bool Weston::start(const std::string& display, const Options& options) {
    const std::string weston = find_program("weston");
    if (weston.empty()) return failed(error_, "no weston on the PATH (Debian package weston)");
    std::string dir = (fs::temp_directory_path() / "xsi0-wayland-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return failed(error_, "mkdtemp failed");
    runtime_dir_ = dir;
    socket_ = "xsi0-test";
    // The desktop shell's panel would cover the top of the windows, title bars included. The
    // background is a colour of our own, to see by when weston has drawn (below).
    const std::string config = runtime_dir_ + "/weston.ini";
    std::ofstream(config) << "[shell]\npanel-position=none\nbackground-color=0xff"
                          << std::hex << kBackground << "\n";
    pid_ = spawn(weston,
                 {"--backend=x11-backend.so",
                  options.desktop ? "--shell=desktop-shell.so" : "--shell=kiosk-shell.so",
                  "--config=" + config, "--width=1000", "--height=" + std::to_string(options.height),
                  "--socket=" + socket_, "--idle-time=0"},
                 environment({"DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"},
                             {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime_dir_}),
                 "", -1, runtime_dir_ + "/weston.log", -1);
    if (pid_ <= 0) return failed(error_, "fork failed");
    // Clients may connect once the socket is there; input waits for weston's first frame (below).
    const bool up = eventually([&] { return fs::exists(fs::path(runtime_dir_) / socket_); }, 10s);
    if (!up) return failed(error_, "weston did not start; see " + runtime_dir_ + "/weston.log");
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return failed(error_, "cannot connect to " + display);
    Window output = 0;
    const bool shown = eventually(
        [&] {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) {
                for (unsigned i = 0; i < n && !output; ++i) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                        output = children[i];
                }
                if (children) XFree(children);
            }
            return output != 0;
        },
        10s);
    // Weston's X11 backend moves its pointer by the X pointer's steps from one event to the
    // next, and can place the X pointer on its output only from its first frame on: an event
    // before that puts its pointer at the output's top left corner, where it stays off by as
    // much until the X pointer leaves the window and comes in again, and presses land there.
    // So no input comes before the shell's background is on the screen, where the X server
    // leaves the window black until then. The kiosk shell's background is the colour set, read
    // in another byte order by weston 10's (0xff3366 there): any colour but black says it is
    // up. The desktop shell starts behind a black curtain that it fades out once its client has
    // drawn the background, and the curtain takes the pointer meanwhile. Weston 16 crashes on a
    // press on the curtain (it takes the shell for a window), so there no press may come before
    // the background is there in full.
    const bool drawn = !shown || eventually(
        [&] {
            XImage* im = XGetImage(x, output, 0, 0, 1, 1, AllPlanes, ZPixmap);
            if (!im) return false;
            const auto p = XGetPixel(im, 0, 0) & 0xFFFFFF;
            XDestroyImage(im);
            return options.desktop ? p == kBackground : p != 0;
        },
        10s);
    XCloseDisplay(x);
    if (shown && !drawn)
        return failed(error_, std::string("weston's ") + (options.desktop ? "desktop" : "output") +
                                  " did not show its background; see " + runtime_dir_ +
                                  "/weston.log");
    return shown || failed(error_, "weston's output did not come up; see " + runtime_dir_ +
                                       "/weston.log");
}

void Weston::kill() {
    stop(pid_, SIGKILL);
}

std::string Weston::log() const {
    std::ifstream f(runtime_dir_ + "/weston.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- WindowManager -------------------------------------------------------------------------

WindowManager::~WindowManager() {
    stop(pid_, SIGTERM);
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
}

bool WindowManager::start(const std::string& display) {
    const std::string openbox = find_program("openbox");
    if (openbox.empty()) return failed(error_, "no openbox on the PATH (Debian package openbox)");
    std::string dir = (fs::temp_directory_path() / "xsi0-openbox-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return failed(error_, "mkdtemp failed");
    home_ = dir;
    // Its own configuration as Debian installs it, not the user's.
    pid_ = spawn(openbox, {"--sm-disable"},
                 environment({"DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"},
                             {"DISPLAY=" + display, "HOME=" + home_}),
                 home_, -1, home_ + "/openbox.log", -1);
    if (pid_ <= 0) return failed(error_, "fork failed");
    // A window manager names itself on the root once it has taken the screen (EWMH).
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return failed(error_, "cannot connect to " + display);
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    const bool up = eventually(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            const bool named = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False,
                                                  XA_WINDOW, &type, &format, &n, &after,
                                                  &data) == Success &&
                               n == 1;
            if (data) XFree(data);
            return named;
        },
        10s);
    XCloseDisplay(x);
    return up || failed(error_, "openbox did not take the screen; see " + home_ + "/openbox.log");
}

std::string WindowManager::log() const {
    std::ifstream f(home_ + "/openbox.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- Game ----------------------------------------------------------------------------------

Game::~Game() {
    // Through Wine the process is tools/wine.sh, which ends the prefix's programs and removes it.
    stop(pid_, under_wine() ? SIGTERM : SIGKILL);
    if (out_ >= 0) ::close(out_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

bool Game::start(const std::string& display, const Launch& how) {
    const bool with_picture = how.picture;
    std::string dir = (fs::temp_directory_path() / "xsi0-e2e-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return failed(error_, "mkdtemp failed");
    dir_ = dir;
    std::error_code ec;
    const std::string picture = how.picture_from.empty() ? XSI0_BACKGROUND : how.picture_from;
    if (with_picture) fs::copy_file(picture, fs::path(dir_) / "background.jpg", ec);
    if (ec) return failed(error_, "cannot copy " + picture + ": " + ec.message());

    const int file = how.stdout_file.empty()
                         ? -1
                         : ::open(how.stdout_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (!how.stdout_file.empty() && file < 0)
        return failed(error_, "cannot open " + how.stdout_file + ": " + std::strerror(errno));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (file >= 0) ::close(file);
        return failed(error_, "pipe failed");
    }
    // The binary is an ASan build: leak checking stays on, minus the known leak in libdbus,
    // whose report of suppressions used is left out of standard error, which tests read. On
    // Wayland SDL draws through the GL stack and libdecor, which leave blocks behind in modules
    // unloaded before the report, where no suppression can name them: checked on X11 only.
    // The desktop's scale is left out too: the pictures compared are drawn at scale 1. The
    // offscreen driver of the tests' own windows goes under both its names: sdl2-compat copies
    // SDL 2's into SDL 3's as the test program starts.
    // Through Wine, in a prefix of the game's own: none that the tests may run in.
    auto env =
        environment({"DISPLAY", "SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER", "LSAN_OPTIONS",
                     "ASAN_OPTIONS", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XSI0_SCALE",
                     "GDK_SCALE", "WINEPREFIX", "XSI0_WINE_RUN", "XSI0_WINE_TEMPLATE"},
                    {"LSAN_OPTIONS=print_suppressions=0:suppressions=" XSI0_LSAN_SUPPRESSIONS,
                     how.wayland ? "ASAN_OPTIONS=detect_leaks=0" : "ASAN_OPTIONS=detect_leaks=1"});
    if (how.wayland) {
        env.push_back("WAYLAND_DISPLAY=" + how.wayland->socket());
        env.push_back("XDG_RUNTIME_DIR=" + how.wayland->runtime_dir());
        // Weston draws here without a GPU and offers none to its clients. Newer Mesa (Debian
        // testing's) looks for one, and for Vulkan, before drawing on the CPU anyway, and says
        // so on standard error as the window opens: about this machine, not the program.
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    } else if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
    std::string program = how.binary.empty() ? XSI0_BINARY : how.binary;
    std::vector<std::string> args = how.args;
    if (under_wine() && how.binary.empty()) {
        program = XSI0_WINE_SH;
        args.insert(args.begin(), {XSI0_WINE64, std::getenv("XSI0_WINDOWS_GAME")});
        env.push_back("XSI0_WINE_TEMPLATE=" XSI0_WINE_TEMPLATE);
    }
    const int out = how.stdout_closed ? kClosed : file >= 0 ? file : fds[1];
    started_ = std::chrono::steady_clock::now();
    pid_ =
        spawn(program, args, env, how.cwd.empty() ? dir_ : how.cwd, out, dir_ + "/stderr.txt", -1);
    if (file >= 0) ::close(file);
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    return pid_ > 0 || failed(error_, "fork failed");
}

void Game::read_available() {
    if (out_ < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            eof_ = true;
            return;
        } else if (errno != EINTR) {
            return;
        }
    }
}

void Game::stop_reading() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    eof_ = true;
}

std::optional<std::string> Game::line(Ms limit) {
    // Waits in poll itself, so a line is taken the moment it comes: the benchmarks time it.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string got = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            // Windows' C runtime ends a line with "\r\n" on standard output.
            if (under_wine() && got.ends_with('\r')) got.pop_back();
            return got;
        }
        const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now()).count();
        if (eof_ || out_ < 0 || left <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0) read_available();
    }
}

bool Game::waiting_without_limit(bool any_limit) {
    if (pid_ <= 0) return false;
    // The system call it sleeps in with its arguments: "7 fds nfds timeout ..." for poll, with
    // -1 as the timeout, or "271 fds nfds tsp ..." for ppoll, with no timespec; "running" else.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    std::string fds, nfds, limit;
    if (!(in >> number >> fds >> nfds >> limit)) return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return any_limit || limit == "0xffffffffffffffff" || limit == "0xffffffff";
#endif
    return number == SYS_ppoll && (any_limit || limit == "0x0");
}

std::optional<int> Game::wait_exit(Ms limit) {
    return reap(pid_, status_, limit);
}

std::vector<std::string> Game::rest() {
    // Everything it wrote is in the pipe once it has ended; a helper process it may have started
    // could hold the pipe open, so this reads what is there rather than waiting for its end.
    read_available();
    std::vector<std::string> lines;
    std::stringstream s(buffer_);
    for (std::string l; std::getline(s, l);)
        lines.push_back(l);
    buffer_.clear();
    return lines;
}

std::string Game::stderr_text() const {
    std::ifstream f(dir_ + "/stderr.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace e2e
