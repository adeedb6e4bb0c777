/*
 * Wraps script built-ins so that, when a call's self is a remote client's player, the answer and
 * the effects come from that client's record instead of the local player. Most wrappers find the
 * slot with mpRemoteClient and call the earlier built-in when the slot is negative; spawn also
 * handles the local player. Player-state built-ins still run their earlier body, but the world's
 * local-player state is saved before and restored after the call, so only the client's own record
 * keeps the changes. The register functions at the end install the wrapper tables.
 */
#include "game/mp/remote_player.hpp"

#include "game/bots/bots.hpp"
#include "game/move/buttons.hpp"
#include "game/mp/builtin_wraps.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

namespace {

using script::Builtin;
using script::CallContext;
using script::Value;

// View heights by stance, and the limits that read them back.
constexpr float kStandingHeight = 60.0f;
// A view height below 12 reads as prone, below 41 as crouched, and anything else as standing.
constexpr float kProneBelow = 12.0f;
constexpr float kCrouchedBelow = 41.0f;
constexpr float kProneHeight = 11.0f;
constexpr float kCrouchedHeight = 40.0f;

// The last of the client's bots whose stance is set.
const MpBot* botWithStance(const World& world, int32_t slot) {
    if (!world.botSystem) return nullptr;
    const MpBot* found = nullptr;
    for (const MpBot& bot : world.botSystem->bots) {
        // Later matches overwrite earlier ones, so the last bot of the slot whose life is set up
        // wins. The result is null without a bot system.
        if (bot.client == slot && bot.lifeInit) found = &bot;
    }
    return found;
}

Value spawnPlayer(World& world, CallContext& c, const Builtin& earlier, const char*) {
    Entity* e = world.entityOf(c.self);
    const int32_t slot = e && e->isPlayer ? mpClientOf(world, e) : -1;
    // Entities without a client slot get the earlier spawn.
    if (slot < 0) return earlier(c);
    const Vec3 origin = c.arg(0).asVector();
    const Vec3 angles = c.arg(1).is<Vec3>() ? c.arg(1).asVector() : Vec3{};
    if (e == world.player) {
        // The local player leaves any turret it is on; other clients release theirs through their
        // slot.
        if (Entity* turret = world.turrets.player.onTurret() ? playerTurretEntity(world) : nullptr)
            releasePlayerTurret(world, *turret);
        world.outbox.playerReturn = {};  // the spawn place wins over the turret exit
    } else {
        mpClientTurretRelease(world, slot);
    }

    script::Object& o = *e->object;
    o.set("origin", Value(origin));
    // Only the yaw of the spawn angles is kept on the entity; the full angles go to the client
    // record.
    o.set("angles", Value(Vec3{0.0f, angles[1], 0.0f}));
    e->velocity = {};
    // The inventory is emptied and the weapon is set to "none".
    world.inventory(*e) = Inventory{};
    keys::kWeapon.set(o, "none");

    MpClient& client = *mpClient(world, slot);
    client.weaponDisabled = false;
    client.shellShock = {};
    client.knockbacks.clear();
    client.damageTimer = 0;
    client.damageTimerStart = 0;
    client.damageFeedback = 0;
    client.damageFeedbackNoDir = false;
    // Both counters grow on every spawn, even when the origin and angles repeat.
    ++client.spawnCount;
    client.spawnAngles = angles;
    ++client.spawnAnglesSeq;
    client.controlsFrozen = false;

    if (e == world.player) {
        // Only the local player queues its new origin and angles and asks for a view reset.
        world.outbox.pendingLocalOrigin = origin;
        world.outbox.pendingLocalAngles = angles;
        world.outbox.pendingSpawnOrigin = origin;
        world.outbox.viewReset = true;
        world.ui.controlsFrozen = false;
    }
    return {};
}

// The button built-ins: for a remote client, its latest command's buttons.
Value buttonsOf(World& world, CallContext& c, const Builtin& earlier, uint32_t mask) {
    const int32_t slot = mpRemoteClient(world, c.self);
    if (slot < 0) return earlier(c);
    // Any bit of the mask gives 1. Use, for example, counts as pressed when either activate or
    // use-reload is set.
    return Value(int32_t{(mpClient(world, slot)->buttons & mask) != 0 ? 1 : 0});
}

Value useButton(World& world, CallContext& c, const Builtin& earlier, const char*) {
    return buttonsOf(world, c, earlier, kButtonActivate | kButtonUseReload);
}
Value attackButton(World& world, CallContext& c, const Builtin& earlier, const char*) {
    return buttonsOf(world, c, earlier, kButtonAttack);
}
Value meleeButton(World& world, CallContext& c, const Builtin& earlier, const char*) {
    return buttonsOf(world, c, earlier, kButtonMelee);
}

// The world's local-player state that a player-state built-in may change.
struct LocalPlayerState {
    std::optional<Vec3> localOrigin;
    std::optional<Vec3> localAngles;
    std::optional<Vec3> playerOrigin;
    std::optional<Vec3> playerAngles;
    bool controlsFrozen = false;
    // Only the count of queued client commands is kept. Restoring can drop commands added later,
    // but it cannot bring back removed ones.
    size_t commands = 0;
    uint32_t moveFlags = 0;
    int32_t feedbackAmount = 0;
    Vec3 feedbackDirection{};
    bool feedbackFromOrigin = false;
    std::optional<PlayerLink> playerLink;
};

// The values follow LocalPlayerState's member order, because the struct is aggregate-initialised.
LocalPlayerState saveLocalPlayer(const World& world) {
    return {world.outbox.pendingLocalOrigin,
            world.outbox.pendingLocalAngles,
            world.weapons.pendingPlayerOrigin,
            world.weapons.pendingPlayerAngles,
            world.ui.controlsFrozen,
            world.outbox.clientCommands.size(),
            world.localInput.playerMoveFlags,
            world.combat.damageFeedbackAmount,
            world.combat.damageFeedbackDirection,
            world.combat.damageFeedbackFromOrigin,
            world.motion.playerLink};
}

void restoreLocalPlayer(World& world, const LocalPlayerState& saved) {
    world.outbox.pendingLocalOrigin = saved.localOrigin;
    world.outbox.pendingLocalAngles = saved.localAngles;
    world.weapons.pendingPlayerOrigin = saved.playerOrigin;
    world.weapons.pendingPlayerAngles = saved.playerAngles;
    world.ui.controlsFrozen = saved.controlsFrozen;
    world.localInput.playerMoveFlags = saved.moveFlags;
    world.combat.damageFeedbackAmount = saved.feedbackAmount;
    world.combat.damageFeedbackDirection = saved.feedbackDirection;
    world.combat.damageFeedbackFromOrigin = saved.feedbackFromOrigin;
    world.motion.playerLink = saved.playerLink;
    std::vector<ClientCommand>& commands = world.outbox.clientCommands;
    // Truncates to the saved length. With 3 commands saved and 5 after the built-in, the 2 new
    // ones are dropped; with 2 after, nothing changes.
    commands.resize(std::min(commands.size(), saved.commands));
}

// A player-state built-in on a remote client: the single-player body runs, then the world's
// local-player state comes back and the client's record takes what is its own.
Value playerState(World& world, CallContext& c, const Builtin& earlier, const char* name) {
    const int32_t slot = mpRemoteClient(world, c.self);
    if (slot < 0) return earlier(c);
    // The earlier body runs as it would for the local player. Everything it changes in the saved
    // state is undone, and only the cases below carry over to the client.
    const LocalPlayerState saved = saveLocalPlayer(world);
    Value result = earlier(c);
    restoreLocalPlayer(world, saved);
    MpClient* client = mpClient(world, slot);
    const std::string_view builtin(name);
    if (builtin == "freezecontrols") {
        client->controlsFrozen = c.arg(0).truthy();
    } else if (builtin == "setplayerangles" && c.arg(0).is<Vec3>()) {
        const Vec3 angles = c.arg(0).asVector();
        client->spawnAngles = angles;
        ++client->spawnAnglesSeq;
        if (world.botSystem) {
            for (MpBot& bot : world.botSystem->bots) {
                if (bot.client != slot) continue;
                bot.pitch = angles[0];
                bot.yaw = angles[1];
            }
        }
    }
    return result;
}

Value playerAngles(World& world, CallContext& c, const Builtin& earlier, const char*) {
    const int32_t slot = mpRemoteClient(world, c.self);
    if (slot < 0) return earlier(c);
    // When mpLastBot gives a bot, its pitch and yaw answer. Otherwise the entity's angles answer,
    // or zero when they are not a vector.
    if (const MpBot* bot = mpLastBot(world, slot)) return Value(Vec3{bot->pitch, bot->yaw, 0.0f});
    const Value angles = mpClientEntity(world, slot)->object->get("angles");
    return angles.is<Vec3>() ? angles : Value(Vec3{});
}

Value stance(World& world, CallContext& c, const Builtin& earlier, const char*) {
    const int32_t slot = mpRemoteClient(world, c.self);
    if (slot < 0) return earlier(c);
    const MpAnimInput& input = mpClient(world, slot)->animInput;
    // Standing (60) is assumed while the client's animation input is not valid.
    float height = input.valid ? static_cast<float>(input.movement.viewHeight) : kStandingHeight;
    // A bot's stance is known once its life is set up.
    if (const MpBot* bot = botWithStance(world, slot)) {
        height = bot->ps.stance == Stance::Prone      ? kProneHeight
                 : bot->ps.stance == Stance::Crouching ? kCrouchedHeight
                                                        : kStandingHeight;
    }
    // A view height of 40 is below 41 and answers "crouch", 11 answers "prone", and 60 answers
    // "stand". A bot's Prone maps to 11 and Crouching to 40, so bots land in the same bands.
    return Value(std::string(height < kProneBelow ? "prone" : height < kCrouchedBelow ? "crouch" : "stand"));
}

Value aimingDownSights(World& world, CallContext& c, const Builtin& earlier, const char*) {
    const int32_t slot = mpRemoteClient(world, c.self);
    if (slot < 0) return earlier(c);
    // Answers 1.0 or 0.0 as a float, not an integer.
    return Value(mpClient(world, slot)->animInput.ads ? 1.0f : 0.0f);
}

Value zeroAnswer(World& world, CallContext& c, const Builtin& earlier, const char*) {
    // A remote client always answers 0 to the firing, meleeing and grenade-throwing queries.
    return mpRemoteClient(world, c.self) < 0 ? earlier(c) : Value(int32_t{0});
}

Value noMovement(World& world, CallContext& c, const Builtin& earlier, const char*) {
    // A remote client always answers the zero vector.
    return mpRemoteClient(world, c.self) < 0 ? earlier(c) : Value(Vec3{});
}

// The button rows, like the spawn row and the query rows, are installed with registerWraps. The
// state rows and the fixed-answer rows use registerWrapsOfRegistered.
constexpr WrapRow kButtonRows[] = {
    {"usebuttonpressed", useButton},
    {"attackbuttonpressed", attackButton},
    {"meleebuttonpressed", meleeButton},
};

constexpr WrapRow kPlayerStateRows[] = {
    {"viewkick", playerState},
    {"setorigin", playerState},
    {"setplayerangles", playerState},
    {"freezecontrols", playerState},
    {"allowstand", playerState},
    {"allowcrouch", playerState},
    {"allowprone", playerState},
    {"allowleanleft", playerState},
    {"allowleanright", playerState},
    {"setreverb", playerState},
    {"deactivatereverb", playerState},
    {"playerlinktodelta", playerState},
    {"playerlinktoabsolute", playerState},
    {"unlink", playerState},
    {"setblur", playerState},
};

constexpr WrapRow kQueryRows[] = {
    {"getplayerangles", playerAngles},
    {"getstance", stance},
    {"playerads", aimingDownSights},
};

constexpr WrapRow kFixedAnswerRows[] = {
    {"isfiring", zeroAnswer},
    {"ismeleeing", zeroAnswer},
    {"isthrowinggrenade", zeroAnswer},
    {"getnormalizedmovement", noMovement},
};

}  // namespace

void registerMpSpawn(World& world) {
    constexpr WrapRow kSpawnRow[] = {{"spawn", spawnPlayer}};
    registerWraps(world, kSpawnRow);
}

void registerMpButtonBuiltins(World& world) { registerWraps(world, kButtonRows); }

void registerRemotePlayerBuiltins(World& world) {
    registerWrapsOfRegistered(world, kPlayerStateRows);
    registerWraps(world, kQueryRows);
    registerWrapsOfRegistered(world, kFixedAnswerRows);
}

}  // namespace tlm::game
