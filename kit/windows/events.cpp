// The window system's events taken in as the kit's pending mouse events, pointer position and
// keys, at canvas scale, and the mouse and keyboard calls that answer from them.

#include "graphics.h"
#include "kit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace kit {
namespace {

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

// What a text typed is as a key: only plain ASCII has a code.
int text_code(const char* text) {
    const auto c = static_cast<unsigned char>(text[0]);
    return c < 128 && text[1] == '\0' ? c : 0;
}

} // namespace

void Kit::start_events() {
    if (platform_->wants_raw_events()) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    for (Uint32 type : {SDL_KEYUP, SDL_MOUSEWHEEL})
        SDL_EventState(type, SDL_IGNORE);
    // Text input stays on: what a key typed, with the modifiers and the layout, comes from it.
    SDL_StartTextInput();
}

// The second press of a double-click whose first press closed its window (the menu closes on
// its press) lands on the window opened under the pointer: it was never aimed at that window.
// SDL counts the presses of a click across windows; those after a first press made in another
// window are not taken, nor their releases.
bool Kit::continues_other_click(const SDL_MouseButtonEvent& b) {
    if (b.button >= click_began_in_.size()) return false;
    if (b.type == SDL_MOUSEBUTTONDOWN) {
        if (b.clicks <= 1) click_began_in_[b.button] = b.windowID;
        const bool other = click_began_in_[b.button] != b.windowID;
        release_not_taken_in_[b.button] = other ? b.windowID : 0;
        return other;
    }
    const bool other = release_not_taken_in_[b.button] == b.windowID;
    release_not_taken_in_[b.button] = 0;
    return other;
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
            if (continues_other_click(e.button)) return;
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
        // modifiers and the keyboard layout: Shift+a is 'A'. An input method takes keys with no
        // key-down event at all and sends what they made later, as text alone: a key as well,
        // unless it is what a composition made, whose key was counted as it began.
        w = e.text.windowID ? find(e.text.windowID) : current_;
        if (!w) return;
        if (w->composition != Window::Composition::None)
            w->composition = Window::Composition::None;
        else if (w->key_text_due && !w->keys.empty())
            w->keys.back() = text_code(e.text.text);
        else
            w->keys.push_back(text_code(e.text.text));
        w->key_text_due = false;
        break;
    case SDL_TEXTEDITING:
        // A composition begun is a key typed, though what it makes may come much later or never.
        // Input methods send the text again as it changes, and as its cursor or a candidate
        // moves: all of it is the one key. An empty text ends the composition; what it made may
        // follow as text.
        w = e.edit.windowID ? find(e.edit.windowID) : current_;
        if (!w) return;
        if (e.edit.text[0] == '\0') {
            if (w->composition == Window::Composition::Open)
                w->composition = Window::Composition::Ended;
            return;
        }
        if (w->composition == Window::Composition::Open) return;
        w->composition = Window::Composition::Open;
        // Begun by a key that came as one: that key is the composition's.
        if (!w->key_text_due) w->keys.push_back(0);
        break;
    case SDL_WINDOWEVENT:
        w = find(e.window.windowID);
        if (!w) return;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && w->close_ends_program) std::exit(0);
        // A resize makes SDL give the window a new surface, blank until everything is sent again.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            w->canvas.damage_all();
        // Some window systems show a change of the window's state only with its next present.
        if (platform_->redraw_on_state_change() &&
            (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
             e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
             e.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
             e.window.event == SDL_WINDOWEVENT_RESTORED))
            w->canvas.damage_all();
        break;
    case SDL_SYSWMEVENT:
        // Perhaps another program destroyed one of our windows; the check after the pump ends it.
        platform_->note_raw_event(*e.syswm.msg);
        return;
    case SDL_QUIT:
        // SDL's Wayland backend says so when the compositor has gone away (see open_video).
        display_lost();
    default:
        return;
    }
    if (w && e.type != SDL_KEYDOWN) w->key_text_due = false; // text replaces only its own key
    // Other input after a composition's end: no text of it is coming.
    if (w && e.type != SDL_TEXTEDITING && w->composition == Window::Composition::Ended)
        w->composition = Window::Composition::None;
    ++inputs_;
    pacer_.activity();
}

void Kit::pump() {
    // One look at the window system, then the queue as it stands: SDL_PollEvent would look
    // again for every event taken. Another while a key taken has its text still to come, which
    // getch must give in its place.
    const auto text_due = [&] {
        return std::any_of(windows_.begin(), windows_.end(),
                           [](const auto& w) { return w->key_text_due; });
    };
    do {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            handle(e);
    } while (text_due() && platform_->text_queued());
    pumped_at_ = SDL_GetTicks64();
    // A window destroyed by another program is as good as closed by its close control. It can
    // take no more drawing either way (see present).
    for (const auto& w : windows_)
        if (w->platform_id && w->close_ends_program && platform_->gone(w->platform_id))
            std::exit(0);
}

} // namespace kit

using kit::Call;
using kit::Op;
using kit::signature;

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
