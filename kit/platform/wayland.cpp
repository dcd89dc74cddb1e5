// Wayland: windows the compositor scales, shows again as their state changes, and whose title bars
// the program draws itself. On compositors that leave them to their clients (weston, GNOME's
// mutter), SDL has libdecor draw the title bar and its close control.

#include "platform.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <tuple>

namespace kit {
namespace {

// A library SDL has loaded already, by its soname; null if it has not. Asking this way loads
// nothing new, and works whether SDL linked the library or opened it itself.
class Loaded {
  public:
    explicit Loaded(const char* soname) : handle_(::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD)) {}
    ~Loaded() {
        if (handle_) ::dlclose(handle_);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    template <class F> F* function(const char* name) const {
        return handle_ ? reinterpret_cast<F*>(::dlsym(handle_, name)) : nullptr;
    }

  private:
    void* handle_;
};

// The start of the shared object that holds `address`; null if none does.
const void* object_of(const void* address) {
    Dl_info info{};
    return address && ::dladdr(address, &info) ? info.dli_fbase : nullptr;
}

} // namespace

// Whether SDL of version `v` keeps a libdecor window's frame when the window is hidden, and then
// never releases it. From 2.23.2 (a prerelease; 2.24.0 the first release) to 2.28.4, SDL hides a
// libdecor window by hiding its frame, which it keeps; before, and from 2.28.5 and 2.29.1 on, it
// unrefs the frame.
bool sdl_keeps_hidden_frame(const SDL_version& v) {
    const auto n = std::tuple(v.major, v.minor, v.patch);
    return n >= std::tuple(2, 23, 2) && n <= std::tuple(2, 28, 4);
}

namespace {

// Those versions release the kept frame nowhere, not even when the window is destroyed. The frame
// then outlives its window: its xdg_toplevel stays on the compositor, with the window's freed
// data as the argument of SDL's handlers. Weston sends that toplevel a configure when the next
// window takes the focus, and the program's next look at the window system runs SDL's configure
// handler on freed memory: a crash a second or more after the menu closed. So there the window is
// hidden first and the frame released as later SDL versions do it. The frame is the user data of
// its toplevel only when libdecor made the toplevel and listens on it, so the toplevel's listener
// must lie inside libdecor; any other toplevel is SDL's own business, and so is every window of
// every other SDL: anything else is left as it is. Once released, SDL's window still points at
// the freed frame: only SDL_DestroyWindow, which does not touch it, may follow, with no event taken
// in between.
void release_kept_frame(SDL_Window* w) {
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (!sdl_keeps_hidden_frame(linked)) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    SDL_HideWindow(w);
    if (!SDL_GetWindowWMInfo(w, &info) || !info.info.wl.xdg_toplevel) return;
    const Loaded wayland("libwayland-client.so.0"), libdecor("libdecor-0.so.0");
    auto* user_data = wayland.function<void*(void*)>("wl_proxy_get_user_data");
    auto* listener = wayland.function<const void*(void*)>("wl_proxy_get_listener");
    auto* unref = libdecor.function<void(void*)>("libdecor_frame_unref");
    if (!user_data || !listener || !unref) return;
    void* toplevel = info.info.wl.xdg_toplevel;
    const void* libdecor_object = object_of(reinterpret_cast<const void*>(unref));
    if (!libdecor_object || object_of(listener(toplevel)) != libdecor_object) return;
    if (void* frame = user_data(toplevel)) unref(frame);
}

class Wayland final : public Platform {
  public:
    // Compositors scale the windows of programs that do not say they draw for HiDPI.
    int scale(int, int, const SDL_Rect&) const override { return 1; }
    void destroy(SDL_Window* w) override {
        release_kept_frame(w); // the title bar some SDL versions would leave behind
        SDL_DestroyWindow(w);
    }
    // A compositor's configure (the window activated or not, maximised or not) is acknowledged
    // inside SDL, and libdecor redraws the title bar for it, but both take effect only with the
    // window's next commit. A program idle by then would leave its window black and without a
    // title bar.
    bool redraw_on_state_change() const override { return true; }
    // No plain framebuffer: SDL's renderer makes one.
    bool plain_surface() const override { return false; }
};

} // namespace

std::unique_ptr<Platform> make_wayland() {
    return std::make_unique<Wayland>();
}

} // namespace kit
