/*
 * Drives a multiplayer match through the script machine: mpStart sizes the client table, runs the
 * gametype, map and start-gametype scripts and then one world frame, and the slot functions move a
 * client through connect, begin, menu answers and disconnect. Each slot step reaches the scripts
 * by starting a callback from the callback setup script or by notifying the player object, then
 * drains the ready threads so the scripts have run before the call returns. A slot's record in the
 * client table holds its state (0 free, 1 connected, 2 begun), its player entity, name, open menu
 * and client settings. mpFrame runs the per-frame multiplayer systems in a fixed order.
 */
#include "game/mp/match.hpp"

#include "fs/vfs.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/weapon_classes.hpp"
#include "game/combat/damage_feedback.hpp"
#include "game/killcam/mp_hud.hpp"
#include "game/mp/body_anim.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/client_triggers.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

// The default fills an empty "sv_maxclients"; the maximum caps any value.
constexpr int32_t kDefaultSlots = 20;
constexpr int32_t kMaxSlots = 64;

// The slot's record when it has a player entity.
MpClient* playerSlot(World& world, int32_t slot) {
    MpClient* client = mpClient(world, slot);
    return client && client->player ? client : nullptr;
}

// The lower-cased words of a class list, split at commas and blanks.
std::vector<std::string> weaponClassWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The appended comma flushes the last word, and runs of separators add no empty words: "MP40,
    // ,Thompson" gives mp40 and thompson.
    for (const char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(util::asciiLower(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

void startCallback(World& world, const char* function, const script::Value& self) {
    world.vm.start(kCallbackScript, function, {}, self);
}

}  // namespace

int32_t mpSlotCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && util::isAsciiDigit(text[i]); ++i) {
        // Digits accumulate in 64 bits and saturate at the 32-bit maximum, so a long digit string
        // cannot overflow.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    }
    if (negative) value = -value;
    // Zero, negative or non-numeric text gives 1 and anything above 64 gives 64: "-5" gives 1, "
    // 100" gives 64, "12abc" gives 12.
    return static_cast<int32_t>(std::clamp<int64_t>(value, 1, kMaxSlots));
}

void mpStart(World& world, const std::string& gametype) {
    MpState* mp = world.mpState.get();
    if (!mp) throw std::runtime_error("mpStart: not a multiplayer world");
    checkPlainName(gametype, "gametype");
    mp->gametype = util::asciiLower(gametype);
    // A dedicated server has no local client, marked -1; otherwise the local player owns slot 0.
    mp->localClient = mp->dedicated ? -1 : 0;

    // A nonzero restartCount logs the start as a map_restart rather than as a new level.
    if (mp->restartCount != 0) {
        log::Event("life") << "map_restart " << mp->restartCount << ", " << world.mapName << " " << mp->gametype;
    } else {
        log::Event("life") << "level " << world.mapName << " " << mp->gametype;
    }

    std::string& maxClients = world.cvars["sv_maxclients"];
    if (maxClients.empty()) maxClients = std::to_string(kDefaultSlots);
    const int32_t slots = mpSlotCount(maxClients);
    // The setting is rewritten with the clamped count, so later readers see the size the table was
    // built with.
    maxClients = std::to_string(slots);
    // Every slot becomes a free record, dropping any earlier clients of this state.
    mp->clients.assign(static_cast<size_t>(slots), MpClient{});

    world.cvars.insert_or_assign("g_gametype", mp->gametype);
    // g_antilag defaults to "1" only when it is unset or empty.
    if (world.cvars["g_antilag"].empty()) world.cvars["g_antilag"] = "1";
    if (const auto it = world.cvars.find("tlm_weaponclasses"); it != world.cvars.end() && !it->second.empty()) {
        mpSetAllowedWeaponClasses(world, weaponClassWords(it->second));
    }

    world.prepareStart();
    // The existing player entity becomes a dead spectator without a classname; a dedicated server
    // frees it, so world.player is null from here on.
    if (world.player) {
        script::Object& o = *world.player->object;
        o.set("health", int32_t{0});
        o.set("sessionstate", "spectator");
        o.set("classname", "");
        if (mp->dedicated) {
            world.freeEntity(*world.player);
            world.player = nullptr;
        }
    }
    // The level time moves 50 forward before any script starts, and the frame start time follows
    // it.
    world.levelTime += 50;
    world.frameState.frameStartTime = world.levelTime;

    const std::string script = "maps/mp/gametypes/" + mp->gametype + ".gsc";
    // The gametype script is required and the map's own script optional; the start-gametype
    // callback is started last, and all three run on the level object.
    if (!world.vfs.exists(script)) throw std::runtime_error("gametype script not found: " + script);
    const script::Value level(world.vm.level);
    world.vm.start(script, "main", {}, level);
    const std::string levelScript = "maps/mp/" + world.mapName + ".gsc";
    if (world.vfs.exists(levelScript)) world.vm.start(levelScript, "main", {}, level);
    startCallback(world, "CodeCallback_StartGameType", level);

    // Ready threads run first, then one world frame while MpOwnFrames is held, and weaponBindings
    // is bumped only after that frame finishes.
    world.vm.drainReady();
    const MpOwnFrames own(*mp);
    world.frame(false);
    ++mp->weaponBindings;
}

int32_t mpConnect(World& world, const std::string& name) {
    if (!world.mpState) return -1;
    const std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        // The lowest free slot is taken; a new client has no "pers", so mpConnectSlot gives it an
        // empty array.
        if (clients[slot].state == 0) return mpConnectSlot(world, static_cast<int32_t>(slot), name, script::Value());
    }
    return -1;
}

int32_t mpConnectSlot(World& world, int32_t slot, const std::string& name, const script::Value& pers) {
    MpState& mp = *world.mpState;
    MpClient& client = mp.clients[static_cast<size_t>(slot)];
    // The record is reset first, so nothing of an earlier occupant of the slot carries over.
    client = MpClient{};
    // The local client's slot reuses the world's player entity when there is one; every other slot
    // spawns a new player entity.
    Entity* e = slot == mp.localClient && world.player ? world.player : world.spawnEntity("player");
    e->isPlayer = true;
    client.player = e;
    client.state = 1;
    client.name = mpCleanName(name);

    script::Object& o = *e->object;
    o.set("classname", "player");
    // A given "pers" array is installed as it is; otherwise an array already on the object is
    // kept, and only a missing or non-array value is replaced by an empty array.
    if (pers.is<script::ArrayPtr>()) {
        o.set("pers", pers);
    } else if (!o.get("pers").is<script::ArrayPtr>()) {
        o.set("pers", std::make_shared<script::Array>());
    }
    o.set("health", int32_t{0});
    o.set("name", client.name);
    o.set("sessionstate", "spectator");
    o.set("sessionteam", "spectator");
    o.set("spectatorclient", int32_t{-1});
    o.set("score", int32_t{0});
    o.set("deaths", int32_t{0});
    o.set("statusicon", "");
    o.set("archivetime", 0.0f);
    o.set("psoffsettime", int32_t{0});
    // Records the slot on the player object.
    keys::kClient.set(o, slot);

    // The connect callback starts only after every default field is set, and it runs until it
    // waits before the slot is returned.
    startCallback(world, "CodeCallback_PlayerConnect", script::Value(e->object));
    world.vm.drainReady();
    return slot;
}

void mpBegin(World& world, int32_t slot) {
    MpClient* client = playerSlot(world, slot);
    if (!client) return;
    // State 2 is set before the notify, so scripts woken by "begin" already see the client as
    // begun.
    client->state = 2;
    world.vm.notify(client->player->object, "begin", {});
    world.vm.drainReady();
}

void mpMenuResponse(World& world, int32_t slot, const std::string& menu, const std::string& response) {
    MpClient* client = playerSlot(world, slot);
    if (!client) return;
    world.vm.notify(client->player->object, "menuresponse", {script::Value(menu), script::Value(response)});
    world.vm.drainReady();
}

void mpOpenScriptMenu(World& world, const std::string& menu, const std::string& response) {
    if (!world.mpState || menu.empty() || response.empty()) return;
    std::string sent;
    // The last precached menu matching without regard to case supplies the spelling that is sent;
    // with no match an empty menu name goes out.
    for (const std::string& name : world.ui.precachedMenus) {
        if (util::equalsIgnoreAsciiCase(name, menu)) sent = name;
    }
    mpMenuResponse(world, world.mpState->localClient, sent, response);
}

void mpAutoJoin(World& world, int32_t slot, const std::string& weapon, const std::string& team) {
    if (!playerSlot(world, slot)) return;
    // The guard is held across both frames this function runs.
    const MpOwnFrames own(*world.mpState);
    const script::Value teamMenu = world.vm.game->get("menu_team");
    mpMenuResponse(world, slot, teamMenu.toString(), team.empty() ? "autoassign" : team);
    // A frame runs between the two answers so the scripts can react to the team choice; the weapon
    // menu's name is then read from the client's record.
    world.frame(true);

    // The slot is looked up again because that frame may have left it without a player.
    MpClient* client = playerSlot(world, slot);
    if (!client) return;
    const std::string menu = client->menu;
    std::string chosen = weapon;
    if (chosen.empty()) {
        chosen = menu == "weapon_german" ? "mp40_mp" : menu == "weapon_russian" ? "ppsh_mp" : "thompson_mp";
    }
    const std::vector<std::string> allowed = mpAllowedWeapons(world, menu);
    // A weapon outside a non-empty allowed list is replaced by the list's first entry; an empty
    // list accepts any weapon, including the menu-based default above.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), chosen) == allowed.end()) chosen = allowed.front();
    mpMenuResponse(world, slot, menu, chosen);
    world.frame(true);
}

void mpDisconnect(World& world, int32_t slot) {
    MpClient* client = playerSlot(world, slot);
    if (!client || client->state == 0) return;
    Entity* e = client->player;
    // The scripts first receive an empty-menu "disconnect" response, before followers, HUD
    // elements and the disconnect callback are dealt with.
    world.vm.notify(e->object, "menuresponse", {script::Value(""), script::Value("disconnect")});
    world.vm.drainReady();

    mpStopFollowersOf(world, slot);
    mpFreeClientHud(world, slot);

    startCallback(world, "CodeCallback_PlayerDisconnect", script::Value(e->object));
    world.vm.drainReady();

    // Commands still queued for this slot are retargeted to -1 rather than removed, so the queue
    // keeps its order.
    for (auto& [target, text] : world.mpState->clientCommands) {
        if (target == slot) target = -1;
    }
    mpClientTurretRelease(world, slot);

    // The local player's entity survives: its script object is freed and replaced by a new one
    // carrying only the old origin and angles, zero health and an empty classname, and its weapon
    // inventory is dropped. Any other player's entity is freed.
    if (e == world.player) {
        const script::ObjectPtr old = e->object;
        world.objectEntities.erase(old.get());
        world.vm.freeObject(old);
        world.weapons.inventories.erase(e->number);
        e->object = world.vm.newObject("player");
        world.objectEntities.insert_or_assign(e->object.get(), e);
        e->object->set("origin", old->get("origin"));
        e->object->set("angles", old->get("angles"));
        e->object->set("health", int32_t{0});
        e->object->set("classname", "");
    } else {
        world.freeEntity(*e);
    }
    // The record is reset last so the steps above still find the slot's entity.
    world.mpState->clients[static_cast<size_t>(slot)] = MpClient{};
}

void mpFreeClientHud(World& world, int32_t slot) {
    if (!mpClient(world, slot)) return;
    std::vector<script::ObjectPtr>& elems = world.ui.hudElements;
    std::vector<script::ObjectPtr> kept;
    kept.reserve(elems.size());
    // Elements owned by the slot are freed; the others move into kept in their original order.
    for (script::ObjectPtr& elem : elems) {
        const std::optional<float> owner = keys::kOwner.get(*elem);
        // The owner key is read as a float and compared with the slot converted to float.
        if (owner && *owner == static_cast<float>(slot)) world.vm.freeObject(elem);
        else kept.push_back(std::move(elem));
    }
    elems = std::move(kept);
}

std::optional<std::string> mpLocalCvar(const World& world, const std::string& name) {
    const MpClient* client = world.mpState ? mpClient(world, world.mpState->localClient) : nullptr;
    if (!client) return std::nullopt;
    // Names are looked up lower-cased, matching the lower-cased keys that setclientcvar stores.
    auto it = client->clientCvars.find(util::asciiLower(name));
    if (it == client->clientCvars.end()) return std::nullopt;
    return it->second;
}

void mpFrame(World& world) {
    mpSpectateFrame(world);
    mpClientTriggers(world);
    mpClientDamageFeedback(world);
    mpBotsFrame(world);
    mpHudFrame(world);
    mpPlayersFrame(world);
}

}  // namespace tlm::game
