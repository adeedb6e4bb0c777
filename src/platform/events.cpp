/*
 * Translates SDL's event queue into the program's own Event records, so callers need no SDL
 * headers. pollEvents drains the pending SDL events and passes each through plainEvent, which
 * fills only the fields of its kind; events of any other type are dropped. The static asserts pin
 * the program's key constants to SDL's keycodes, so keycodes pass through unchanged and compare
 * directly with those constants.
 */
#include "platform/events.hpp"

#include <SDL2/SDL.h>

#include <optional>

namespace tlm::platform {

static_assert(kKeyBackspace == SDLK_BACKSPACE && kKeyReturn == SDLK_RETURN && kKeyDelete == SDLK_DELETE);
static_assert(kKeyEscape == SDLK_ESCAPE);
static_assert(kKeyHome == SDLK_HOME && kKeyPageUp == SDLK_PAGEUP && kKeyEnd == SDLK_END && kKeyPageDown == SDLK_PAGEDOWN);
static_assert(kKeyRight == SDLK_RIGHT && kKeyLeft == SDLK_LEFT && kKeyDown == SDLK_DOWN && kKeyUp == SDLK_UP);
static_assert(kKeyKeypadEnter == SDLK_KP_ENTER);

namespace {

// Unlisted window events map to Other instead of being dropped, so their data1 and data2 still
// reach the caller.
WindowChange windowChange(Uint8 event) {
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN: return WindowChange::Shown;
    case SDL_WINDOWEVENT_HIDDEN: return WindowChange::Hidden;
    case SDL_WINDOWEVENT_EXPOSED: return WindowChange::Exposed;
    case SDL_WINDOWEVENT_MOVED: return WindowChange::Moved;
    case SDL_WINDOWEVENT_RESIZED: return WindowChange::Resized;
    case SDL_WINDOWEVENT_MINIMIZED: return WindowChange::Minimized;
    case SDL_WINDOWEVENT_MAXIMIZED: return WindowChange::Maximized;
    case SDL_WINDOWEVENT_RESTORED: return WindowChange::Restored;
    case SDL_WINDOWEVENT_ENTER: return WindowChange::MouseEntered;
    case SDL_WINDOWEVENT_LEAVE: return WindowChange::MouseLeft;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return WindowChange::FocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return WindowChange::FocusLost;
    case SDL_WINDOWEVENT_CLOSE: return WindowChange::CloseRequested;
    default: return WindowChange::Other;
    }
}

// Each SDL modifier group covers both the left and the right key, so either side sets the same
// bit; e.g. right Ctrl with left Shift gives kModShift | kModCtrl.
uint16_t modifiers(Uint16 mod) {
    uint16_t bits = 0;
    if (mod & KMOD_SHIFT)
        bits |= kModShift;
    if (mod & KMOD_CTRL)
        bits |= kModCtrl;
    if (mod & KMOD_ALT)
        bits |= kModAlt;
    if (mod & KMOD_GUI)
        bits |= kModGui;
    if (mod & KMOD_CAPS)
        bits |= kModCaps;
    if (mod & KMOD_NUM)
        bits |= kModNum;
    return bits;
}

std::optional<Event> plainEvent(const SDL_Event& in) {
    Event out;
    switch (in.type) {
    case SDL_QUIT:
        out.kind = EventKind::Quit;
        return out;
    case SDL_WINDOWEVENT:
        out.kind = EventKind::Window;
        out.window = windowChange(in.window.event);
        // These hold whatever SDL gives for that window event, such as the new size on a resize or
        // the position on a move.
        out.data1 = in.window.data1;
        out.data2 = in.window.data2;
        return out;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.kind = in.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
        out.scancode = in.key.keysym.scancode;
        out.keycode = in.key.keysym.sym;
        out.modifiers = modifiers(in.key.keysym.mod);
        // True for the key-down events SDL generates while a key is held.
        out.repeat = in.key.repeat != 0;
        return out;
    case SDL_TEXTINPUT:
        out.kind = EventKind::Text;
        // UTF-8 as SDL delivers it; one event may hold several bytes for a single character.
        out.text = in.text.text;
        return out;
    case SDL_MOUSEMOTION:
        out.kind = EventKind::MouseMotion;
        out.x = float(in.motion.x);
        out.y = float(in.motion.y);
        out.dx = float(in.motion.xrel);
        out.dy = float(in.motion.yrel);
        return out;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.kind = in.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseButtonDown : EventKind::MouseButtonUp;
        out.button = in.button.button;
        out.clicks = in.button.clicks;
        out.x = float(in.button.x);
        out.y = float(in.button.y);
        return out;
    case SDL_MOUSEWHEEL: {
        out.kind = EventKind::MouseWheel;
        // A flipped wheel is negated, so the same physical motion always gives the same sign; e.g.
        // preciseY 1.5 with a flipped direction gives wheelY -1.5.
        const float sign = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.wheelX = sign * in.wheel.preciseX;
        out.wheelY = sign * in.wheel.preciseY;
        out.x = float(in.wheel.mouseX);
        out.y = float(in.wheel.mouseY);
        return out;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::vector<Event> pollEvents() {
    std::vector<Event> events;
    SDL_Event event;
    // Polls until the queue is empty, so one call returns every event pending at that moment,
    // possibly none.
    while (SDL_PollEvent(&event))
        if (std::optional<Event> plain = plainEvent(event))
            events.push_back(std::move(*plain));
    return events;
}

}  // namespace tlm::platform
