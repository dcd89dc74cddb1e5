#pragma once

// The game binary in a real X server, for end-to-end tests and for bench/measure_probe: an Xvfb
// of each test's own, the game started in a fresh working directory with its standard output on
// a pipe, the pointer and the keyboard driven through XTEST, and the screen read back. Every wait
// is bounded. Xlib stays in the .cpp file: its macros (None, Bool, Status, Success) clash with
// other headers.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct _XDisplay;

namespace e2e {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using WindowId = unsigned long;

// The game's windows cover the screen's top left 1000 x 1000 pixels, read back as 0xRRGGBB row
// by row.
constexpr int kSize = 1000;
using Pixels = std::vector<std::uint32_t>;

// Whether the game played is the Windows build's, through Wine: when XSI0_WINDOWS_GAME names its
// xsi0.exe. Each game then runs in a Wine prefix of its own (tools/wine.sh), under a window
// manager: without one, Wine takes two seconds to destroy a window.
bool under_wine();

// A crash of a Windows program through Wine, as Wine's debugger writes it on the program's
// standard error (tools/wine.sh has it write there), of the program or of Wine's own programs
// around it: the module the fault is in, and whether the program's code (`program`, as "xsi0"
// for xsi0.exe) is in the backtrace at all, rather than Wine's modules alone. A crash with no
// backtrace (a process of Wine's whose debugger wrote elsewhere) is the program's where its
// fault is in `image`, the addresses the program's file is loaded at, or where they are not
// known. None when nothing crashed.
struct WineCrash {
    std::string module;
    bool in_program = true;
};
struct Image {
    std::uint64_t begin = 0, end = 0;
};
std::optional<WineCrash> wine_crash(std::string_view stderr_text, std::string_view program,
                                    std::optional<Image> image = std::nullopt);
// Where a Windows executable asks to be loaded: its image base and size, from its PE headers.
std::optional<Image> pe_image(const std::string& path);

// Checks `done` every few milliseconds until it holds (true) or `limit` has passed (false).
template <class Done> bool eventually(Done&& done, Ms limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Keeps a picture of the screen that a test did not expect, as a PNG named after `name` in the
// build tree's folder for them. Returns, for the failure message, where it is or why it could
// not be saved.
std::string keep_failure_picture(const Pixels& seen, std::string_view name);

class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Starts Xvfb on a display number it picks itself (or on `display`, when one is given),
    // with a screen of that size, and connects; says why not in error().
    bool start(int width = 1280, int height = 1024, int display = -1);
    // Where on the screen the game's drawing area is, when a window manager's frame puts it
    // elsewhere than the top left corner: from then on the pointer's positions (click, hold,
    // move, cover) and the pixels read (screen, pixel) are counted from there.
    void set_origin(int x, int y) { origin_x_ = x, origin_y_ = y; }
    const std::string& error() const { return error_; }
    const std::string& display_name() const { return name_; }
    pid_t pid() const { return pid_; } // Xvfb's

    void click(int x, int y); // moves the pointer there, then presses and releases the left button
    void hold(int x, int y);  // moves the pointer there and presses the left button, held
    void release();           // lets the left button go
    void move(int x, int y);  // moves the pointer only
    // A round trip. The server writes out what it has for all its clients in one go before it
    // reads again: once a second round trip is back, the events the requests before the first
    // made are on their clients' connections.
    void sync();
    void type_key();          // a space; with no window manager it goes where the pointer is
    void tap(const char* key, bool shifted = false); // one key by its keysym name ("Shift_L")
    void close(WindowId w); // WM_DELETE_WINDOW, as a window manager sends for the close control
    void destroy(WindowId w); // the window destroyed by another program (xdotool windowclose)
    void resize(WindowId w, int width, int height); // as a tiling window manager does
    // A red window shown over that part of the screen and taken away again, as a menu or a
    // tooltip of another program is: what was under it is red until its owner draws it again.
    void cover(int x, int y, int width, int height);
    void kill(); // the server goes away, as in a crash; nothing else works after
    // The server's resources (RESOURCE_MANAGER), as xrdb sets them: "Xft.dpi:\t192\n".
    void set_resources(const std::string& text);
    // What the desktop's panels leave of the screen (_NET_WORKAREA), as a desktop sets it.
    void set_work_area(int x, int y, int width, int height);

    // The viewable windows titled "Windows BGI": top-level ones, or in a window manager's
    // frames.
    std::vector<WindowId> game_windows();
    // Waits for one of them other than `other`.
    std::optional<WindowId> wait_window(WindowId other, Ms limit);
    struct Geometry {
        int x, y, width, height;
        bool operator==(const Geometry&) const = default;
    };
    std::optional<Geometry> geometry(WindowId w); // within its parent
    // Where a window is on the screen, and the window manager's frame around it (the window
    // itself when it has none).
    struct Placement {
        Geometry window, frame;
    };
    std::optional<Placement> placement(WindowId w);
    std::string window_class(WindowId w); // the class half of its WM_CLASS
    // The window given the keyboard focus; 0 when none is, the keys going where the pointer is.
    WindowId focus();
    // Every top-level window mapped since start(), in order, but for those that bypass the
    // window manager (override-redirect); under a window manager, every window it took to frame
    // (rather than the frames).
    std::vector<WindowId> mapped();
    // The window's _NET_WM_ICON: width, height, then its pixels as 0xAARRGGBB; empty if none.
    std::vector<std::uint32_t> icon(WindowId w);
    // The screen's top left `width` x `height` pixels.
    Pixels screen(int width = kSize, int height = kSize);
    std::uint32_t pixel(int x, int y); // one pixel of the screen, 0xRRGGBB: a quick look
    struct Info {
        std::string vendor;
        int release, width, height, depth;
    };
    Info info(); // what the server says of itself and its screen

  private:
    void drain();
    std::string title(WindowId w);

    pid_t pid_ = -1;
    _XDisplay* dpy_ = nullptr;
    WindowId root_ = 0;
    unsigned long wm_protocols_ = 0, wm_delete_ = 0, net_wm_name_ = 0;
    int origin_x_ = 0, origin_y_ = 0;
    std::vector<WindowId> mapped_, frames_;
    std::string name_, error_;
};

// Weston on its X11 backend, as a window inside an XServer: a Wayland desktop to run the game in.
class Weston {
  public:
    Weston() = default;
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    ~Weston(); // stops it and removes its runtime directory

    struct Options {
        // The desktop shell (windows with title bars drawn by the program, through libdecor)
        // rather than the kiosk shell (each window fills the output); it has no panel.
        bool desktop = false;
        int height = 1000; // of the output, which is 1000 wide, at the screen's top left
    };
    // Starts it on X display `display`.
    bool start(const std::string& display) { return start(display, Options{}); }
    bool start(const std::string& display, const Options& options);
    void kill(); // the compositor goes away, as in a crash
    std::string log() const; // what it wrote, for a failing test to show
    const std::string& error() const { return error_; }
    const std::string& socket() const { return socket_; }           // its WAYLAND_DISPLAY
    const std::string& runtime_dir() const { return runtime_dir_; } // its XDG_RUNTIME_DIR

  private:
    pid_t pid_ = -1;
    std::string socket_, runtime_dir_, error_;
};

// openbox on an XServer: frames around the windows, and the focus given by a click.
class WindowManager {
  public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager(); // stops it and removes its home directory

    // Starts it on X display `display` and waits until it manages the screen.
    bool start(const std::string& display);
    const std::string& error() const { return error_; }
    std::string log() const; // what it wrote, for a failing test to show

  private:
    pid_t pid_ = -1;
    std::string home_, error_;
};

// A window manager of the harness's own, on a connection of its own in a thread: it says each
// window has a frame (_NET_FRAME_EXTENTS) but draws none and leaves the window a child of the
// root, puts the frame's top left corner where the window asks to be (ICCCM, NorthWest
// gravity), and keeps every client message sent to the root. With `moves` it lists
// _NET_MOVERESIZE_WINDOW and carries it out, else it lists and heeds neither.
class PaperFrames {
  public:
    static constexpr int kLeft = 4, kRight = 4, kTop = 24, kBottom = 4; // the frame's sides

    PaperFrames() = default;
    PaperFrames(const PaperFrames&) = delete;
    PaperFrames& operator=(const PaperFrames&) = delete;
    ~PaperFrames();

    struct Options {
        bool moves = false;
    };
    // Takes the screen of X display `display` and names itself on the root (EWMH).
    bool start(const std::string& display, const Options& options);
    const std::string& error() const { return error_; }

    struct Message {
        std::string type; // the atom's name
        WindowId window;
        long data[5];
    };
    // The client messages sent to the root so far, once it has taken in everything the server
    // sent it before the call; none if it did not within a few seconds.
    std::optional<std::vector<Message>> messages();
    std::vector<WindowId> managed(); // every window it mapped, in order

  private:
    void run();
    void handle(const void* event); // an XEvent
    void set_extents(WindowId w);
    void tell_geometry(WindowId w); // the synthetic ConfigureNotify of ICCCM
    bool caught_up();

    _XDisplay* dpy_ = nullptr;
    WindowId root_ = 0, check_ = 0;
    bool moves_ = false;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable answered_cv_;
    unsigned asked_ = 0, answered_ = 0; // the catch-ups asked for and done
    bool stop_ = false;
    std::vector<Message> messages_;
    std::vector<WindowId> managed_;
    std::string error_;
};

class Game {
  public:
    Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game(); // kills the game if it still runs and removes its directory

    struct Launch {
        bool picture = true;             // the menu picture in its working directory
        bool stdout_closed = false;      // started as `xsi0 >&-`
        const Weston* wayland = nullptr; // on this compositor, with no DISPLAY at all
        std::string binary{};            // the build's game when empty
        std::vector<std::string> args{};
        std::vector<std::string> env{}; // more NAME=value settings for it
        std::string stdout_file{};      // its standard output goes there (`xsi0 > /dev/full`)
        std::string cwd{};              // its working directory, instead of the new one
        std::string picture_from{};     // the menu picture is a copy of this file, if named
        // Every field has an initializer: clang 19 on warns of a designated initializer that
        // leaves out one that has none.
    };
    // Runs the game with DISPLAY=`display` (none when empty) in a new directory holding the
    // menu picture or not; `binary` (the build's game when empty) with `args`.
    bool start(const std::string& display, bool with_picture, const std::string& binary = {},
               const std::vector<std::string>& args = {}) {
        return start(display, Launch{.picture = with_picture, .binary = binary, .args = args});
    }
    bool start(const std::string& display, const Launch& how);
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; } // while it runs
    // When start() made its process: what the benchmarks time its start-up from.
    std::chrono::steady_clock::time_point started() const { return started_; }
    // Closes the reading end of its standard output, as `xsi0 | head -1` does after a line.
    void stop_reading();

    std::optional<std::string> line(Ms limit); // the next line of its standard output
    // Its exit status (128 + the signal if killed by one), once it has ended.
    std::optional<int> wait_exit(Ms limit);
    // Whether its main thread sleeps in a wait with no time limit (poll or ppoll), as it does
    // waiting for a key and nothing else: a program that would end by itself later would wait
    // with a limit, if at all. With `any_limit`, whether it sleeps in poll or ppoll at all.
    bool waiting_without_limit(bool any_limit = false);
    // Whether it sleeps in poll or ppoll with a time limit, as the kit's idle wait does between
    // two passes of a loop that found nothing to do; the waits of the libraries under it for a
    // reply or a frame have none.
    bool waiting_with_limit();
    // What it wrote after the lines taken by line(), line by line; only once it has ended.
    std::vector<std::string> rest();
    std::string stderr_text() const;
    // Through Wine: whether the game, or Wine's own programs around it, crashed (see wine_crash),
    // once the debugger has written all it saw, within `limit`.
    std::optional<WineCrash> wine_crash(Ms limit = 10s) const;

  private:
    void read_available();

    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::optional<int> status_;
    int out_ = -1;
    bool eof_ = false;
    std::string buffer_, dir_, error_;
    std::string windows_program_; // through Wine: the program's name, without ".exe"
    std::optional<Image> windows_image_; // and where its file is loaded
};

} // namespace e2e
