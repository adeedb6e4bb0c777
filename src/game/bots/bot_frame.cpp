/*
 * Runs one frame for a bot. mpBotFrame first settles the client and session. A client in state 1
 * is begun. A dead player, or a spectator with a team and a weapon, presses use to respawn.
 * Intermission only waits, and any other session answers menus. A playing bot builds a BotFrame; a
 * new spawn or a teleport first resets its per-life state. Perception, the path phase, the combat
 * choices, the grenade decisions and the weapon step then fill the frame in that order, with a
 * kick check after each later phase. The move phase ends the frame with the chosen move, stance
 * and sights.
 */
#include "game/bots/bot_frame.hpp"

#include "game/bots/bot_aim.hpp"
#include "game/bots/bot_combat.hpp"
#include "game/bots/bot_frame_context.hpp"
#include "game/bots/bot_goals.hpp"
#include "game/bots/bot_move.hpp"
#include "game/bots/bot_paths.hpp"
#include "game/bots/bot_perception.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <optional>
#include <string>

namespace tlm::game {

namespace {

// Menus start 100 ms after beginning and are answered at most every 250 ms.
constexpr int64_t kBeginMenuDelayMs = 100;
constexpr int64_t kMenuTurnMs = 250;
// Use is pressed from 2500 ms after death.
constexpr int64_t kRespawnWaitMs = 2500;
constexpr uint32_t kRespawnButton = 8;  // use
// A gap of more than 64 between the entity and the bot's movement origin counts as a new life.
constexpr float kTeleportDistance = 64.0f;
constexpr int64_t kFirstGrenadeMs = 3000;

MpBot* botOfClient(World& world, int32_t client) {
    if (!world.botSystem) return nullptr;
    for (MpBot& bot : world.botSystem->bots) {
        if (bot.client == client) return &bot;
    }
    return nullptr;
}

// out is set whenever the player exists, even when the weapon is not owned. Ownership is tested on
// the lowercased name.
bool frameOwns(World& world, int32_t client, std::string_view weapon, Inventory*& out) {
    Entity* player = mpClientEntity(world, client);
    if (!player) return false;
    out = &world.inventory(*player);
    return out->owned.count(util::asciiLower(weapon)) != 0;
}

// The weapon state machine reaches the world through these; they find the bot and its
// inventory by the client slot, so copies of the record stay sound.
void installWeaponHooks(World& world, MpBot& bot) {
    const int32_t client = bot.client;
    PlayerWeapon& w = bot.playerWeapon;
    // The hooks capture the world by reference and the slot by value, never the bot, so each call
    // looks the bot up again. The world must outlive the bot's PlayerWeapon.
    w.definitionOf = [&world](std::string_view name) { return weapon(world, name); };
    w.offhandFor = [&world, client](std::string_view) -> std::string {
        const MpBot* owner = botOfClient(world, client);
        // The offhand is the pending throw weapon, or empty when no throw is pending; the
        // requested name is ignored.
        return owner && owner->throwPending ? owner->throwWeapon : std::string();
    };
    w.ammoOf = [&world, client](std::string_view name) -> std::optional<PlayerWeapon::Ammo> {
        Inventory* inventory = nullptr;
        // Ammo is only read or written for weapons the player owns.
        if (!frameOwns(world, client, name, inventory)) return std::nullopt;
        return PlayerWeapon::Ammo{botClipOf(world, *inventory, name), botStockOf(world, *inventory, name)};
    };
    w.storeAmmo = [&world, client](std::string_view name, int32_t clip, int32_t stock) {
        Inventory* inventory = nullptr;
        if (!frameOwns(world, client, name, inventory)) return;
        botClipOf(world, *inventory, name) = clip;
        botStockOf(world, *inventory, name) = stock;
    };
    bot.hooksInstalled = true;
}

// Scripts run by the frame (damage callbacks, triggers) may kick the bot or free its slot.
bool kickedInFrame(const World& world, const MpBot& bot) {
    // A negative slot, a missing client, or a client in state 0 counts as kicked.
    const MpClient* client = bot.client < 0 ? nullptr : mpClient(world, bot.client);
    return !client || client->state == 0;
}

void waitForRespawn(World& world, MpBot& bot, int64_t now) {
    bot.lifeInit = false;
    bot.useHeld = false;
    bot.stallStart = -1;
    bot.enemy = -1;
    bot.path.clear();
    bot.pathIndex = 0;
    // The first dead frame records the time. From 2500 ms on, use is pressed when now / 50 is a
    // multiple of 10: at 3000 (60) it is pressed, at 3050 (61) it is not. releaseButtons has the
    // next frame clear the press.
    if (bot.deadSince < 0) {
        bot.deadSince = now;
    } else if (now - bot.deadSince >= kRespawnWaitMs && (now / 50) % 10 == 0) {
        bot.releaseButtons = true;
        mpSetButtons(world, bot.client, kRespawnButton);
    }
}

void answerMenus(World& world, MpBot& bot, const MpClient& client, bool hasTeam, int64_t now) {
    if (now < bot.menuTime) return;
    bot.menuTime = now + kMenuTurnMs;
    const int32_t slot = bot.client;
    const std::string menu = client.menu;
    // A weapon menu gets the bot's pick and sets step 2. With a team and a nonzero step, the step
    // only returns to 0. Otherwise autoassign is sent to the team menu and the step becomes 1.
    if (menu.starts_with("weapon")) {
        bot.menuStep = 2;
        const std::string pick = mpBotPickWeapon(world, bot, menu);
        mpMenuResponse(world, slot, menu, pick);
    } else if (hasTeam && bot.menuStep != 0) {
        bot.menuStep = 0;
    } else {
        bot.menuStep = 1;
        mpMenuResponse(world, slot, world.vm.game->get("menu_team").toString(), "autoassign");
    }
}

void setUpLife(MpBot& bot, const MpClient& client, const Entity& player, const Vec3& origin, int64_t now) {
    // lifeId keeps the spawn count so that the next spawn starts a new life.
    bot.lifeId = client.spawnCount;
    bot.ps = PlayerState{};
    bot.ps.origin = origin;
    bot.ps.commandTime = now;
    const script::Value angles = player.object->get("angles");
    // The yaw comes from angles[1] when angles is a vector, otherwise 0.
    bot.yaw = angles.is<Vec3>() ? angles.asVector()[1] : 0.0f;
    bot.pitch = 0.0f;
    bot.lifeInit = true;
    bot.path.clear();
    bot.pathIndex = 0;
    bot.stallStart = -1;
    bot.enemy = -1;
    bot.progressOrigin = bot.watchOrigin = origin;
    bot.progressTime = bot.watchTime = bot.noProgressSince = now;
    bot.stuck = 0;
    bot.unreachable = 0;
    bot.aimValid = false;
    bot.smokeUsed = false;
    bot.sidearmTime = -1;
    bot.grenadeReady = now + kFirstGrenadeMs;
    // A fresh PlayerWeapon has no hooks, so hooksInstalled is cleared and mpBotFrame installs them
    // again.
    bot.playerWeapon = PlayerWeapon{};
    bot.hooksInstalled = false;
    bot.prevFire = false;
    bot.prevReload = false;
    bot.prevWeaponState = 0;
    bot.throwPending = false;
    bot.throwSmoke = false;
    bot.throwWeapon.clear();
    bot.throwVelocity = {};
    bot.burstCount = 0;
}

}  // namespace

// operator[] inserts a zero entry for a new clip name, so the reference always exists. Entries are
// keyed by clipName, so weapons that share a clip share its count.
int32_t& botClipOf(World& world, Inventory& inventory, std::string_view weapon) {
    return inventory.clip[weaponField(world, weapon, "clipName")];
}

int32_t& botStockOf(World& world, Inventory& inventory, std::string_view weapon) {
    return inventory.stock[weaponField(world, weapon, "ammoName")];
}

void mpBotFrame(World& world, MpBot& bot) {
    Entity* player = mpClientEntity(world, bot.client);
    MpClient* client = mpClient(world, bot.client);
    if (!player || !client) return;
    const int64_t now = world.levelTime;
    // A use press from the previous frame is released first.
    if (bot.releaseButtons) {
        mpSetButtons(world, bot.client, 0);
        bot.releaseButtons = false;
    }
    if (client->state == 1) {
        bot.menuTime = now + kBeginMenuDelayMs;
        mpBegin(world, bot.client);
        return;
    }

    // Session handling: only a playing bot goes on.
    const script::Object& o = *player->object;
    const std::string session = o.get("sessionstate").toString();
    const script::Value pers = o.get("pers");
    const std::string team = persValue(pers, "team");
    const bool hasTeam = team == "allies" || team == "axis";
    // A spectator with a team and a chosen weapon waits to spawn as a dead player does.
    if (session == "dead" || (session == "spectator" && hasTeam && !persValue(pers, "weapon").empty())) {
        waitForRespawn(world, bot, now);
        return;
    }
    if (session == "intermission") {
        // Clearing deadSince makes the next respawn wait start from its own death.
        bot.deadSince = -1;
        return;
    }
    if (session != "playing") {
        answerMenus(world, bot, *client, hasTeam, now);
        return;
    }
    bot.deadSince = -1;

    BotFrame frame;
    frame.player = player;
    frame.client = client;
    frame.now = now;
    frame.skill = &botSkill(bot.skill);
    frame.teamGame = world.mpState->gametype != "dm";

    // A new life: a new spawn, or the player was moved away from the bot's movement origin.
    frame.nav = mpNav(world);
    const Vec3 origin = vectorOr0(o.get("origin"));
    // This also fires after waitForRespawn cleared lifeInit.
    if (!bot.lifeInit || client->spawnCount != bot.lifeId || distance(origin, bot.ps.origin) > kTeleportDistance) {
        setUpLife(bot, *client, *player, origin, now);
    }

    frame.inventory = &world.inventory(*player);
    const std::string held = keys::kWeapon.get(o).value_or(std::string());
    frame.held = held;
    frame.holds = !held.empty() && held != "none";
    // Switching weapons restarts the burst count.
    if (held != bot.weapon) {
        bot.weapon = held;
        bot.burstCount = 0;
    }
    if (!bot.hooksInstalled) installWeaponHooks(world, bot);
    bot.clip = frame.holds ? botClipOf(world, *frame.inventory, held) : 0;

    const float yawRad = bot.yaw * kDegToRad;
    const float pitchRad = bot.pitch * kDegToRad;
    frame.eye = add(bot.ps.origin, {0.0f, 0.0f, bot.ps.currentViewHeight});
    // A positive pitch looks down, since z is −sin(pitch). Yaw 90 with pitch 0 gives (0, 1, 0).
    frame.forward = {std::cos(yawRad) * std::cos(pitchRad), std::sin(yawRad) * std::cos(pitchRad), -std::sin(pitchRad)};
    mpBotPerceive(world, bot, frame);

    BotMoveFrame walk;
    walk.player = player;
    walk.nav = frame.nav;
    walk.now = now;
    walk.engaged = frame.engaged;
    mpBotPathPhase(world, bot, walk);
    // Each phase that can run scripts is followed by a kick check, so a freed slot is left at
    // once.
    if (kickedInFrame(world, bot)) return;
    frame.usingObjective = walk.usingObjective;
    frame.onLink = walk.onLink;
    frame.heading = walk.heading;
    frame.move = walk.move;

    mpBotCombatChoices(world, bot, frame);
    if (kickedInFrame(world, bot)) return;
    mpBotGrenadeDecisions(world, bot, frame);
    if (kickedInFrame(world, bot)) return;
    mpBotWeaponStep(world, bot, frame);
    if (kickedInFrame(world, bot)) return;

    // The combat phases may have changed the move; it goes back to the move phase with the chosen
    // stance and sights.
    walk.move = frame.move;
    walk.stance = frame.stance;
    walk.adsWanted = frame.adsWanted;
    mpBotMovePhase(world, bot, walk);
}

}  // namespace tlm::game
