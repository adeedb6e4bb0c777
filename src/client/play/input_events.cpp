/*
 * Routes one pass of window events and turns the view. routeEvents clears the pass's mouse sums
 * and hands each event to routeEvent. routeEvent tries an open chat field first, then open menus
 * (which either keep the mouse or pass it through), then a quit request, and finally the game's
 * key bindings. Game key downs go on to afterKeyDown, which handles screenshot requests, the
 * escape menu, cheat keys and the position dump. turnView then turns the view by keys, centring
 * and the mouse sums gathered during routing, so routing has to come first in a pass.
 */
#include "client/play/input_events.hpp"

#include "client/host/settings.hpp"
#include "client/menus/key_name.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/mouse_look.hpp"
#include "client/play/player_frame.hpp"
#include "client/state/client_app.hpp"
#include "game/hud/screen_message.hpp"
#include "game/move/move_recorder.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/world/world.hpp"
#include "netgame/usercmd_move.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/codepage.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

namespace tlm::client {

namespace {

using MenuKey = ui::MenuStack::Key;

constexpr int kScancodeP = 19;  // SDL's scancode numbers

// Menu keys of key downs, by SDL's scancode numbers.
struct MenuScancode {
    int scancode;
    MenuKey key;
    bool repeats;  // a held key repeats it
};
// Rows with `repeats` false act once per press: a held Enter gives one Enter, while a held Left
// keeps stepping. Two scancodes map to Enter.
constexpr MenuScancode kMenuScancodes[] = {
    {40, MenuKey::Enter, false},     {41, MenuKey::Escape, false},   {42, MenuKey::Backspace, true},
    {43, MenuKey::Tab, false},       {73, MenuKey::Insert, false},   {74, MenuKey::Home, false},
    {75, MenuKey::PageUp, false},    {76, MenuKey::Delete, true},    {77, MenuKey::End, false},
    {78, MenuKey::PageDown, false},  {79, MenuKey::Right, true},     {80, MenuKey::Left, true},
    {81, MenuKey::Down, true},       {82, MenuKey::Up, true},        {88, MenuKey::Enter, false},
};

// For example, a repeated Backspace (42) returns Backspace, while a repeated Enter (40) returns
// none.
std::optional<MenuKey> menuKeyOf(int scancode, bool repeat) {
    for (const MenuScancode& row : kMenuScancodes)
        if (row.scancode == scancode && (!repeat || row.repeats)) return row.key;
    return std::nullopt;
}

// A missing stack and an empty stack both count as closed.
bool menusOpen(const ClientApp& app) { return app.ui.stack && !app.ui.stack->stack.empty(); }

bool isKeyDown(const platform::Event& event) { return event.kind == platform::EventKind::KeyDown; }

void closeChat(ChatField& chat) {
    chat.open = false;
    chat.text.clear();
}

// A connected client sends a reliable say command; a local multiplayer world says it from the
// local slot with team 1 or 0 and the 0x15 prefix. With neither, the text is lost.
void sendChat(ClientApp& app) {
    const ChatField& chat = app.input.chat;
    if (app.connection.client) {
        app.connection.client->addReliableCommand(netgame::sayCommand(chat.team, chat.text));
        return;
    }
    game::World* world = app.world.world.get();
    if (world && world->mpState)
        game::mpSay(*world, world->mpState->localClient, chat.team ? 1 : 0, "\x15" + chat.text);
}

}  // namespace

void typeChatText(ClientApp& app, std::string_view utf8) {
    ChatField& chat = app.input.chat;
    // The text is converted to the code page before the filter, so the limit counts code-page
    // bytes. Once the line is full, later characters are skipped rather than ending the loop.
    for (char c : util::utf8ToCodePage(utf8, app.ui.codePage)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f && chat.text.size() < ChatField::kMaxText) chat.text += c;
    }
}

namespace {

std::optional<Routed> routeChat(ClientApp& app, const platform::Event& event) {
    ChatField& chat = app.input.chat;
    // Every key down is consumed while chat is open, so typing never reaches the bindings; mouse
    // events and Quit fall through.
    if (isKeyDown(event)) {
        if (event.keycode == platform::kKeyReturn || event.keycode == platform::kKeyKeypadEnter) {
            // Enter on an empty line only closes the field.
            if (!chat.text.empty()) sendChat(app);
            closeChat(chat);
        } else if (event.keycode == platform::kKeyEscape) {
            closeChat(chat);
        } else if (event.keycode == platform::kKeyBackspace && !chat.text.empty()) {
            chat.text.pop_back();
        }
        return Routed::Consumed;
    }
    if (event.kind == platform::EventKind::Text) {
        typeChatText(app, event.text);
        return Routed::Consumed;
    }
    return std::nullopt;
}

// Also stores the position as the menu cursor for later drawing.
ui::Point mapToMenus(ClientApp& app, const platform::WindowSize& size, float x, float y) {
    const ui::Point point = menuScreenPosition(size, x, y);
    app.ui.cursorX = point.x;
    app.ui.cursorY = point.y;
    return point;
}

// A bind item waits for a key: every event is a key for it or dropped.
Routed captureForBind(ui::MenuStack& stack, const platform::Event& event) {
    using platform::EventKind;
    // Repeats and key ups are dropped, so holding a key binds it once. Mouse motion never gets
    // here because routeMenus handles it first.
    if (isKeyDown(event) && !event.repeat) {
        stack.captureKey(keyName(event.scancode));
        return Routed::Menus;
    }
    if (event.kind == EventKind::MouseButtonDown) {
        stack.captureKey(mouseButtonName(event.button));
        return Routed::Menus;
    }
    if (event.kind == EventKind::MouseWheel && event.wheelY != 0.0f) {
        stack.captureKey(event.wheelY > 0.0f ? "MWHEELUP" : "MWHEELDOWN");
        return Routed::Menus;
    }
    return Routed::Dropped;
}

// The menus keep the mouse; none when the event goes on to the game.
std::optional<Routed> routeMenus(ClientApp& app, const platform::Event& event, const platform::WindowSize& size) {
    using platform::EventKind;
    ui::MenuStack& stack = *app.ui.stack;
    // Exec keys are checked before bind capture and before the menu keys, so an ASCII exec key
    // acts even while a bind item waits for a key.
    if (isKeyDown(event) && !event.repeat && event.keycode >= 0 && event.keycode <= 127 &&
        stack.execKey(static_cast<char>(event.keycode)))
        return Routed::Menus;
    if (event.kind == EventKind::MouseMotion) {
        const ui::Point at = mapToMenus(app, size, event.x, event.y);
        stack.mouseMove(at.x, at.y);
        return Routed::Menus;
    }
    if (stack.bindItem) return captureForBind(stack, event);
    switch (event.kind) {
    case EventKind::MouseButtonDown: {
        const ui::Point at = mapToMenus(app, size, event.x, event.y);
        // Button 1 clicks and button 3 goes back; any other button is still kept by the menus.
        if (event.button == 1) stack.click(at.x, at.y);
        if (event.button == 3) stack.clickBack(at.x, at.y);
        return Routed::Menus;
    }
    case EventKind::MouseButtonUp:
        if (event.button == 1) stack.release();
        return Routed::Menus;
    case EventKind::KeyDown:
        // Key downs with no menu key, and repeats of non-repeating keys, are still kept from the
        // game.
        if (const auto key = menuKeyOf(event.scancode, event.repeat)) stack.key(*key);
        return Routed::Menus;
    case EventKind::Text:
        stack.textInput(event.text);
        return Routed::Menus;
    case EventKind::MouseWheel:
        // A zero wheel step goes on to the game, which drops it.
        if (event.wheelY == 0.0f) return std::nullopt;
        stack.key(event.wheelY > 0.0f ? MenuKey::WheelUp : MenuKey::WheelDown);
        return Routed::Menus;
    // Key ups and other kinds go on, so releases still reach the bindings and a held game key is
    // not left pressed.
    default:
        return std::nullopt;
    }
}

// Menus open that pass the mouse: only the keys they use.
std::optional<Routed> routePassingMenus(ClientApp& app, const platform::Event& event) {
    // Mouse events, key ups and text go to the game; of the key downs, only Escape and exec keys
    // stay with the menus.
    if (!isKeyDown(event) || event.repeat) return std::nullopt;
    ui::MenuStack& stack = *app.ui.stack;
    if (event.keycode == platform::kKeyEscape) {
        stack.key(MenuKey::Escape);
        return Routed::Menus;
    }
    if (event.keycode >= 0 && event.keycode <= 127 && stack.execKey(static_cast<char>(event.keycode)))
        return Routed::Menus;
    return std::nullopt;
}

void openMainMenu(ClientApp& app) {
    // Pausing is set only when a world exists; the cursor starts at the centre of the 640 x 480
    // menu screen.
    if (app.world.world) setSetting(app, "cl_paused", "1");
    app.ui.cursorX = 320;
    app.ui.cursorY = 240;
    if (app.ui.stack) app.ui.stack->open("main");
}

void escapeKey(ClientApp& app) {
    if (menusOpen(app)) return;  // the binding may have opened one
    const game::World* world = app.world.world.get();
    // In multiplayer the script main menu is toggled here only when ESCAPE is not among
    // togglemenu's keys; the main menu is never opened there.
    if (world && world->isMultiplayer()) {
        const std::vector<std::string> keys = app.input.keys.keysFor("togglemenu");
        if (std::find(keys.begin(), keys.end(), "ESCAPE") == keys.end()) toggleScriptMainMenu(app);
        return;
    }
    openMainMenu(app);
}

void cheatMessage(ClientApp& app, const char* text) {
    game::addScreenMessage(app.hud.messages, text, false, util::ticksNs());
}

// Walking begins where the free camera is, standing still.
void walkFromCamera(ClientApp& app) {
    game::PlayerState& state = app.player.state;
    state.origin = app.player.eye;
    // The origin is the feet: the camera eye lowered by the current view height.
    state.origin[2] -= state.currentViewHeight;
    state.velocity = {};
}

// Kinds 1 to 3 are fullbright, god mode and walk/fly; any other value does nothing. God mode only
// raises a request flag.
void cheatKey(ClientApp& app, int kind) {
    if (kind == 1) {
        bool& fullbright = app.window.renderer.fullbright;
        fullbright = !fullbright;
        cheatMessage(app, fullbright ? "fullbright ON" : "fullbright OFF");
    } else if (kind == 2) {
        app.player.godRequest = true;
    } else if (kind == 3) {
        app.input.walkMode = !app.input.walkMode;
        cheatMessage(app, app.input.walkMode ? "walk mode ON" : "fly mode ON");
        if (app.input.walkMode) walkFromCamera(app);
    }
}

void afterKeyDown(ClientApp& app, int scancode, const std::string& name) {
    // The bound command is compared case-insensitively: "screenshot" requests 2 and
    // "screenshotjpeg" requests 1. These are checked before Escape, so an Escape bound to a
    // screenshot still takes one.
    const std::string command = app.input.keys.commandFromKey(name);
    const std::string lower = util::asciiLower(command);
    if (lower == "screenshot") app.input.screenshotRequest = 2;
    if (lower == "screenshotjpeg") app.input.screenshotRequest = 1;
    if (name == "ESCAPE") {
        escapeKey(app);
        return;
    }
    const int kind = ui::cheatKeyFromCommand(command);
    // A key bound to a cheat command returns here even when cheats are refused, so such a key
    // never dumps the position.
    if (kind != 0) {
        if (cheatsAllowed(app)) cheatKey(app, kind);
        return;
    }
    if (scancode == kScancodeP) dumpPosition(app, std::cout);
}

Routed routeGame(ClientApp& app, const platform::Event& event) {
    using platform::EventKind;
    game::ClientInput& keys = app.input.keys;
    switch (event.kind) {
    case EventKind::KeyDown:
    case EventKind::KeyUp: {
        // Repeats are dropped, so the bindings see one press and one release per physical stroke.
        if (event.repeat) return Routed::Dropped;
        const std::string name = keyName(event.scancode);
        keys.key(name, isKeyDown(event));
        if (isKeyDown(event)) afterKeyDown(app, event.scancode, name);
        return Routed::Bindings;
    }
    case EventKind::MouseButtonDown:
    case EventKind::MouseButtonUp:
        keys.key(mouseButtonName(event.button), event.kind == EventKind::MouseButtonDown);
        return Routed::Bindings;
    case EventKind::MouseWheel: {
        if (event.wheelY == 0.0f) return Routed::Dropped;
        const char* name = event.wheelY > 0.0f ? "MWHEELUP" : "MWHEELDOWN";
        // A wheel step has no release event, so a press and a release are sent together.
        keys.key(name, true);
        keys.key(name, false);
        return Routed::Bindings;
    }
    case EventKind::MouseMotion:
        // Motion is summed over the whole pass; routeEvents zeroes the sums first.
        app.input.mouse.x += event.dx;
        app.input.mouse.y += event.dy;
        return Routed::Bindings;
    default:
        return Routed::Dropped;
    }
}

// The view is held still: frozen controls, an absolute player link (the parent sets the
// angles), a frozen network player, intermission (the last two as the previous player frame
// left them).
bool viewHeldStill(const ClientApp& app, const game::World& world) {
    const PlayerFrameFlags& flags = app.player.flags;
    const std::optional<game::PlayerLink>& link = world.motion.playerLink;
    return world.ui.controlsFrozen || (link && link->absolute) || flags.netFrozen || flags.intermission;
}

void turnByKeys(ClientApp& app, float turnDelta) {
    const game::ClientInput& keys = app.input.keys;
    ViewAngles& view = app.input.view;
    float t = turnDelta;
    // For example, with a 0.1 s pass and the default speeds, holding left adds 14 degrees of yaw,
    // or 21 with the speed key. Yaw is skipped while strafing.
    if (keys.speed.active) t *= settingFloat(app, "cl_anglespeedkey", 1.5f);
    if (!keys.strafe.active) {
        const float turn = (keys.left.active ? 1.0f : 0.0f) - (keys.right.active ? 1.0f : 0.0f);
        view.yaw += t * settingFloat(app, "cl_yawspeed", 140.0f) * turn;
    }
    const float look = (keys.lookdown.active ? 1.0f : 0.0f) - (keys.lookup.active ? 1.0f : 0.0f);
    // Look-down raises pitch and look-up lowers it, and the sum is kept within -89 to 89 degrees.
    view.pitch = std::clamp(view.pitch + t * settingFloat(app, "cl_pitchspeed", 140.0f) * look, -89.0f, 89.0f);
}

void centerView(ClientApp& app, float freelook) {
    game::ClientInput& keys = app.input.keys;
    const bool world = app.world.world != nullptr;
    // Centring happens on an explicit request, or when mouse look is released with freelook off.
    // Both flags are cleared every pass, even without a world, so an old request never acts later.
    const bool centre = keys.centerViewRequested || (freelook == 0.0f && keys.mlookReleased);
    keys.centerViewRequested = false;
    keys.mlookReleased = false;
    if (centre && world) app.input.view.pitch = 0.0f;
}

float pitchScaleOf(const game::World& world) {
    const auto it = world.cvars.find("m_pitch");
    // The ratio to 0.022: "0.022" gives 1 and "-0.022" gives -1 (inverted); a missing m_pitch
    // gives 1.
    return it == world.cvars.end() ? 1.0f : static_cast<float>(std::atof(it->second.c_str())) / 0.022f;
}

void lookWithMouse(ClientApp& app, float turnDelta, float freelook) {
    ClientInputState& input = app.input;
    MouseLookArgs args;
    // With m_filter on, this pass's motion is averaged with the last pass's. The last motion is
    // stored before the early return, so it stays current even while the view is held.
    const bool filter = settingFloat(app, "m_filter", 0.0f) != 0.0f;
    args.x = filter ? (input.mouse.x + input.lastMouse.x) / 2.0f : input.mouse.x;
    args.y = filter ? (input.mouse.y + input.lastMouse.y) / 2.0f : input.mouse.y;
    input.lastMouse = input.mouse;
    const game::World* world = app.world.world.get();
    if ((args.x == 0.0f && args.y == 0.0f) || !world || viewHeldStill(app, *world)) return;
    args.fieldOfView = input.fieldOfView;
    args.sensitivity = sensitivityFactor(app.profile.settings);
    args.pitchScale = pitchScaleOf(*world);
    args.freelook = freelook;
    args.side = settingFloat(app, "m_side", 0.25f);
    args.forward = settingFloat(app, "m_forward", 0.25f);
    args.turnDelta = turnDelta;
    if (const auto record = game::shellShockRecord(*world)) {
        const game::ShellShockState shock = game::shellShock(*world);
        // The shock's elapsed time is clamped at 0, so a start later than the view time reads as
        // just begun.
        const int64_t elapsed = std::max<int64_t>(passViewTime(app) - shock.start, 0);
        const game::ShockMouse limits = game::shockMouse(*record, elapsed, shock.duration);
        args.shockFactor = limits.sensitivity;
        args.maxPitchSpeed = limits.maxPitchSpeed;
        args.maxYawSpeed = limits.maxYawSpeed;
    }
    mouseLook(args, input.view, input.keys);
}

}  // namespace

// The 640 x 480 screen is scaled by pixel height over 480 and centred horizontally. For example,
// 1280 x 720 gives a scale of 1.5 and a margin of 160, so (640, 360) maps to (320, 240).
ui::Point menuScreenPosition(const platform::WindowSize& size, float x, float y) {
    const float pw = static_cast<float>(size.pixelWidth);
    const float ph = static_cast<float>(size.pixelHeight);
    const float w = static_cast<float>(std::max(size.width, 1));
    const float h = static_cast<float>(std::max(size.height, 1));
    const float s = std::max(ph, 1.0f) / 480.0f;
    return {(x * pw / w - (pw - 640.0f * s) / 2.0f) / s, (y * ph / h) / s};
}

std::string mouseButtonName(int button) {
    // Platform buttons 2 and 3 are swapped in the names; any other n gives "MOUSE<n>", for example
    // 1 gives "MOUSE1".
    if (button == 2) return "MOUSE3";
    if (button == 3) return "MOUSE2";
    return "MOUSE" + std::to_string(button);
}

bool textInputWanted(const ClientApp& app) {
    return app.input.chat.open || (menusOpen(app) && app.ui.stack->editing);
}

bool updateTextEntry(ClientApp& app, bool textInputActive) {
    const bool wanted = textInputWanted(app);
    app.input.keys.textEntry = wanted;
    // The caller passes the window's current state and switches text input when this returns true.
    return wanted != textInputActive;
}

Routed routeEvent(ClientApp& app, const platform::Event& event, const platform::WindowSize& size) {
    // Chat and both menu routers return none for Quit, so a quit request always reaches the check
    // below.
    if (app.input.chat.open)
        if (const auto routed = routeChat(app, event)) return *routed;
    if (menusOpen(app)) {
        const auto routed = menuPassesMouse(app) ? routePassingMenus(app, event) : routeMenus(app, event, size);
        if (routed) return *routed;
    }
    if (event.kind == platform::EventKind::Quit) {
        app.loop.running = false;
        return Routed::Consumed;
    }
    return routeGame(app, event);
}

void routeEvents(ClientApp& app, const std::vector<platform::Event>& events, const platform::WindowSize& size) {
    // Cleared before routing so the sums cover only this pass's motion.
    app.input.mouse = {};
    for (const platform::Event& event : events) routeEvent(app, event, size);
}

bool cheatsAllowed(const ClientApp& app) {
    // The setting is read with atoi, so "1abc" counts as on. Any multiplayer menu, connection or
    // multiplayer world refuses cheats whatever the setting says.
    bool allowed = std::atoi(getSetting(app, "tlm_cheats").c_str()) != 0;
    allowed = allowed || app.options.cheatsOnCommandLine();
    const game::World* world = app.world.world.get();
    return allowed && !app.ui.multiplayer && !app.connection.client && !(world && world->isMultiplayer());
}

std::string positionLine(const game::Vec3& origin, const ViewAngles& view) {
    std::ostringstream line;
    line << "--pos " << origin[0] << "," << origin[1] << "," << origin[2] << " --yaw " << view.yaw << " --pitch "
         << view.pitch;
    return line.str();
}

void dumpPosition(const ClientApp& app, std::ostream& out) {
    out << positionLine(app.input.cameraOrigin, app.input.view) << std::endl;
    // The replay line is printed only when a recorder exists and its write succeeds; it gives the
    // command that replays the file on this map.
    if (app.input.moves && app.input.moves->write(kMoveReplayFile))
        out << "wrote " << kMoveReplayFile << " (tlmgame " << app.options.mainDir() << " " << app.options.mapName()
            << " --replay " << kMoveReplayFile << ")" << std::endl;
}

void turnView(ClientApp& app, float turnDelta) {
    game::ClientInput& keys = app.input.keys;
    // Cleared each pass before mouse look can set them again.
    keys.mouseSide = 0;
    keys.mouseForward = 0;
    // Keyboard turning needs a world and closed menus; centring and mouse look run anyway, and
    // mouse look returns by itself when there is no world.
    if (app.world.world && !menusOpen(app)) turnByKeys(app, turnDelta);
    const float freelook = settingFloat(app, "cl_freelook", 1.0f);
    centerView(app, freelook);
    lookWithMouse(app, turnDelta, freelook);
}

bool relativeMouseWanted(const ClientApp& app) { return !menusOpen(app) || menuPassesMouse(app); }

void applyRelativeMouse(const ClientApp& app) {
    const bool wanted = relativeMouseWanted(app);
    // The platform is called only when the wanted mode differs from the current one.
    if (wanted != platform::relativeMouse()) platform::setRelativeMouse(wanted);
}

}  // namespace tlm::client
