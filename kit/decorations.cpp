// Title bars drawn by the program itself: on Wayland compositors that leave them to their clients
// (weston, GNOME's mutter), SDL has libdecor draw the title bar and its close control.

#include "desktop.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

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

// SDL 2.24 to 2.26 (Debian 12 has 2.26.5) hide a libdecor window by hiding its libdecor frame,
// and release the frame nowhere, not even when the window is destroyed. The frame then outlives
// its window: its xdg_toplevel stays on the compositor, with the window's freed data as the
// argument of SDL's handlers. Weston sends that toplevel a configure when the next window takes
// the focus, and the program's next look at the window system runs SDL's configure handler on
// freed memory: a crash a second or more after the menu closed. So the window is hidden first,
// the frame SDL kept is released as later SDL versions do it, and only then is the window
// destroyed. The frame is the user data of its toplevel, which libdecor made and listens on.
// SDL versions that release the frame when hiding report no toplevel once the window is hidden,
// and so do windows of plain xdg-shell: both are left to SDL.
void release_kept_frame(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    SDL_HideWindow(w);
    if (!SDL_GetWindowWMInfo(w, &info) || !info.info.wl.xdg_toplevel) return;
    const Loaded wayland("libwayland-client.so.0"), libdecor("libdecor-0.so.0");
    auto* user_data = wayland.function<void*(void*)>("wl_proxy_get_user_data");
    auto* unref = libdecor.function<void(void*)>("libdecor_frame_unref");
    if (!user_data || !unref) return;
    if (void* frame = user_data(info.info.wl.xdg_toplevel)) unref(frame);
}

} // namespace

void destroy_window(SDL_Window* w) {
    // An X window destroyed by another program is left to SDL: hiding it, as destroying begins
    // with, would wait for the server to unmap a window it no longer has.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 &&
        window_gone(info.info.x11.window))
        return;
    release_kept_frame(w);
    SDL_DestroyWindow(w);
}

} // namespace kit
