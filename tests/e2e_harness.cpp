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
#include <charconv>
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

// How often `what` is in `text`.
std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Wine's line as a program crashes, before its debugger starts: one a crash.
constexpr std::string_view kWineCrashed = "wine: Unhandled ";

} // namespace

bool under_wine() {
    const char* game = std::getenv("XSI0_WINDOWS_GAME");
    return game && *game;
}

std::optional<WineCrash> wine_crash(std::string_view text, std::string_view program,
                                    std::optional<Image> image) {
    const std::size_t crashes = occurrences(text, kWineCrashed);
    if (crashes == 0) return std::nullopt;
    const auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
        });
    };
    // A backtrace's frames, the faulting one first, each a line of its own:
    // "=>0 0xADDRESS [FUNCTION...] in MODULE (0xFRAME)", then "  1 0x...", and so on.
    WineCrash crash{"", false};
    std::size_t traces = 0;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto number = line.find_first_not_of(" =>");
        if (number == std::string::npos || number == 0 ||
            !std::isdigit(static_cast<unsigned char>(line[number])))
            continue;
        const auto address = line.find_first_not_of("0123456789", number);
        const auto in = line.rfind(" in ");
        const auto end = in == std::string::npos ? in : line.find(" (", in);
        if (line.compare(address, 3, " 0x") != 0 || end == std::string::npos) continue;
        const std::string module = line.substr(in + 4, end - in - 4);
        if (line.starts_with("=>0 ")) {
            crash.module = module;
            ++traces;
        }
        crash.in_program = crash.in_program || same(module, program);
    }
    if (traces == crashes) return crash;
    // Crashes without a backtrace, told by where they faulted: Wine's line says
    // "wine: Unhandled page fault on read access to 0x... at address 0x... (thread ...)".
    constexpr std::string_view kAt = " at address ";
    for (auto at = text.find(kWineCrashed); at != std::string_view::npos;
         at = text.find(kWineCrashed, at + 1)) {
        const auto line = text.substr(at, text.find('\n', at) - at);
        const auto address = line.find(kAt);
        std::uint64_t fault = 0;
        if (!image || address == std::string_view::npos ||
            std::from_chars(line.data() + address + kAt.size(), line.data() + line.size(), fault,
                            16)
                    .ec != std::errc{} ||
            (fault >= image->begin && fault < image->end)) {
            crash.in_program = true;
            return crash;
        }
        if (crash.module.empty())
            crash.module = "at address " + std::string(line.substr(address + kAt.size(), 16));
    }
    return crash;
}

std::optional<Image> pe_image(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const auto read = [&](std::streamoff at, auto& value) {
        f.seekg(at);
        return static_cast<bool>(f.read(reinterpret_cast<char*>(&value), sizeof value));
    };
    // The DOS header names the PE header; after its signature and the 20-byte file header, the
    // optional header of a 64-bit image (magic 0x20b) has the base at 24 and the size at 56.
    std::uint32_t pe = 0, signature = 0, size = 0;
    std::uint16_t magic = 0;
    std::uint64_t base = 0;
    if (!read(0x3c, pe) || !read(pe, signature) || signature != 0x4550 ||
        !read(pe + 24, magic) || magic != 0x20b || !read(pe + 24 + 24, base) ||
        !read(pe + 24 + 56, size))
        return std::nullopt;
    return Image{base, base + size};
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

bool XServer::start(int width, int height, int display) {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) return failed(error_, "no Xvfb on the PATH (Debian package xvfb)");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed(error_, "pipe failed");
    std::vector<std::string> args{"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                  "-nolisten", "tcp"};
    // Xvfb still writes the number on the descriptor once it takes connections.
    if (display >= 0) args.insert(args.begin(), ":" + std::to_string(display));
    pid_ = spawn(xvfb, args, environment({}, {}), "", -1, "", fds[1]);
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

void XServer::sync() {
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

void XServer::set_work_area(int x, int y, int width, int height) {
    // One desktop's; Xlib hands 32-bit properties over as longs.
    const long area[4] = {x, y, width, height};
    XChangeProperty(dpy_, root_, XInternAtom(dpy_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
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

WindowId XServer::focus() {
    Window w = None;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    return w == PointerRoot ? None : w;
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
    // The X pointer is taken off where weston's output is to be, first. Xvfb starts it in the
    // middle of its screen, which is on that output: so the X server tells weston that the
    // pointer came into its window the moment it maps it, while weston still sets the output up,
    // and weston then puts its pointer at the output's top left corner (as for any event before
    // its first frame, below) one start in two, and draws it there, over the pixel looked at for
    // the background. Off the output, weston gets no pointer event until the first one a test
    // makes, and keeps its pointer where it starts it, away from that corner.
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return failed(error_, "cannot connect to " + display);
    const int screen_width = DisplayWidth(x, DefaultScreen(x));
    const int screen_height = DisplayHeight(x, DefaultScreen(x));
    const int off_x = screen_width > 1000 ? screen_width - 1 : 0;
    const int off_y = screen_width > 1000 ? 0 : screen_height - 1;
    if (screen_width > 1000 || screen_height > options.height) {
        XTestFakeMotionEvent(x, -1, off_x, off_y, CurrentTime);
        XSync(x, False);
        const bool parked = eventually(
            [&] {
                Window root = 0, child = 0;
                int rx = -1, ry = -1, wx = 0, wy = 0;
                unsigned mask = 0;
                XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
                return rx == off_x && ry == off_y;
            },
            1s);
        if (!parked) {
            XCloseDisplay(x);
            return failed(error_, "the X pointer did not move off weston's output");
        }
    }
    pid_ = spawn(weston,
                 {"--backend=x11-backend.so",
                  options.desktop ? "--shell=desktop-shell.so" : "--shell=kiosk-shell.so",
                  "--config=" + config, "--width=1000", "--height=" + std::to_string(options.height),
                  "--socket=" + socket_, "--idle-time=0"},
                 environment({"DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"},
                             {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime_dir_}),
                 "", -1, runtime_dir_ + "/weston.log", -1);
    if (pid_ <= 0) {
        XCloseDisplay(x);
        return failed(error_, "fork failed");
    }
    // Clients may connect once the socket is there; input waits for weston's first frame (below).
    const bool up = eventually([&] { return fs::exists(fs::path(runtime_dir_) / socket_); }, 10s);
    if (!up) {
        XCloseDisplay(x);
        return failed(error_, "weston did not start; see " + runtime_dir_ + "/weston.log");
    }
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
    // openbox names itself on the root (_NET_SUPPORTING_WM_CHECK) as soon as it has taken the
    // screen, long before it can frame a window: a map request that comes while it loads its
    // theme and sets up is read off the connection, while it looks at the windows already there,
    // into a queue of its own that its main loop does not look at (openbox 3.6.1 wakes for what
    // Xlib holds only), and there it stays until some other event comes, if one ever does: the
    // program waits for its MapNotify for ever. Its --startup command runs once all that is
    // done, right before the main loop; it is split as a shell would, but run without one. A
    // window mapped after that file appears is framed.
    const std::string ready = home_ + "/ready";
    // Its own configuration as Debian installs it, not the user's.
    pid_ = spawn(openbox, {"--sm-disable", "--startup", "touch '" + ready + "'"},
                 environment({"DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"},
                             {"DISPLAY=" + display, "HOME=" + home_}),
                 home_, -1, home_ + "/openbox.log", -1);
    if (pid_ <= 0) return failed(error_, "fork failed");
    std::optional<int> status;
    const bool up = eventually(
        [&] { return fs::exists(ready) || reap(pid_, status, Ms(0)).has_value(); }, 10s);
    if (status)
        return failed(error_, "openbox ended with status " + std::to_string(*status) + "; see " +
                                  home_ + "/openbox.log");
    return up || failed(error_, "openbox did not get ready for windows; see " + home_ +
                                    "/openbox.log");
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
    auto env = environment(
        {"DISPLAY", "SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER", "LSAN_OPTIONS", "ASAN_OPTIONS",
         "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XSI0_SCALE", "GDK_SCALE", "LIBDECOR_PLUGIN_DIR",
         "WINEPREFIX", "XSI0_WINE_RUN", "XSI0_WINE_TEMPLATE"},
        {"LSAN_OPTIONS=print_suppressions=0:suppressions=" XSI0_LSAN_SUPPRESSIONS,
         how.wayland ? "ASAN_OPTIONS=detect_leaks=0" : "ASAN_OPTIONS=detect_leaks=1"});
    if (how.wayland) {
        env.push_back("WAYLAND_DISPLAY=" + how.wayland->socket());
        env.push_back("XDG_RUNTIME_DIR=" + how.wayland->runtime_dir());
        // Weston draws here without a GPU and offers none to its clients. Newer Mesa (Debian
        // testing's) looks for one, and for Vulkan, before drawing on the CPU anyway, and says
        // so on standard error as the window opens: about this machine, not the program.
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        // The title bars the tests expect, whichever other plugins the machine has.
        env.push_back("LIBDECOR_PLUGIN_DIR=" XSI0_DECOR_PLUGINS);
    } else if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
    std::string program = how.binary.empty() ? XSI0_BINARY : how.binary;
    std::vector<std::string> args = how.args;
    // Through Wine the Windows build's game, or another of its programs named.
    if (under_wine() && (how.binary.empty() || how.binary.ends_with(".exe"))) {
        const std::string exe = how.binary.empty() ? std::getenv("XSI0_WINDOWS_GAME") : how.binary;
        program = XSI0_WINE_SH;
        args.insert(args.begin(), {XSI0_WINE64, exe});
        windows_program_ = fs::path(exe).stem().string();
        windows_image_ = pe_image(exe);
        env.push_back("XSI0_WINE_TEMPLATE=" XSI0_WINE_TEMPLATE);
        env.push_back("XSI0_WINE_READY=" + dir_ + "/wine-ready");
    }
    const int out = how.stdout_closed ? kClosed : file >= 0 ? file : fds[1];
    started_ = std::chrono::steady_clock::now();
    pid_ =
        spawn(program, args, env, how.cwd.empty() ? dir_ : how.cwd, out, dir_ + "/stderr.txt", -1);
    if (file >= 0) ::close(file);
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    if (pid_ <= 0) return failed(error_, "fork failed");
    // Through Wine the game starts once its prefix and Wine's desktop are up (tools/wine.sh), in
    // a minute at most: the tests' limits on it count from then, as without Wine.
    if (!windows_program_.empty()) {
        // Or until the script has ended, left to be reaped as usual.
        const auto ended = [&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid_), &info,
                            WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid_;
        };
        eventually([&] { return fs::exists(dir_ + "/wine-ready") || ended(); }, 60s);
        started_ = std::chrono::steady_clock::now();
    }
    return true;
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

namespace {

// Whether the main thread of `pid` sleeps in poll or ppoll with a time limit; none when it sleeps
// in neither. /proc gives the call with its arguments: "7 fds nfds timeout ..." for poll, -1 for
// no limit, or "271 fds nfds tsp ..." for ppoll, no timespec for none; "running" else.
std::optional<bool> poll_limited(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fds, nfds, limit;
    if (!(in >> number >> fds >> nfds >> limit)) return std::nullopt;
#ifdef SYS_poll
    if (number == SYS_poll) return limit != "0xffffffffffffffff" && limit != "0xffffffff";
#endif
    if (number == SYS_ppoll) return limit != "0x0";
    return std::nullopt;
}

} // namespace

bool Game::waiting_without_limit(bool any_limit) {
    const auto limited = pid_ > 0 ? poll_limited(pid_) : std::nullopt;
    return limited && (any_limit || !*limited);
}

bool Game::waiting_with_limit() {
    const auto limited = pid_ > 0 ? poll_limited(pid_) : std::nullopt;
    return limited && *limited;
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

std::optional<WineCrash> Game::wine_crash(Ms limit) const {
    // The debugger ends what it writes of each crash with the system's description.
    std::string text;
    eventually(
        [&] {
            text = stderr_text();
            return occurrences(text, "Host version:") >= occurrences(text, kWineCrashed);
        },
        limit);
    return e2e::wine_crash(text, windows_program_, windows_image_);
}

// ---- PaperFrames ---------------------------------------------------------------------------

PaperFrames::~PaperFrames() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        (void)!::write(wake_[1], "", 1);
        thread_.join();
    }
    if (dpy_) XCloseDisplay(dpy_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool PaperFrames::start(const std::string& display, const Options& options) {
    moves_ = options.moves;
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return failed(error_, "cannot connect to " + display);
    root_ = DefaultRootWindow(dpy_);
    // Only one client may redirect the root's children: the server keeps no selection that
    // failed, which says whether this one took.
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, root_, &a) || !(a.your_event_mask & SubstructureRedirectMask))
        return failed(error_, "another window manager has the screen");
    auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
    check_ = XCreateSimpleWindow(dpy_, root_, -1, -1, 1, 1, 0, 0, 0);
    const Window check = check_;
    for (Window w : {root_, check_})
        XChangeProperty(dpy_, w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    const std::string_view name = "xsi0-paper-frames";
    XChangeProperty(dpy_, check_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    std::vector<Atom> supported{atom("_NET_SUPPORTED"), atom("_NET_SUPPORTING_WM_CHECK"),
                                atom("_NET_FRAME_EXTENTS"), atom("_NET_REQUEST_FRAME_EXTENTS")};
    if (moves_) supported.push_back(atom("_NET_MOVERESIZE_WINDOW"));
    XChangeProperty(dpy_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported.data()),
                    static_cast<int>(supported.size()));
    XSync(dpy_, False);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return failed(error_, "pipe failed");
    // From here on the connection is the thread's alone.
    thread_ = std::thread([this] { run(); });
    return true;
}

void PaperFrames::run() {
    pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        unsigned asked = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            asked = asked_;
        }
        // The server sends a client its events and replies in order: once the reply is in, so
        // is every event sent before the catch-up was asked for.
        if (asked != answered_) XSync(dpy_, False);
        // Xlib may have read events off the connection already, which no poll would wake for.
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            handle(&e);
        }
        if (asked != answered_) {
            std::lock_guard lock(mutex_);
            answered_ = asked;
            answered_cv_.notify_all();
        }
        ::poll(p, 2, -1);
        char drained[64];
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
    }
}

void PaperFrames::handle(const void* event) {
    const XEvent& e = *static_cast<const XEvent*>(event);
    auto managed = [&](Window w) {
        std::lock_guard lock(mutex_);
        return std::find(managed_.begin(), managed_.end(), w) != managed_.end();
    };
    if (e.type == MapRequest) {
        const Window w = e.xmaprequest.window;
        set_extents(w);
        const long state[2] = {NormalState, 0};
        const Atom wm_state = XInternAtom(dpy_, "WM_STATE", False);
        XChangeProperty(dpy_, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        // The frame where the window is, the window inside it; once, as the window is first
        // shown.
        XWindowAttributes a;
        const bool first = !managed(w);
        if (first && XGetWindowAttributes(dpy_, w, &a))
            XMoveWindow(dpy_, w, a.x + kLeft, a.y + kTop);
        XMapWindow(dpy_, w);
        std::lock_guard lock(mutex_);
        if (first) managed_.push_back(w);
    } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        const bool framed = managed(r.window);
        XWindowChanges c{};
        c.x = r.x + (framed ? kLeft : 0);
        c.y = r.y + (framed ? kTop : 0);
        c.width = r.width;
        c.height = r.height;
        c.border_width = r.border_width;
        XConfigureWindow(
            dpy_, r.window,
            static_cast<unsigned>(r.value_mask & (CWX | CWY | CWWidth | CWHeight | CWBorderWidth)),
            &c);
        if (framed) tell_geometry(r.window);
    } else if (e.type == ClientMessage) {
        const XClientMessageEvent& m = e.xclient;
        char* name = XGetAtomName(dpy_, m.message_type);
        Message got{name ? name : "", m.window, {}};
        if (name) XFree(name);
        std::copy(std::begin(m.data.l), std::end(m.data.l), got.data);
        if (got.type == "_NET_REQUEST_FRAME_EXTENTS") set_extents(m.window);
        if (got.type == "_NET_MOVERESIZE_WINDOW" && moves_ && managed(m.window)) {
            // The frame's top left corner to the place given (NorthWest gravity), the window in
            // it; x, y, width and height each only if its flag is set.
            const long flags = m.data.l[0];
            XWindowChanges c{};
            c.x = static_cast<int>(m.data.l[1]) + kLeft;
            c.y = static_cast<int>(m.data.l[2]) + kTop;
            c.width = static_cast<int>(m.data.l[3]);
            c.height = static_cast<int>(m.data.l[4]);
            const unsigned mask = (flags & 1 << 8 ? CWX : 0) | (flags & 1 << 9 ? CWY : 0) |
                                  (flags & 1 << 10 ? CWWidth : 0) |
                                  (flags & 1 << 11 ? CWHeight : 0);
            XConfigureWindow(dpy_, m.window, mask, &c);
            tell_geometry(m.window);
        }
        std::lock_guard lock(mutex_);
        messages_.push_back(got);
    }
}

void PaperFrames::set_extents(WindowId w) {
    const long sides[4] = {kLeft, kRight, kTop, kBottom};
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(sides), 4);
}

void PaperFrames::tell_geometry(WindowId w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return;
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = a.x; // the window is a child of the root: these are the root's coordinates
    e.xconfigure.y = a.y;
    e.xconfigure.width = a.width;
    e.xconfigure.height = a.height;
    e.xconfigure.border_width = a.border_width;
    XSendEvent(dpy_, w, False, StructureNotifyMask, &e);
}

bool PaperFrames::caught_up() {
    std::unique_lock lock(mutex_);
    const unsigned ask = ++asked_;
    (void)!::write(wake_[1], "", 1);
    return answered_cv_.wait_for(lock, 10s, [&] { return answered_ >= ask; });
}

std::optional<std::vector<PaperFrames::Message>> PaperFrames::messages() {
    if (!thread_.joinable() || !caught_up()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<WindowId> PaperFrames::managed() {
    std::lock_guard lock(mutex_);
    return managed_;
}

} // namespace e2e
