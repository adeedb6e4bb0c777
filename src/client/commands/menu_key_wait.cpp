/*
 * Checks the "until:" steps of a menu-key script. menuKeyWaitDone is meant to be called again each
 * pass for the same token. Its first call marks upkeep as waiting and sets a wall-clock deadline,
 * each call asks stateHolds whether the named state is reached, and success clears waiting so the
 * next step starts fresh. An unknown state kind or a passed deadline goes to failMenuKeyWait. That
 * function clears the script and stops the main loop, so the run ends as failed.
 */
#include "client/commands/menu_key_wait.hpp"

#include "client/state/client_app.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tlm::client {

namespace {

constexpr std::string_view kPrefix = "until:";

// Compares whole ", "-separated pieces, never substrings: "a, bc" holds "bc" but not "b".
bool drawnHolds(const std::string& line, std::string_view piece) {
    for (size_t at = 0; at <= line.size();) {
        const size_t comma = std::min(line.find(", ", at), line.size());
        if (std::string_view(line).substr(at, comma - at) == piece) return true;
        at = comma + 2;
    }
    return false;
}

// Whether the state holds; none when the step names no state.
std::optional<bool> stateHolds(const ClientApp& app, MenuUpkeep& upkeep, std::string_view kind, std::string_view value) {
    if (kind == "time") {
        const game::World* world = app.world.world.get();
        // Without a world the step keeps waiting, and its guard keeps running.
        if (!world) return false;
        const int64_t now = world->levelTime;
        // Without '+' the value is an absolute level time, so "500" holds once levelTime reaches
        // 500.
        if (value.empty() || value[0] != '+') return now >= util::textToInt(value);
        // waitFrom is -1 at the step's start. If the level time drops below it, a new level began,
        // so counting restarts from the new level's time.
        if (upkeep.waitFrom < 0 || now < upkeep.waitFrom) upkeep.waitFrom = now;  // a new level starts again
        return now - upkeep.waitFrom >= util::textToInt(value.substr(1));
    }
    if (kind == "menu") {
        const ui::MenuStack* stack = app.ui.stack.get();
        if (!stack) return false;
        return std::any_of(stack->stack.begin(), stack->stack.end(),
                           [&](const ui::Menu* menu) { return util::equalsIgnoreAsciiCase(menu->name, value); });
    }
    if (kind == "drawn") return drawnHolds(app.frame.hudDrawnLine, value);
    if (kind == "servers") return static_cast<int64_t>(app.menuData.browser.rows.size()) >= util::textToInt(value);
    // Any other kind is no state at all, which the caller reports as a failure.
    return std::nullopt;
}

}  // namespace

bool isMenuKeyWait(const std::string& token) { return token.rfind(kPrefix, 0) == 0; }

bool menuKeyWaitDone(ClientApp& app, const std::string& token) {
    MenuUpkeep& upkeep = app.upkeep;
    const uint64_t now = util::ticksNs();
    if (!upkeep.waiting) {
        upkeep.waiting = true;
        upkeep.waitFrom = -1;
        upkeep.waitDeadlineNs = now + kMenuKeyWaitGuardNs;
    }
    const std::string_view rest = std::string_view(token).substr(kPrefix.size());
    // With no second colon, the kind is the whole rest and the value is empty. For example,
    // "until:menu:main" gives kind "menu" and value "main".
    const size_t colon = std::min(rest.find(':'), rest.size());
    const std::optional<bool> holds =
        stateHolds(app, upkeep, rest.substr(0, colon), rest.substr(std::min(colon + 1, rest.size())));
    if (!holds) {
        failMenuKeyWait(app, "no such state");
        return false;
    }
    if (*holds) {
        upkeep.waiting = false;
        return true;
    }
    // Once the 90 s guard has passed without the state holding, the run fails.
    if (now > upkeep.waitDeadlineNs)
        failMenuKeyWait(app, "not reached in " + std::to_string(kMenuKeyWaitGuardNs / 1000000000) + " s");
    return false;
}

void failMenuKeyWait(ClientApp& app, const std::string& why) {
    const std::string& script = app.upkeep.menuKeyScript;
    // Prints the script's first comma-separated token, which is the step it stopped at.
    std::fprintf(stderr, "error: menu key %s: %s\n", script.substr(0, script.find(',')).c_str(), why.c_str());
    std::fflush(stderr);
    app.upkeep.waitFailed = true;
    app.upkeep.waiting = false;
    app.upkeep.menuKeyScript.clear();
    app.loop.running = false;
}

}  // namespace tlm::client
