/*
 * Menu built-ins, and the path of a menu response back to script. precachemenu records names in
 * world.ui.precachedMenus up to kMaxMenus and ignores a name that differs only in case. openmenu
 * and openmenunomouse turn a name into its index in that list and queue a popupopen client
 * command, so a menu must be precached before it is opened or the open throws. closemenu queues
 * popupclose, and freezecontrols sets a flag. menuResponse maps an incoming index back to its name
 * and notifies the player object with "menuresponse".
 */
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The index of the last declared menu of that name, letter case aside.
size_t menuIndex(const World& world, const std::string& name) {
    const std::string lower = script::lower(name);
    // The loop counts down from the size, so an empty list simply falls through to the error.
    for (size_t i = world.ui.precachedMenus.size(); i-- > 0;) {
        if (script::lower(world.ui.precachedMenus[i]) == lower) return i;
    }
    throw std::runtime_error("Menu '" + name + "' was not precached");
}

Value popupOpen(World& world, const CallContext& c, bool noMouse) {
    world.requirePlayer(c.self);
    const size_t index = menuIndex(world, c.arg(0).toString());
    // The command's argument is the index, followed by " 1" for the no-mouse form. For example,
    // index 3 gives "3 1" without the mouse and "3" with it.
    world.outbox.clientCommands.push_back({"popupopen", std::to_string(index) + (noMouse ? " 1" : "")});
    return {};
}

Value precacheMenu(World& world, CallContext& c) {
    std::string name = c.arg(0).toString();
    const std::string lower = script::lower(name);
    for (const std::string& menu : world.ui.precachedMenus) {
        // A repeat, in any letter case, returns quietly and keeps the first spelling. The
        // duplicate check runs before the limit, so re-precaching a known menu at the limit does
        // not throw.
        if (script::lower(menu) == lower) return {};
    }
    if (world.ui.precachedMenus.size() >= kMaxMenus)
        throw std::runtime_error("Too many menus precached. Max allowed menus is 32");
    world.ui.precachedMenus.push_back(std::move(name));
    return {};
}

Value openMenu(World& world, CallContext& c) { return popupOpen(world, c, false); }

Value openMenuNoMouse(World& world, CallContext& c) { return popupOpen(world, c, true); }

Value closeMenu(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    world.outbox.clientCommands.push_back({"popupclose", ""});
    return {};
}

Value freezeControls(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    world.ui.controlsFrozen = c.arg(0).truthy();
    return {};
}

constexpr BuiltinRow kMenuRows[] = {
    {"precachemenu", precacheMenu},
    {"openmenu", openMenu},
    {"openmenunomouse", openMenuNoMouse},
    {"closemenu", closeMenu},
    {"freezecontrols", freezeControls},
};

}  // namespace

void World::registerMenuBuiltins() { registerRows(*this, kMenuRows); }

void World::menuResponse(int32_t menu, const std::string& response) {
    // With no player, the response is dropped.
    if (!player) return;
    std::string name;
    // A negative or out-of-range index still notifies the script, but with an empty name.
    if (menu >= 0 && static_cast<size_t>(menu) < ui.precachedMenus.size()) name = ui.precachedMenus[static_cast<size_t>(menu)];
    vm.notify(player->object, "menuresponse", {Value(std::move(name)), Value(response)});
}

}  // namespace tlm::game
