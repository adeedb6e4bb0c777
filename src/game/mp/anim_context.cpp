/*
 * Condenses a multiplayer client's state into the context the player animation script selects
 * animations with. mpAnimContext combines the weapon's animation fields, a movement, the damage
 * timing and, outside a remote mirror, climbing and mantling from the view state; paMoveType then
 * names the leg animation. The movement is the input mpSetLocalAnimInput fills, or a guess from
 * the entity's velocity when that input is not valid. On a mirror, the legs node sent by the
 * server is mapped back to a climbing or mantling move type; mpServerOnlyLegsNode and
 * mpLegsAnimWire compute that node on the sending side.
 */
#include "game/mp/anim_context.hpp"

#include "fs/vfs.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/move/mantle.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace tlm::game {

namespace {

// Indexed by mantle index minus one, so this order defines what indices 1 to 10 mean for
// paMantleMoveType and the candidate order in recoverServerOnlyMoveType.
constexpr std::array<std::string_view, 10> kMantleMoveTypes = {
    "mantle_up_57", "mantle_up_51", "mantle_up_45", "mantle_up_39",    "mantle_up_33",
    "mantle_up_27", "mantle_up_21", "mantle_over_high", "mantle_over_mid", "mantle_over_low"};

// View heights are compared exactly in paMoveType, so any other height counts as standing;
// mpSetLocalAnimInput ignores view states whose target height is below the prone one.
constexpr int32_t kProneHeight = 11;
constexpr int32_t kCrouchHeight = 40;

// The mantle index that a view state's mantle values show; 0 without a mantle or without
// the mantle animations. The view state keeps the player state's mantle time in mantleB and
// its mantle row in mantleA.
int32_t viewStateMantleIndex(World& world, const MpViewState& viewState) {
    if (viewState.mantling != 1) return 0;
    const MantleAnims* anims = mpMantleAnims(world);
    if (!anims) return 0;
    // A scratch player state carrying only the mantle fields that mantleAnimIndex needs;
    // clampToInt32 holds the view state's values to the 32-bit range.
    PlayerState state;
    state.mantling = true;
    state.mantleTimer = clampToInt32(viewState.mantleB);
    state.mantleTransition = clampToInt32(viewState.mantleA);
    return mantleAnimIndex(state, anims);
}

// Only x and y count, so falling or jumping alone does not make a player move.
float horizontalSpeed(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

}  // namespace

std::string paMoveType(const PaMovement& m, float idleSpeed) {
    if (m.mantleIndex >= 1 && m.mantleIndex <= 10) return std::string(paMantleMoveType(m.mantleIndex));
    if (m.vertical > 0) return "climbup";
    if (m.vertical < 0) return "climbdown";
    // In 64 bits: a stumble time from the settings may lie anywhere in the 32-bit range.
    const bool stumbling = m.damageTimer > std::max<int64_t>(int64_t{m.damageDuration} - m.stumbleTime, 0);
    // Stumbling covers the first stumbleTime ms of a damage timer that counts down. With duration
    // 1000 and stumble time 500 the threshold is 500, so a timer of 600 stumbles and 400 does not.
    // A stumble time above the duration gives threshold 0, so any positive timer stumbles.
    const bool prone = m.viewHeight == kProneHeight;
    const bool crouched = m.viewHeight == kCrouchHeight;
    // Standing still: the prone and crouched idles are checked before the damage, so only a
    // standing player flinches.
    if (m.speed < idleSpeed) {
        if (prone) return "idleprone";
        if (crouched) return "idlecr";
        if (!stumbling) return "idle";
        float yaw = m.damageYaw;
        // One turn is added, so -30 becomes 330 and gives flinch_forward; 90 gives flinch_left,
        // 180 flinch_backward and 270 flinch_right.
        if (yaw < 0.0f) yaw += 360.0f;
        if (yaw >= 315.0f || yaw < 45.0f) return "flinch_forward";
        if (yaw < 135.0f) return "flinch_left";
        if (yaw < 225.0f) return "flinch_backward";
        return "flinch_right";
    }
    const bool back = m.forward < 0.0f;
    if (prone) return back ? "walkpronebk" : "walkprone";
    if (crouched) {
        if (stumbling) return back ? "stumble_crouch_backward" : "stumble_crouch_forward";
        if (m.walking) return back ? "walkcrbk" : "walkcr";
        return back ? "runcrbk" : "runcr";
    }
    if (stumbling) {
        if (m.walking) return back ? "stumble_walk_backward" : "stumble_walk_forward";
        return back ? "stumble_backward" : "stumble_forward";
    }
    if (m.walking) return back ? "walkbk" : "walk";
    return back ? "runbk" : "run";
}

std::string paStrafing(const PaMovement& m) {
    // Only a purely sideways move strafes; the input mpSetLocalAnimInput fills has right 0 and so
    // gives "not".
    if (m.forward == 0.0f && m.right > 0.0f) return "right";
    if (m.forward == 0.0f && m.right < 0.0f) return "left";
    return "not";
}

std::string_view paMantleMoveType(int32_t index) {
    if (index < 1 || index > 10) return {};
    return kMantleMoveTypes[static_cast<size_t>(index - 1)];
}

bool paServerOnlyMoveType(std::string_view name) {
    return name == "climbup" || name == "climbdown" || name.substr(0, 7) == "mantle_";
}

const PlayerAnimScript* mpAnimScript(World& world) {
    MpState* mp = world.mpState.get();
    if (!mp) return nullptr;
    // The flag is set before reading, so a missing or unparsable file is tried only once and its
    // error printed once rather than every frame; a missing file prints nothing.
    if (!mp->animScriptTried) {
        mp->animScriptTried = true;
        constexpr const char* kFile = "mp/playeranim.script";
        if (const auto bytes = world.vfs.read(kFile)) {
            auto script = std::make_unique<PlayerAnimScript>();
            std::string error;
            if (script->parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error)) {
                mp->animScript = std::move(script);
            } else {
                mp->printLines.push_back(std::string(kFile) + ": " + error);
            }
        }
    }
    return mp->animScript.get();
}

const AnimTree* mpPlayerTree(World& world) {
    try {
        return world.animLibrary.tree("multiplayer");
    } catch (const std::exception&) {
        return nullptr;  // a broken tree animates nobody
    }
}

namespace {

// The server-only move type whose legs animation is the tree node the server sent; the
// context's move type stays when none matches.
void recoverServerOnlyMoveType(World& world, int32_t legsNode, PaContext& context) {
    const PlayerAnimScript* script = mpAnimScript(world);
    const AnimTree* tree = script ? mpPlayerTree(world) : nullptr;
    if (!tree || static_cast<size_t>(legsNode) >= tree->nodes.size()) return;
    const std::string& nodeName = tree->nodes[static_cast<size_t>(legsNode)].name;
    std::vector<std::string> candidates = {"climbup", "climbdown"};
    for (int32_t i = 1; i <= 10; ++i) candidates.emplace_back(paMantleMoveType(i));
    // Candidates are tried in order (climbup, climbdown, then mantle 1 to 10), and the first whose
    // script animation has a non-torso part naming the node wins. Each probe copies the context,
    // so the script sees the candidate move type while the caller's context is left untouched
    // until a match.
    for (const std::string& moveType : candidates) {
        PaContext probe = context;
        probe.moveType = moveType;
        const PaItem* item = script->animation(moveType, probe);
        if (!item) continue;
        for (const PaCommand& command : item->commands) {
            for (const PaPart& part : command.parts) {
                if (part.body != kPaTorso && script::lower(part.anim) == nodeName) {
                    context.moveType = moveType;
                    return;
                }
            }
        }
    }
}

}  // namespace

PaContext mpAnimContext(World& world, int32_t client) {
    PaContext context;
    const MpClient* c = mpClient(world, client);
    if (!c) return context;
    const Entity* e = c->player;

    // Weapon fields are read only for a real weapon; an empty playerAnimType becomes "none", and
    // without a weapon both fields keep their defaults.
    const std::string weapon = e ? keys::kWeapon.get(*e->object).value_or(std::string()) : std::string();
    if (!weapon.empty() && weapon != "none") {
        const std::string animType = util::asciiLower(weaponField(world, weapon, "playerAnimType"));
        context.playerAnimType = animType.empty() ? "none" : animType;
        context.weaponClass = util::asciiLower(weaponField(world, weapon, "weaponClass"));
    }

    const MpAnimInput& input = c->animInput;
    PaMovement movement = input.movement;
    // Without a valid input, the movement is rebuilt from the velocity: moving forward at that
    // speed, standing and not walking.
    if (!input.valid && e) {
        movement = PaMovement{};
        movement.speed = horizontalSpeed(e->velocity);
        movement.forward = movement.speed > 0.0f ? 1.0f : 0.0f;
    }
    // The damage fields come from the client on every path and override the input's; paMoveType
    // turns them into stumbling and flinching.
    movement.damageTimer = c->damageTimer;
    movement.damageDuration = c->damageTimerStart;
    movement.damageYaw = c->damageYaw;
    // Held to the 32-bit range before it is truncated.
    movement.stumbleTime = clampToInt32(world.cvarFloat("player_dmgtimer_stumbleTime", 500.0f));

    // A mirror keeps the copied input's climbing and mantling: only the server knows them.
    const bool mirror = world.mpState->remoteMirror;
    // Outside a mirror the view state supplies the vertical and mantle values. keepMoveType is set
    // while climbing right after a jump, and it makes animateSlot keep the previous move type.
    if (!mirror) {
        const MpViewState& view = c->viewState;
        movement.vertical = view.verticalDir;
        if (view.mantling == 1 && mpMantleAnims(world)) movement.mantleIndex = viewStateMantleIndex(world, view);
        context.keepMoveType = view.verticalDir != 0 && view.recentJump;
    }

    context.moveType = paMoveType(movement, kPaIdleSpeed);
    if (mirror && input.legsAnimWire >= 1) recoverServerOnlyMoveType(world, input.legsAnimWire, context);
    context.strafing = paStrafing(movement);
    context.weaponPosition = input.ads ? "ads" : "hip";
    return context;
}

int32_t mpServerOnlyLegsNode(World& world, int32_t client, const MpViewState& viewState) {
    const PlayerAnimScript* script = mpAnimScript(world);
    const AnimTree* tree = script ? mpPlayerTree(world) : nullptr;
    if (!tree || !mpClient(world, client)) return 0;
    // A movement with only the vertical and mantle values. paMoveType gives a climbing or mantling
    // name for those; otherwise it gives an idle name that is not server-only, and the method
    // returns 0.
    PaMovement movement;
    movement.vertical = viewState.verticalDir;
    movement.mantleIndex = viewStateMantleIndex(world, viewState);
    const std::string moveType = paMoveType(movement, kPaIdleSpeed);
    if (!paServerOnlyMoveType(moveType)) return 0;
    // The client's full context is used so the script chooses the item as it would for this
    // player; only its move type is replaced.
    PaContext context = mpAnimContext(world, client);
    context.moveType = moveType;
    const PaItem* item = script->animation(moveType, context);
    if (!item) return 0;
    for (const PaCommand& command : item->commands) {
        for (const PaPart& part : command.parts) {
            if (part.body == kPaTorso) continue;
            // The first non-torso part found in the tree wins; results of 0 or below are skipped
            // because 0 means none on the wire.
            if (const int node = tree->find(part.anim); node > 0) return node;
        }
    }
    return 0;
}

int32_t mpLegsAnimWire(World& world, int32_t client, const MpViewState* viewState) {
    const MpClient* c = mpClient(world, client);
    if (!c) return 0;
    if (viewState) return mpServerOnlyLegsNode(world, client, *viewState);
    return paServerOnlyMoveType(c->anim.moveType) ? c->anim.legsNode : 0;
}

MpAnimInput* mpPlayerInput(World& world, int32_t client) {
    MpClient* c = mpClient(world, client);
    return c ? &c->animInput : nullptr;
}

void mpSetLocalAnimInput(World& world, const MpViewState& viewState) {
    if (viewState.targetViewHeight < kProneHeight || !world.mpState) return;
    MpClient* c = mpClient(world, world.mpState->localClient);
    if (!c) return;
    MpAnimInput& input = c->animInput;
    input.valid = true;
    PaMovement& m = input.movement;
    const Vec3& v = viewState.velocity;
    m.viewHeight = viewState.targetViewHeight;
    m.speed = horizontalSpeed(v);
    m.forward = v[0] * v[0] + v[1] * v[1] > 0.0f ? 1.0f : 0.0f;
    m.right = 0.0f;
    if (c->player && m.speed > 0.0f) {
        const script::Value angles = c->player->object->get("angles");
        if (angles.is<Vec3>()) {
            // The move is backward when the velocity points away from the facing. With yaw 0 and
            // velocity (-100, 0, 0) the dot product is -100, so forward becomes -1 and paMoveType
            // picks "runbk".
            const float yaw = angles.asVector()[1] * kDegToRad;
            if (v[0] * std::cos(yaw) + v[1] * std::sin(yaw) < 0.0f) m.forward = -1.0f;
        }
    }
    m.walking = viewState.lean != 0.0f;
}

}  // namespace tlm::game
