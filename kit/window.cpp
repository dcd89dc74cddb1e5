// Windows, window-system events, presenting, pacing, and the mouse and keyboard calls.

#include "graphics.h"
#include "kit.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace kit {
namespace {

// A frame at 60 Hz: the most often a window is updated while the program keeps drawing.
constexpr std::uint64_t kFrameMs = 16;
// The longest a closing window waits for a held mouse button to be let go.
constexpr std::uint64_t kReleaseWaitMs = 3000;
// The largest drawing area on either side: 1 GiB of canvas, and within what X11 can map.
constexpr int kMaxWindowSide = 16384;

[[noreturn]] void fail(const char* what, const char* why) {
    std::fprintf(stderr, "initwindow: %s: %s\n", what, why);
    std::exit(1);
}

// Started with a standard stream closed, the first file or connection opened would take its
// number: the display connection on 1 would receive every echo line. /dev/null fills the gap.
void keep_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// An idle wait ends when the wall clock's second turns, if that comes first: programs go by
// time() in whole seconds (the computer draws its square from it), and should see it at once.
int idle_wait_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int to_next_second = static_cast<int>((999'999'999 - now.tv_nsec) / 1'000'000) + 1;
    return std::min(kIdleWaitMs, to_next_second);
}

// A window surface is fresh shared memory that the first present would fault in a page at a
// time, each fault a trip into the kernel; one call maps it all at once. Only advice: an older
// kernel that does not know it changes nothing.
void prefault(const SDL_Surface* s) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(s->pixels) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(s->pixels) +
                     static_cast<std::uintptr_t>(s->h) * static_cast<std::uintptr_t>(s->pitch);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Window pixels to canvas pixels at `scale`, rounding down also left of and above the window.
int unscaled(int v, int scale) {
    return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}

int kind_index(int kind) {
    return kind >= WM_MOUSEMOVE && kind < WM_MOUSEMOVE + 10 ? kind - WM_MOUSEMOVE : -1;
}

// Modifiers and locks pressed alone type nothing: they are no key for getch.
bool types_nothing(SDL_Keycode k) {
    switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

// The key's own code until the text it typed, if any, comes in (see SDL_TEXTINPUT below).
int key_code(const SDL_Keysym& k) {
    return k.sym > 0 && k.sym < 128 ? static_cast<int>(k.sym) : 0;
}

} // namespace

Kit& kit() {
    static Kit k;
    return k;
}

Kit::~Kit() {
    windows_.clear();
    // SDL_Quit would destroy the windows SDL still has, those destroyed by others included
    // (see destroy_window), and wait for the server to unmap them: forever. The program ends
    // anyway, and that takes the connection down with it.
    if (video_ && !any_window_gone()) SDL_Quit();
}

void Kit::start_video() {
    if (video_) return;
    keep_standard_streams();
    // The echo lines are a side channel: a reader that went away makes them fail, not the game.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl+C in the terminal should stop the program, not become an event nobody reads. With
    // that, and with no quit for the last window closed (a window without the close flag stays),
    // SDL_QUIT means only that SDL lost the display.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL would grab the pointer on every press, a round trip to the server before the press
    // reaches us; X already sends the release to the window that had the press.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // A board game that waits for its player has no business keeping the screen awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    set_identity();
    open_display();

    const char* driver = SDL_GetCurrentVideoDriver();
    driver_ = driver ? driver : "";
    // On X11 the plain window-surface path: no OpenGL stack to load, a quarter of the start-up
    // time and a fraction of the memory, and all our drawing is done on the CPU anyway. Other
    // systems (Wayland) have no plain framebuffer, and SDL then needs its renderer for one.
    const bool x11 = driver_ == "x11";
    const bool headless = driver_ == "offscreen" || driver_ == "dummy";
    wayland_ = driver_ == "wayland";
    if (x11 || headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (x11) {
        watch_x_errors();
        // The raw X events, for the one SDL does not pass on: a window destroyed by others.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    for (Uint32 type : {SDL_TEXTEDITING, SDL_KEYUP, SDL_MOUSEWHEEL})
        SDL_EventState(type, SDL_IGNORE);
    // Text input stays on: what a key typed, with the modifiers and the layout, comes from it.
    SDL_StartTextInput();
    video_ = true;
}

Window& Kit::open(int width, int height, const char* title, int left, int top, bool closeflag) {
    start_video();
    if (width <= 0 || height <= 0) fail("cannot open a window", "the size must be positive");
    if (width > kMaxWindowSide || height > kMaxWindowSide)
        fail("cannot open a window", "the size is over 16384 pixels on a side");
    // Made hidden, and shown once it has its size at the desktop's scale and its icon: the window
    // manager sees it whole from the start.
    std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl(SDL_CreateWindow(
        title ? title : "", left, top, width, height, SDL_WINDOW_HIDDEN));
    if (!sdl) fail("cannot open a window", SDL_GetError());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool on_x11 = SDL_GetWindowWMInfo(sdl.get(), &info) && info.subsystem == SDL_SYSWM_X11;
    if (on_x11) {
        x_display_ = info.info.x11.display;
        watch_x_window(info.info.x11.window);
    }
    // The desktop's scale, or the largest below it at which the window stays within the
    // largest side.
    const int scale = std::max(1, std::min(scale_for(x_display_, driver_.c_str()),
                                           kMaxWindowSide / std::max(width, height)));
    if (scale > 1) SDL_SetWindowSize(sdl.get(), width * scale, height * scale);
    set_icon(sdl.get());
    SDL_ShowWindow(sdl.get());
    // A window nobody can see must not take presses: without a surface to show, give up now.
    const SDL_Surface* surface = SDL_GetWindowSurface(sdl.get());
    if (!surface) fail("cannot show a window", SDL_GetError());
    prefault(surface);
    // The canvas after the window: filling it overlaps with the server's showing the window.
    std::unique_ptr<Window> w;
    try {
        w = std::make_unique<Window>(width, height);
    } catch (const std::bad_alloc&) {
        fail("cannot open a window", "not enough memory for its drawing area");
    }
    w->sdl = std::move(sdl);
    w->sdl_id = SDL_GetWindowID(w->sdl.get());
    w->x_window = on_x11 ? info.info.x11.window : 0;
    w->scale = scale;
    w->number = next_number_++;
    w->close_ends_program = closeflag;
    w->text = TextStyle{};
    // Black everywhere, shown with whatever is drawn first rather than in a present of its own.
    w->canvas.damage_all();
    current_ = w.get();
    windows_.push_back(std::move(w));
    pacer_.activity();
    return *current_;
}

void Kit::close(int number) {
    // SDL keeps its own record of held buttons and learns of a release only from a window it
    // still has. A window closed between a press and its release (the menu closes on the press)
    // would leave the button held for good, and SDL would then drop the next press anywhere. So
    // the release is let in first; the wait is bounded should the record be wrong already.
    const std::uint64_t give_up = SDL_GetTicks64() + kReleaseWaitMs;
    while (video_ && SDL_GetMouseState(nullptr, nullptr) != 0 && SDL_GetTicks64() < give_up)
        wait_for_input(kIdleWaitMs);
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& w) {
        return number == ALL_WINDOWS || w->number == number ||
               (number == CURRENT_WINDOW && w.get() == current_);
    });
    current_ = windows_.empty() ? nullptr : windows_.back().get();
}

Window* Kit::find(Uint32 sdl_id) {
    for (auto& w : windows_)
        if (w->sdl_id == sdl_id) return w.get();
    return nullptr;
}

void Kit::handle(const SDL_Event& e) {
    Window* w = nullptr;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        if ((w = find(e.motion.windowID))) {
            w->mouse_x = unscaled(e.motion.x, w->scale);
            w->mouse_y = unscaled(e.motion.y, w->scale);
            w->pending[0] = true;
        }
        return; // a moving pointer is no reason to stop idling
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if ((w = find(e.button.windowID))) {
            w->mouse_x = unscaled(e.button.x, w->scale);
            w->mouse_y = unscaled(e.button.y, w->scale);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            int kind = 0;
            if (e.button.button == SDL_BUTTON_LEFT) kind = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            if (e.button.button == SDL_BUTTON_RIGHT) kind = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            if (e.button.button == SDL_BUTTON_MIDDLE) kind = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            if (kind) w->pending[kind_index(kind)] = true;
        }
        break;
    case SDL_KEYDOWN:
        // Without a window manager X gives no window the focus (keys follow the pointer), and
        // SDL then names no window: such keys belong to the current one.
        w = e.key.windowID ? find(e.key.windowID) : current_;
        if (!w || types_nothing(e.key.keysym.sym)) return;
        w->keys.push_back(key_code(e.key.keysym));
        w->key_text_due = true;
        break;
    case SDL_TEXTINPUT:
        // Comes right after the key that typed it, and says what the key typed with the
        // modifiers and the keyboard layout: Shift+a is 'A'. Only plain ASCII has a code.
        w = e.text.windowID ? find(e.text.windowID) : current_;
        if (!w || !w->key_text_due || w->keys.empty()) return;
        w->key_text_due = false;
        {
            const auto c = static_cast<unsigned char>(e.text.text[0]);
            w->keys.back() = c < 128 && e.text.text[1] == '\0' ? c : 0;
        }
        return;
    case SDL_WINDOWEVENT:
        w = find(e.window.windowID);
        if (!w) return;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && w->close_ends_program) std::exit(0);
        // A resize makes SDL give the window a new surface, blank until everything is sent again.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            w->canvas.damage_all();
        // A Wayland compositor's configure (the window activated or not, maximised or not) is
        // acknowledged inside SDL, and libdecor redraws the title bar for it, but both take
        // effect only with the window's next commit. A program idle by then would leave its
        // window black and without a title bar, so such a change presents the window again.
        if (wayland_ && (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                         e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                         e.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
                         e.window.event == SDL_WINDOWEVENT_RESTORED))
            w->canvas.damage_all();
        break;
    case SDL_SYSWMEVENT:
        // Another program destroyed one of our windows; the check after the pump ends it.
        if (e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            e.syswm.msg->msg.x11.event.type == DestroyNotify)
            note_destroyed(e.syswm.msg->msg.x11.event.xdestroywindow.window);
        return;
    case SDL_QUIT:
        // SDL's Wayland backend says so when the compositor has gone away (see start_video).
        display_lost();
    default:
        return;
    }
    if (w && e.type != SDL_KEYDOWN) w->key_text_due = false; // text only follows its key
    ++inputs_;
    pacer_.activity();
}

void Kit::pump() {
    // One look at the window system, then the queue as it stands: SDL_PollEvent would look
    // again for every event taken.
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle(e);
    pumped_at_ = SDL_GetTicks64();
    // A window destroyed by another program is as good as closed by its close control. It can
    // take no more drawing either way (see present).
    for (const auto& w : windows_)
        if (w->x_window && w->close_ends_program && window_gone(w->x_window)) std::exit(0);
}

void Kit::present(Window& w) {
    Box b = w.canvas.take_damage();
    if (b.empty() || (w.x_window && window_gone(w.x_window))) return;
    SDL_Surface* s = SDL_GetWindowSurface(w.sdl.get());
    if (!s) return;
    const int k = w.scale;
    // The window may have been made smaller than the canvas from outside: it shows what fits.
    b.x1 = std::min(b.x1, (s->w - 1) / k);
    b.y1 = std::min(b.y1, (s->h - 1) / k);
    if (b.empty()) return;
    // Only the changed box travels to the window, each canvas pixel as a k x k block of it.
    const int bpp = s->format->BytesPerPixel;
    const Canvas& c = w.canvas;
    const Pixel* from = c.data() + static_cast<std::size_t>(b.y0) * c.width() + b.x0;
    auto* to = static_cast<Uint8*>(s->pixels) + static_cast<std::size_t>(b.y0) * k * s->pitch +
               static_cast<std::size_t>(b.x0) * k * bpp;
    const int width = b.x1 - b.x0 + 1, height = b.y1 - b.y0 + 1;
    const int out_width = std::min(width * k, s->w - b.x0 * k);
    const int out_height = std::min(height * k, s->h - b.y0 * k);
    const Uint32 format = s->format->format;
    // The canvas's own layout (X11's usual one: the top byte is not looked at) is copied as is.
    const bool as_is = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    auto put_rows = [&](Uint8* at, const Pixel* row, int row_pitch, int rows) {
        if (as_is)
            for (int y = 0; y < rows; ++y)
                std::memcpy(at + static_cast<std::size_t>(y) * s->pitch,
                            row + static_cast<std::size_t>(y) * row_pitch,
                            static_cast<std::size_t>(out_width) * 4);
        else
            SDL_ConvertPixels(out_width, rows, SDL_PIXELFORMAT_ARGB8888, row, row_pitch * 4,
                              format, at, s->pitch);
    };
    if (k == 1) {
        put_rows(to, from, c.width(), height);
    } else {
        // Each row enlarged once, then sent k times, cut at the window's edge.
        std::vector<Pixel> row(static_cast<std::size_t>(width) * k);
        for (int y = 0; y < height; ++y) {
            const Pixel* in = from + static_cast<std::size_t>(y) * c.width();
            for (int x = 0; x < width; ++x)
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(x) * k, k, in[x]);
            const int rows = std::min(k, out_height - y * k);
            for (int r = 0; r < rows; ++r)
                put_rows(to + (static_cast<std::size_t>(y) * k + r) * s->pitch, row.data(), 0, 1);
        }
    }
    const SDL_Rect r{b.x0 * k, b.y0 * k, out_width, out_height};
    SDL_UpdateWindowSurfaceRects(w.sdl.get(), &r, 1);
    w.presented_at = SDL_GetTicks64();
    ++w.presents;
}

void Kit::pace(const Call& call) {
    Window* w = current_;
    if (!w) return;
    const std::uint64_t now = SDL_GetTicks64();
    if (!w->canvas.damage().empty() && (call.asks_input || now - w->presented_at >= kFrameMs))
        present(*w);
    if (!call.asks_input && now - pumped_at_ >= kFrameMs) pump(); // keep the window alive
    if (call.busy) {
        pacer_.activity();
        return;
    }
    if (idle_waits && pacer_.quiet(call.signature)) {
        ++waits;
        wait_for_input(idle_wait_ms());
    }
}

void Kit::wait_for_input(int ms) {
    if (current_ && !current_->canvas.damage().empty()) present(*current_);
    if (x_display_) {
        // Waiting on the X connection ourselves rather than with SDL_WaitEventTimeout: SDL
        // answers events that arrive during its wait by sending a wake-up message to one of our
        // windows, and a window closed right after makes that message an X error, which ends
        // the program with status 1. Events already read off the connection (a present waits
        // for the server's reply, and queues what came with it) would not wake a wait on the
        // socket, so those are looked for first; that costs no system call, unlike a pump.
        if (XEventsQueued(x_display_, QueuedAlready) == 0) {
            pollfd p{ConnectionNumber(x_display_), POLLIN, 0};
            if (::poll(&p, 1, ms) == 0) { // nothing came: as good as a pump
                pumped_at_ = SDL_GetTicks64();
                return;
            }
        }
        pump();
        return;
    }
    const std::uint64_t before = inputs_;
    pump();
    if (inputs_ != before) return; // input arrived
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms)) {
        handle(e);
        pump();
    }
}

void Kit::wait_for_key() {
    if (current_) present(*current_);
    pump();
    while (current_ && current_->keys.empty())
        wait_for_input(-1);
    pacer_.activity();
}

} // namespace kit

using kit::Call;
using kit::Op;
using kit::signature;

int initwindow(int width, int height, const char* title, int left, int top, bool, bool closeflag) {
    return kit::kit().open(width, height, title, left, top, closeflag).number;
}

void closegraph(int wid) {
    kit::kit().close(wid);
}

// Each input call paces first and answers after, so that input which ends a wait is reported
// by the call that waited.

bool ismouseclick(int kind) {
    kit::Kit& k = kit::kit();
    kit::Window* w = k.current();
    const int i = kit::kind_index(kind);
    if (!w || i < 0) return false;
    k.pump();
    k.pace(Call{signature(Op::IsMouseClick, {kind}), w->pending[i], true});
    return w->pending[i];
}

void clearmouseclick(int kind) {
    kit::Kit& k = kit::kit();
    kit::Window* w = k.current();
    const int i = kit::kind_index(kind);
    if (!w || i < 0) return;
    const bool cleared = w->pending[i];
    w->pending[i] = false;
    k.pace(Call{signature(Op::ClearMouseClick, {kind}), cleared, true});
}

namespace {

// The pointer as of the last look for input. Taking no events here keeps mousex and mousey of
// one moment: a press arriving between the two calls cannot mix its position into the answer.
int pointer(Op op, int kit::Window::*coordinate) {
    kit::Kit& k = kit::kit();
    kit::Window* w = k.current();
    if (!w) return 0;
    k.pace(Call{signature(op, {}), false, true});
    return w->*coordinate;
}

} // namespace

int mousex() {
    return pointer(Op::MouseX, &kit::Window::mouse_x);
}
int mousey() {
    return pointer(Op::MouseY, &kit::Window::mouse_y);
}

int getch() {
    kit::Kit& k = kit::kit();
    k.wait_for_key();
    kit::Window* w = k.current();
    if (!w) return 0;
    const int c = w->keys.front();
    w->keys.pop_front();
    w->key_text_due = false;
    return c;
}
