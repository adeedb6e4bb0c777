/*
 * Tracks each multiplayer client's session state and what its spectator follows. mpSpectateFrame
 * runs every frame. For each client it stores the button word and resets following for anyone who
 * is not a spectator. A melee toggle stops following when free look is allowed, and a newly
 * pressed attack or aim cycles the target. For spectators whose view is not forced, it drops a
 * target that is no longer valid, or picks one when free look is not allowed. mpFollowTargetValid
 * decides what may be followed, using the target's state and session and the spectateDisallowed
 * bits that allowspectateteam sets. Stopping a follow moves the spectator to a traced point behind
 * the view it followed.
 */
#include "game/mp/spectate.hpp"

#include "game/bots/bots.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/move/buttons.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The box a spectator is pulled back with when it stops following, and what stops it.
constexpr Vec3 kStopFollowMins{-8.0f, -8.0f, -8.0f};
constexpr Vec3 kStopFollowMaxs{8.0f, 8.0f, 8.0f};
constexpr uint32_t kStopFollowMask = 0x810011;
constexpr float kStopFollowBack = 40.0f;
constexpr float kStopFollowUp = 10.0f;
constexpr float kStopFollowPitch = 15.0f;
// The eye height of a bot between lives.
constexpr float kBotDeadEyeHeight = 60.0f;

// The player's "spectatorclient" as an integer when it is a number; -1 otherwise.
int32_t forcedClient(const Entity& player) {
    // Any value that is not a number, undefined included, means the script is not forcing the
    // view.
    const Value v = player.object->get("spectatorclient");
    return v.isNumber() ? v.asInt() : -1;
}

// Both fields are cleared together: mpFollowing reads following, while the frame step and
// mpFollowCycle read followTarget.
void resetFollow(MpClient& client) {
    client.followTarget = -1;
    client.following = false;
}

Value precacheStatusIcon(World& world, CallContext& call) {
    if (!world.mpState) return {};
    std::vector<std::string>& icons = world.mpState->statusIcons;
    const std::string name = call.arg(0).toString();
    // Duplicate names and names beyond kMaxStatusIcons are dropped without error. Icons are only
    // ever appended, so an icon's number in the scores never changes once it has been precached.
    if (icons.size() < kMaxStatusIcons && std::find(icons.begin(), icons.end(), name) == icons.end())
        icons.push_back(name);
    return {};
}

Value allowSpectateTeam(World& world, CallContext& call) {
    const int32_t slot = mpSelfClient(world, call.self);
    const std::string word = call.arg(0).toString();
    uint32_t bit = 0;
    // Each word sets the bit at its own index: none 0, axis 1, allies 2, freelook 4. These are the
    // indices that mpSpectateAllowed tests.
    if (word == "none") bit = 1;
    else if (word == "axis") bit = 2;
    else if (word == "allies") bit = 4;
    else if (word == "freelook") bit = 16;
    else throw std::runtime_error("team must be \"axis\", \"allies\", \"none\", or \"freelook\"");
    uint32_t& disallowed = mpClient(world, slot)->spectateDisallowed;
    // A truthy second argument clears the bit, which allows that choice; anything else sets the
    // bit, which forbids it.
    disallowed = call.arg(1).truthy() ? (disallowed & ~bit) : (disallowed | bit);
    return {};
}

constexpr BuiltinRow kSpectateRows[] = {
    {"precachestatusicon", precacheStatusIcon},
    {"allowspectateteam", allowSpectateTeam},
};

}  // namespace

int32_t mpSessionStateNumber(std::string_view text) {
    if (text == "dead") return kSessionDead;
    if (text == "spectator") return kSessionSpectator;
    if (text == "intermission") return kSessionIntermission;
    return kSessionPlaying;
}

int32_t mpClientPmType(int32_t sessionState) {
    switch (sessionState) {
    case kSessionDead: return static_cast<int32_t>(PmType::Dead);
    case kSessionSpectator: return static_cast<int32_t>(PmType::Spectator);
    case kSessionIntermission: return static_cast<int32_t>(PmType::Frozen);
    default: return static_cast<int32_t>(PmType::Normal);
    }
}

int32_t mpSessionState(const World& world, int32_t slot) {
    const MpClient* client = mpClient(world, slot);
    // Slots without a client, without a player, or in state 0 count as playing.
    if (!client || client->state == 0 || !client->player) return kSessionPlaying;
    return mpSessionStateNumber(client->player->object->get("sessionstate").toString());
}

int32_t mpFollowing(const World& world, int32_t slot) {
    const MpClient* client = mpClient(world, slot);
    return client && client->following ? client->followTarget : -1;
}

bool mpSpectateAllowed(const World& world, int32_t slot, int32_t bit) {
    const MpClient* client = mpClient(world, slot);
    // The low five bits: a negative index must not become a negative shift.
    return client && ((client->spectateDisallowed >> (static_cast<uint32_t>(bit) & 31u)) & 1u) == 0;
}

bool mpFollowTargetValid(const World& world, int32_t slot, int32_t target) {
    // A client may never follow itself. The target must be in state 2 with a playing session, and
    // the follower must be allowed to watch the target's team.
    if (target < 0 || target == slot) return false;
    const MpClient* followed = mpClient(world, target);
    if (!followed || followed->state != 2 || !followed->player) return false;
    if (followed->player->object->get("sessionstate").toString() != "playing") return false;
    return mpClient(world, slot) && mpSpectateAllowed(world, slot, mpTeamOf(world, followed->player));
}

bool mpFollowCycle(World& world, int32_t slot, int32_t direction) {
    MpClient* client = mpClient(world, slot);
    if (!client) return false;
    if (direction != -1 && direction != 1)
        throw std::runtime_error("Cmd_FollowCycle_f: bad dir " + std::to_string(direction));
    // Only spectators cycle, and never while a script is forcing their view through
    // "spectatorclient".
    if (!client->player || mpSessionState(world, slot) != kSessionSpectator) return false;
    if (forcedClient(*client->player) >= 0) return false;

    const int32_t count = static_cast<int32_t>(world.mpState->clients.size());
    // The walk starts after the current target, or after slot 0 when there is none, and takes at
    // most count steps. With 4 slots, start 2 and direction +1 it tries 3, 0, 1 and then 2, giving
    // up if 2 is invalid too.
    const int32_t start = std::max(client->followTarget, 0);
    int32_t i = start;
    while (true) {
        i += direction;
        if (i >= count) i = 0;
        if (i < 0) i = count - 1;
        if (mpFollowTargetValid(world, slot, i)) {
            client->followTarget = i;
            client->following = true;
            return true;
        }
        if (i == start) return false;
    }
}

void mpStopFollow(World& world, int32_t slot) {
    MpClient* client = mpClient(world, slot);
    if (!client) return;
    Entity* spectator = client->player;
    // "spectatorclient" is cleared even when the client was not following, so stopping also ends a
    // forced view.
    if (spectator) spectator->object->set("spectatorclient", int32_t{-1});
    const int32_t target = client->followTarget;
    const bool wasFollowing = client->following;
    resetFollow(*client);
    // Only a spectator that was actually following is moved.
    if (!wasFollowing || !spectator) return;

    Vec3 eye{}, view{};
    // If the followed slot has no view any more, the spectator stays where it is.
    if (!mpClientView(world, target, eye, view)) return;
    const float pitch = view[0] * kDegToRad, yaw = view[1] * kDegToRad;
    // With pitch 0 and yaw 0, forward is (1,0,0) and up is (0,0,1), so wanted is the eye plus
    // (-40,0,10).
    const Vec3 forward{std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
    const Vec3 up{std::sin(pitch) * std::cos(yaw), std::sin(pitch) * std::sin(yaw), std::cos(pitch)};
    const Vec3 wanted = add(sub(eye, scale(forward, kStopFollowBack)), scale(up, kStopFollowUp));
    // A world without collision data lets the trace run to its end.
    const Vec3 point = world.collision
                           .trace(eye, wanted, kStopFollowMins, kStopFollowMaxs, kStopFollowMask, spectator->number,
                                  false, false)
                           .endPos;

    spectator->object->set("origin", point);
    spectator->velocity = {};
    // The local player's new origin and angles also go through the outbox, with pitch raised by 15
    // and roll zeroed.
    if (spectator == world.player) {
        world.outbox.pendingLocalOrigin = point;
        world.outbox.pendingLocalAngles = Vec3{view[0] + kStopFollowPitch, view[1], 0.0f};
    }
}

bool mpClientView(World& world, int32_t slot, Vec3& origin, Vec3& angles) {
    const MpClient* client = mpClient(world, slot);
    if (!client || !client->player) return false;
    const Entity& player = *client->player;
    // The local player's eye and angles come from the world's own state, not from the client
    // record.
    if (&player == world.player) {
        origin = playerEye(world);
        angles = world.localInput.inputAngles;
        return true;
    }
    origin = vectorOr0(player.object->get("origin"));
    // A bot uses its own pitch and yaw. Its eye height is the current view height while lifeInit
    // is set, and 60 between lives.
    if (const MpBot* bot = mpLastBot(world, slot)) {
        angles = {bot->pitch, bot->yaw, 0.0f};
        origin[2] += bot->lifeInit ? bot->ps.currentViewHeight : kBotDeadEyeHeight;
    } else {
        angles = client->viewAngles;
        origin[2] += client->viewHeight;
    }
    return true;
}

uint32_t mpClientButtons(const World& world, int32_t slot) {
    const MpClient* client = mpClient(world, slot);
    if (!client) return 0;
    return client->player && client->player == world.player ? world.localInput.heldButtons : client->buttons;
}

void mpSpectateFrame(World& world) {
    if (!world.mpState) return;
    const int32_t count = static_cast<int32_t>(world.mpState->clients.size());
    for (int32_t slot = 0; slot < count; ++slot) {
        MpClient& client = world.mpState->clients[static_cast<size_t>(slot)];
        if (client.state == 0 || !client.player) continue;
        const uint32_t now = mpClientButtons(world, slot);
        // The new word is stored before the session check, so a client that has just become a
        // spectator gets edges relative to the last frame.
        const uint32_t before = static_cast<uint32_t>(client.spectateButtons);
        client.spectateButtons = static_cast<int32_t>(now);
        if (mpSessionState(world, slot) != kSessionSpectator) {
            resetFollow(client);
            continue;
        }
        const int32_t forced = forcedClient(*client.player);
        const bool freeLook = mpSpectateAllowed(world, slot, kSpectateFreeLookBit);
        // The XOR means that either pressing or releasing melee stops following.
        if (forced < 0 && freeLook && client.followTarget >= 0 && ((now ^ before) & kButtonMelee))
            mpStopFollow(world, slot);

        // Only bits that were newly pressed count. Attack cycles forward, aim cycles back, and
        // attack wins when both are pressed.
        const uint32_t pressed = now & ~before;
        if (pressed & kButtonAttack) mpFollowCycle(world, slot, 1);
        else if (pressed & kButtonAds) mpFollowCycle(world, slot, -1);

        // A forced view is left alone; whether its target is valid is not checked.
        if (forced >= 0) continue;
        if (client.followTarget >= 0) {
            if (!mpFollowTargetValid(world, slot, client.followTarget)) mpStopFollow(world, slot);
        } else if (!freeLook) {
            mpFollowCycle(world, slot, 1);
            if (client.followTarget >= 0 && !mpFollowTargetValid(world, slot, client.followTarget))
                mpStopFollow(world, slot);
        }
    }
}

// Compares the following flag as well, so a stale followTarget on a client that is not following
// is ignored.
void mpStopFollowersOf(World& world, int32_t target) {
    if (!world.mpState) return;
    const size_t count = world.mpState->clients.size();
    for (size_t slot = 0; slot < count; ++slot) {
        const MpClient& client = world.mpState->clients[slot];
        if (client.following && client.followTarget == target) mpStopFollow(world, static_cast<int32_t>(slot));
    }
}

void registerSpectateBuiltins(World& world) { registerRows(world, kSpectateRows); }

}  // namespace tlm::game
