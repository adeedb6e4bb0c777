/*
 * Reads the TLM_SHOT_* menu switches from the environment and replays them against the menus
 * through a table of callbacks, so the staging logic depends only on ShotMenuActions.
 * stageShotMenus applies settings first, then opens the listed menus, resets the cursor, runs the
 * key tokens in order, and settles the fades last. clientShotMenuActions binds each callback to
 * the ClientApp's menu stack, settings and loading-screen text by reference, so the returned
 * actions must not outlive the app.
 */
#include "client/shot/shot_menus.hpp"

#include "client/commands/automation.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/state/client_app.hpp"
#include "ui/mp_helpers.hpp"
#include "util/text_pieces.hpp"

#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

namespace tlm::client {

namespace {

// Each comma-separated piece is split at its first '=', so "a=b=c" sets "a" to "b=c"; a piece with
// no '=' is skipped.
void applySettings(const std::string& value, const ShotMenuActions& actions) {
    for (const std::string& piece : util::splitText(value, ',')) {
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        actions.setSetting(piece.substr(0, equals), piece.substr(equals + 1));
    }
}

// Multiplayer mode is switched on first when it is off. Then the stack is emptied and only
// "connect" is open. A leading "mp/" is dropped from the alias map, so "mp/x" becomes "x". The
// gametype defaults to "dm" and the map to an empty string.
void openConnect(const ShotMenuSwitches& switches, const ShotMenuActions& actions) {
    if (!actions.multiplayer()) actions.switchToMultiplayer();
    actions.closeAll();
    actions.open("connect");
    std::string map = switches.aliases.value_or("");
    if (map.starts_with("mp/")) map = map.substr(3);
    actions.loadScreen(switches.gametype.value_or("dm"), map);
}

// The menu stack's code of a key word: any word that names no other key is Enter.
int tokenKey(const std::string& token) {
    if (token == "up") return 0;
    if (token == "down") return 1;
    if (token == "esc") return 3;
    if (token == "left") return 4;
    if (token == "right") return 5;
    // An unknown or misspelt word such as "dwn" therefore presses Enter rather than being ignored.
    return 2;
}

// The order of the tests matters. A token that pressNamed accepts never reaches the prefixed
// forms, and a token matching none of them falls through to a key code. After a named press or a
// click, a pending menu-mode switch is carried out at once. The cursor is updated through the
// references, so later tokens and the caller see the last click or hover position.
void runKeyToken(const std::string& token, const ShotMenuActions& actions, float& cursorX, float& cursorY) {
    if (actions.pressNamed(token)) {
        actions.reloadPending();
    } else if (token.starts_with("open:")) {
        actions.open(token.substr(5));
    } else if (token.starts_with("click:")) {
        // The text after the six-character "click:" prefix goes to slashPair, and its pair becomes
        // the new cursor.
        std::tie(cursorX, cursorY) = slashPair(std::string_view(token).substr(6));
        actions.mouseMove(cursorX, cursorY);
        actions.click(cursorX, cursorY);
        actions.release();
        actions.reloadPending();
    } else if (token.starts_with("hover:")) {
        std::tie(cursorX, cursorY) = slashPair(std::string_view(token).substr(6));
        actions.mouseMove(cursorX, cursorY);
    } else if (token.starts_with("bindkey:")) {
        actions.captureKey(token.substr(8));
    } else {
        actions.key(tokenKey(token));
    }
}

}  // namespace

// getenv gives null for an unset variable. A set value is copied into a std::string, so an empty
// but set switch still counts as present.
std::optional<std::string> shotSwitchValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

ShotMenuSwitches readShotMenuSwitches() {
    ShotMenuSwitches switches;
    switches.set = shotSwitchValue("TLM_SHOT_SET");
    switches.menu = shotSwitchValue("TLM_SHOT_MENU");
    switches.keys = shotSwitchValue("TLM_SHOT_KEYS");
    switches.aliases = shotSwitchValue("TLM_SHOT_ALIASES");
    switches.gametype = shotSwitchValue("TLM_MP_GAMETYPE");
    return switches;
}

bool shotMenusWanted(bool menuOption, const ShotMenuSwitches& switches) {
    return menuOption || switches.menu.has_value();
}

void stageShotMenus(const ShotMenuSwitches& switches, const ShotMenuActions& actions, float& cursorX, float& cursorY) {
    if (switches.set) applySettings(*switches.set, actions);
    // Without TLM_SHOT_MENU only "main" is opened. Names open in the listed order, with "connect"
    // handled specially.
    for (const std::string& name : util::splitText(switches.menu.value_or("main"), ',')) {
        if (name == "connect")
            openConnect(switches, actions);
        else
            actions.open(name);
    }
    // The cursor is reset on every staging, so a run with no click: or hover: tokens leaves the
    // caller's cursor at (320, 240).
    cursorX = 320.0f;
    cursorY = 240.0f;
    if (switches.keys)
        for (const std::string& token : util::splitText(*switches.keys, ',')) runKeyToken(token, actions, cursorX, cursorY);
    // Fades are settled only after every key has run, so the final menu state is shown without
    // transition.
    actions.settleFades();
}

ShotMenuActions clientShotMenuActions(ClientApp& app) {
    ShotMenuActions a;
    a.setSetting = [&app](const std::string& name, const std::string& value) { setSetting(app, name, value); };
    a.multiplayer = [&app] { return app.ui.multiplayer; };
    a.switchToMultiplayer = [&app] {
        // The request is carried out immediately by reloadMenus rather than waiting for a later
        // frame.
        app.menuData.modeRequest = {true, true};
        reloadMenus(app);
    };
    a.closeAll = [&app] { app.ui.stack->closeAll(); };
    a.open = [&app](const std::string& menu) { app.ui.stack->open(menu); };
    a.loadScreen = [&app](const std::string& gametype, const std::string& map) {
        app.level.mpLoadScreen = ui::mpLoadScreenText(app.files.vfs, gametype, map);
    };
    a.pressNamed = [&app](const std::string& token) { return pressNamedMenuKey(app, token); };
    a.reloadPending = [&app] { reloadMenus(app); };
    a.mouseMove = [&app](float x, float y) { app.ui.stack->mouseMove(x, y); };
    a.click = [&app](float x, float y) { app.ui.stack->click(x, y); };
    a.release = [&app] { app.ui.stack->release(); };
    a.captureKey = [&app](const std::string& key) { app.ui.stack->captureKey(key); };
    // The int from tokenKey is cast straight to MenuStack::Key, so the codes 0 to 5 must match
    // that enum's values.
    a.key = [&app](int key) { app.ui.stack->key(static_cast<ui::MenuStack::Key>(key)); };
    a.settleFades = [&app] { app.ui.stack->settleFades(); };
    return a;
}

}  // namespace tlm::client
