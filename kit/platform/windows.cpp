// Windows: how SDL's video starts there, its one window system (SDL's "windows" driver), and what
// the first window does to the process.

#include "platform.h"

#include <SDL_syswm.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace kit {
namespace {

[[noreturn]] void no_window(const std::string& why) {
    window_failed("cannot open a window", why);
}

// A function of a system library that older releases of Windows may not have; null then.
template <class F> F system_function(const wchar_t* library, const char* name) {
    HMODULE m = GetModuleHandleW(library);
    if (!m) m = LoadLibraryW(library);
    // By way of the generic function type, which any function pointer may be cast through.
    return m ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m, name))) : nullptr;
}

// A process that says nothing of DPI is drawn at 96 dpi and its windows stretched by Windows,
// blurred; SDL's own DPI scaling (SDL_WINDOWS_DPI_SCALING) sizes windows in points, and under
// Wine then hands back presses halved. So the process takes every pixel as it is, each monitor at
// its own DPI, and the kit scales its windows itself, a whole number of times, as on X11. Set
// before SDL's video starts, before the process has a window of its own; each call is tried in
// turn for the Windows release that has it (10 1703, 8.1, Vista).
void take_pixels_as_they_are() {
    using Context = BOOL(WINAPI*)(HANDLE);
    using Awareness = HRESULT(WINAPI*)(int);
    using Aware = BOOL(WINAPI*)();
    const auto per_monitor_v2 = reinterpret_cast<HANDLE>(-4); // DPI_AWARENESS_CONTEXT_..._V2
    constexpr int per_monitor = 2;                            // PROCESS_PER_MONITOR_DPI_AWARE
    if (auto set = system_function<Context>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        if (set(per_monitor_v2)) return;
    if (auto set = system_function<Awareness>(L"shcore.dll", "SetProcessDpiAwareness"))
        if (SUCCEEDED(set(per_monitor))) return;
    if (auto set = system_function<Aware>(L"user32.dll", "SetProcessDPIAware")) set();
}

// The DPI of the monitor at `p` (the system's before Windows 8.1, which has one for all).
unsigned monitor_dpi(POINT p) {
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int effective = 0; // MDT_EFFECTIVE_DPI: the one the user set for that monitor
    static const auto for_monitor = system_function<ForMonitor>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (for_monitor &&
        SUCCEEDED(for_monitor(MonitorFromPoint(p, MONITOR_DEFAULTTOPRIMARY), effective, &x, &y)))
        return x;
    const HDC screen = GetDC(nullptr);
    if (!screen) return USER_DEFAULT_SCREEN_DPI;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

HWND window_of(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

class Windows final : public Platform {
  public:
    // XSI0_SCALE if set, else the DPI of the window's monitor at 96 a step, rounded down, as the
    // Xft.dpi resource is read on X11; then no larger than fits the monitor's usable area (the
    // screen less the taskbar), whose middle says which monitor.
    int scale(int width, int height, const SDL_Rect& usable) const override {
        const POINT middle{usable.x + usable.w / 2, usable.y + usable.h / 2};
        const std::string dpi = std::to_string(monitor_dpi(middle));
        return scale_on_screen(desktop_scale(std::getenv("XSI0_SCALE"), nullptr, dpi.c_str()),
                               width, height, usable);
    }

    // SDL puts a window's drawing area at (left, top), and so its frame above and left of there,
    // at (0, 0) off the screen. The frame's top left corner goes there, as X11 window managers
    // put it; where Windows 10 and later draw the frame's resizing borders invisibly, in the
    // window's rectangle, the corner seen is DWM's, and known only once the window is shown.
    void show(SDL_Window* w, unsigned long, int left, int top) override {
        const HWND hwnd = window_of(w);
        constexpr UINT kMoveOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
        if (hwnd) SetWindowPos(hwnd, nullptr, left, top, 0, 0, kMoveOnly);
        SDL_ShowWindow(w);
        using FrameBounds = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
        constexpr DWORD extended_frame_bounds = 9; // DWMWA_EXTENDED_FRAME_BOUNDS
        static const auto bounds =
            system_function<FrameBounds>(L"dwmapi.dll", "DwmGetWindowAttribute");
        RECT seen{}, whole{};
        if (!hwnd || !bounds || FAILED(bounds(hwnd, extended_frame_bounds, &seen, sizeof seen)) ||
            !GetWindowRect(hwnd, &whole))
            return;
        if (seen.left != left || seen.top != top)
            SetWindowPos(hwnd, nullptr, whole.left + left - seen.left, whole.top + top - seen.top,
                         0, 0, kMoveOnly);
    }

    // SDL translates each key it takes from the queue, which posts the text the key typed
    // (WM_CHAR) to the queue; a look that meets a few messages newer than itself ends early,
    // perhaps right after the key.
    bool text_queued() const override {
        MSG m;
        return PeekMessageW(&m, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE);
    }
};

std::unique_ptr<Platform> make_windows() {
    return std::make_unique<Windows>();
}

} // namespace

// SDL_VIDEODRIVER's choice when set, and SDL's word when it fails; else SDL's Windows driver.
void start_video_on_display() {
    take_pixels_as_they_are();
    SDL_SetHintWithPriority(SDL_HINT_WINDOWS_DPI_SCALING, "0", SDL_HINT_OVERRIDE);
    // The program's own main is the entry point (a console program's), not SDL2main's WinMain.
    SDL_SetMainReady();
    const char* asked = asked_driver();
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, asked ? asked : "windows", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    no_window(asked ? SDL_GetError() : "the Windows video driver: " + std::string(SDL_GetError()));
}

std::vector<PlatformEntry> system_platforms() {
    return {{"windows", make_windows}};
}

// Windows groups a program's windows in the taskbar by its executable, and shows the icon of
// the executable's resources there: nothing to name.
void set_identity() {}

// SDL's window class already carries the executable's own icon, large and small, from its
// resources; a built-in copy decoded and handed over again for each window would only cost time.
void set_icon(SDL_Window*) {}

// ---- The process --------------------------------------------------------------------------------

// The coarse clock, as on Linux: winpthreads has it.
clockid_t seconds_clock() {
    return CLOCK_REALTIME_COARSE;
}

// Windows buffers standard output fully when it is a pipe, but the game flushes each echo line
// itself, and the C library writes standard error unbuffered. Writing to a pipe whose reader went
// away fails with EPIPE here, with no signal to end the program.
void prepare_process() {}

// Windows has no call that maps a block of fresh memory at once.
void prefault(const SDL_Surface*) {}

} // namespace kit
