/*
 * Registers the multiplayer built-ins of the script machine: client settings, menus, print and log
 * lines, the level end, HUD elements tied to a client or a team, and then each further multiplayer
 * group's own registration. The client built-ins resolve self to a slot with mpSelfClient, update
 * that slot's record and queue a text command for it in the multiplayer state's clientCommands;
 * for the local client, menu changes also go to the world outbox. The HUD element built-ins build
 * on newhudelem as it stands when they are registered, and printLine is handed the built-in
 * registered earlier under its name.
 */
#include "game/mp/mp_builtins.hpp"

#include "game/bots/bot_goals.hpp"
#include "game/bots/bots.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/mp_hud.hpp"
#include "game/mp/builtin_wraps.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/corpses.hpp"
#include "game/mp/gametype.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_field_hook.hpp"
#include "game/mp/remote_player.hpp"
#include "game/mp/script_damage.hpp"
#include "game/mp/spectate.hpp"
#include "game/mp/weapon_drop.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/messages.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::Builtin;
using script::CallContext;
using script::Value;

// Separates the parts of a client setting whose first part is a localized string.
constexpr char kLocalizedSeparator = '\x15';

// A localized string's reference text, else the value's text form.
std::string referenceText(const Value& v) {
    return v.is<script::LocalizedString>() ? v.get<script::LocalizedString>().key : v.toString();
}

// Without double quotes and line breaks, which would end a quoted command value early or
// start another command on the client.
std::string commandSafe(std::string text) {
    // For example 'a "b"' followed by a line feed becomes 'a b'.
    std::erase_if(text, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
    return text;
}

void queueCommand(World& world, int32_t slot, std::string text) {
    // Commands keep their queue order; a target of -1 marks one whose client has since left.
    world.mpState->clientCommands.emplace_back(slot, std::move(text));
}

Value getGuid(World& world, CallContext& c) {
    // The slot lookup is made only for its effect on self; the result is always 0.
    mpSelfClient(world, c.self);
    return Value(int32_t{0});
}

Value makeCvarServerInfo(World& world, CallContext& c) {
    if (c.argc == 0) return {};
    const std::string name = c.arg(0).toString();
    auto it = world.cvars.find(name);
    // The default from the second argument is written only when the setting is missing or empty; a
    // localized default stores its reference text.
    if ((it == world.cvars.end() || it->second.empty()) && c.argc > 1)
        world.cvars.insert_or_assign(name, referenceText(c.arg(1)));
    std::vector<std::string>& listed = world.mpState->serverInfoCvars;
    // Each name is listed once, in the order of first registration.
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
    return {};
}

Value setClientCvar(World& world, CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    const std::string name = commandSafe(c.arg(0).toString());
    std::string value;
    if (c.argc >= 2) {
        value = referenceText(c.arg(1));
        const char separator = c.arg(1).is<script::LocalizedString>() ? kLocalizedSeparator : ' ';
        // Extra arguments are appended, each after a space, or after the localized separator when
        // the first value is a localized string.
        for (uint64_t i = 2; i < c.argc; ++i) value += separator + messageArgText(c.arg(i));
        value = commandSafe(std::move(value));
    }
    // The stored key is lower-cased, while the queued command keeps the name's own spelling.
    mpClient(world, slot)->clientCvars.insert_or_assign(util::asciiLower(name), value);
    // Name and value have lost their quotes and line breaks, so the quoted value cannot end early.
    queueCommand(world, slot, "v " + name + " \"" + value + "\"");
    return {};
}

Value openMenuFor(World& world, CallContext& c, bool mouse) {
    const int32_t slot = mpSelfClient(world, c.self);
    const std::string name = c.arg(0).toString();
    const std::vector<std::string>& menus = world.ui.precachedMenus;
    const std::string lower = util::asciiLower(name);
    const auto found = std::find_if(menus.begin(), menus.end(),
                                    [&](const std::string& menu) { return util::asciiLower(menu) == lower; });
    // Menu names match without regard to case; an unprecached menu throws before any state
    // changes.
    if (found == menus.end()) throw std::runtime_error("openmenu: menu " + name + " was not precached");
    mpClient(world, slot)->menu = name;
    // The command carries the menu's index in the precached list, plus " 1" for the no-mouse form:
    // the third precached menu opened without the mouse sends "t 2 1".
    const std::string index = std::to_string(found - menus.begin()) + (mouse ? "" : " 1");
    queueCommand(world, slot, "t " + index);
    // Only the local client's menu also reaches the local interface.
    if (slot == world.mpState->localClient) world.outbox.clientCommands.push_back({"popupopen", index});
    return {};
}

Value openMenu(World& world, CallContext& c) { return openMenuFor(world, c, true); }

Value openMenuNoMouse(World& world, CallContext& c) { return openMenuFor(world, c, false); }

Value closeMenu(World& world, CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    mpClient(world, slot)->menu.clear();
    queueCommand(world, slot, "u");
    if (slot == world.mpState->localClient) world.outbox.clientCommands.push_back({"popupclose", ""});
    return {};
}

Value closeInGameMenu(World& world, CallContext& c) {
    queueCommand(world, mpSelfClient(world, c.self), "K");
    return {};
}

// iprintln and iprintlnbold: a line for the networked game, and the local screen's message
// unless the line is for one remote client only.
Value printLine(World& world, CallContext& c, const Builtin& earlier, const char* name) {
    // Without self the line is for everyone and is recorded with target -1.
    const int32_t target = c.self.isUndefined() ? -1 : mpSelfClient(world, c.self);
    std::string warning;
    const std::string text = world.gameMessageText(c, &warning);
    world.mpState->printLines.push_back(std::string(name) + "[" + std::to_string(target) + "] " + text);
    // A line for one remote client is only recorded: the earlier built-in is not called, and any
    // warning from building the text goes to standard error instead of the screen.
    if (target >= 0 && target != world.mpState->localClient) {
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
        return {};
    }
    return earlier(c);
}

Value logPrint(World& world, CallContext& c) {
    mpAppendLogLine(*world.mpState, c.arg(0).toString());
    return {};
}

Value isSplitScreen(World&, CallContext&) { return Value(int32_t{0}); }

Value exitLevel(World& world, CallContext&) {
    MpState& mp = *world.mpState;
    // Only the first exitlevel is logged, and a pending map_restart request of 1 is kept; the
    // level is marked ended either way.
    if (!mp.levelEnded) log::event("life", "exitlevel (the level ends)");
    if (mp.levelEndRequest == 0) mp.levelEndRequest = 2;
    mp.levelEnded = true;
    return {};
}

Value setSpawnWeapon(World& world, CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    // The spawn weapon is stored lower-cased on the object of the client's entity.
    keys::kWeapon.set(*mpClientEntity(world, slot)->object, util::asciiLower(c.arg(0).toString()));
    return {};
}

// newclienthudelem and newteamhudelem make their element with the newhudelem registered
// before them.
void registerHudElemBuiltins(World& world) {
    // newhudelem is captured as it stands when this runs, so it has to be registered before this
    // function is called.
    const Builtin newHudElem = world.vm.builtin("newhudelem");
    world.vm.registerBuiltin("newclienthudelem", [&world, newHudElem](CallContext& c) {
        const int32_t slot = mpClientOf(world, world.entityOf(c.arg(0)));
        // The owner comes from the first argument, which must be a client; mpFreeClientHud matches
        // this owner key when the client leaves.
        if (slot < 0) throw std::runtime_error("newClientHudElem: the argument is not a client");
        Value elem = newHudElem(c);
        elem.asObject()->set(keys::kOwner.name, Value(slot));
        return elem;
    });
    world.vm.registerBuiltin("newteamhudelem", [newHudElem](CallContext& c) {
        Value elem = newHudElem(c);
        keys::kTeam.set(*elem.asObject(), c.arg(0).toString());
        return elem;
    });
}

constexpr BuiltinRow kClientRows[] = {
    {"finishplayerdamage", finishPlayerDamage},
    {"suicide", suicide},
    {"getguid", getGuid},
    {"makecvarserverinfo", makeCvarServerInfo},
    {"setclientcvar", setClientCvar},
    {"openmenu", openMenu},
    {"openmenunomouse", openMenuNoMouse},
    {"closemenu", closeMenu},
    {"closeingamemenu", closeInGameMenu},
};

constexpr WrapRow kPrintRows[] = {
    {"iprintln", printLine},
    {"iprintlnbold", printLine},
};

constexpr BuiltinRow kLevelRows[] = {
    {"logprint", logPrint},
    {"issplitscreen", isSplitScreen},
    {"exitlevel", exitLevel},
    {"setspawnweapon", setSpawnWeapon},
    {"cloneplayer", clonePlayer},
};

}  // namespace

void registerMpBuiltins(World& world) {
    // The field write hook replaces whatever hook the script machine held before.
    world.vm.fieldWriteHook = makePlayerFieldHook(world);
    registerMpSpawn(world);
    registerRows(world, kClientRows);
    registerWraps(world, kPrintRows);
    registerHudElemBuiltins(world);
    registerRows(world, kLevelRows);
    registerMpButtonBuiltins(world);
    registerMpDropBuiltins(world);
    registerRemotePlayerBuiltins(world);
    registerMpGametypeBuiltins(world);
    registerBotGoalBuiltins(world);
    registerBotBuiltins(world);
    registerMpHudBuiltins(world);
    registerChatBuiltins(world);
    registerSpectateBuiltins(world);
    registerKillcamBuiltins(world);
}

}  // namespace tlm::game
