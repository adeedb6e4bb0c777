/*
 * Animates the bodies of multiplayer players from the player animation script. mpPlayersFrame
 * visits each slot in state 2 with a player; it resets the ones whose session state is not playing
 * and hands the rest to animateSlot. animateSlot counts down the damage timer, gives the entity an
 * animation state on the tree and plays the one-frame events. It then clears a torso animation
 * whose time is up and starts the move type's leg animation once the legs are free. mpPlayCommand
 * is where commands reach the animation state; it records the legs node and torso busy time that
 * animateSlot and mpLegsAnimWire read.
 */
#include "game/mp/body_anim.hpp"

#include "assets/xanim.hpp"
#include "game/anim/animtree.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tlm::game {

namespace {

// Used when a command's blendTime is negative and when a finished torso animation is cleared.
constexpr float kDefaultBlend = 0.2f;  // seconds
// Legs may start when their busy time ends within this 50 ms frame: at now 1000 and busy until
// 1040, 1000 + 49 >= 1040, so they start.
constexpr int64_t kFrameMs = 50;

// Advances the shared seed and picks one of the item's commands.
const PaCommand& chooseCommand(World& world, const PaItem& item) {
    uint32_t& seed = world.mpState->animRandom;
    // Every chosen command advances this one seed in the multiplayer state, so the order of calls
    // decides the choices. The upper bits pick: a seed of 0 becomes 12345, and 12345 >> 16 is 0,
    // so command 0 is chosen. Callers check that commands is not empty.
    seed = seed * 1103515245u + 12345u;
    return item.commands[(seed >> 16) % item.commands.size()];
}

bool sessionPlaying(const Entity& e) {
    const script::Value state = e.object->get("sessionstate");
    return state.is<std::string>() && state.asString() == "playing";
}

void resetSlot(MpClient& c) {
    // Clearing legsItem makes the leg animation play again once the player is back in play.
    c.anim.legsItem = nullptr;
    c.anim.legsNode = 0;
    c.anim.legsBusyUntil = 0;
    c.anim.torsoBusyUntil = 0;
    c.animInput = MpAnimInput{};  // no movement, no events, ground unknown
    c.damageTimer = 0;
}

bool anyNonTorsoPart(const PaItem& item) {
    for (const PaCommand& command : item.commands) {
        for (const PaPart& part : command.parts) {
            if (part.body != kPaTorso) return true;
        }
    }
    return false;
}

void playEvent(World& world, size_t slot, const char* name, const PaContext& context) {
    MpClient& c = world.mpState->clients[slot];
    const PaItem* item = world.mpState->animScript->event(name, context);
    if (!item) return;
    const int64_t now = world.levelTime;
    static const bool trace = std::getenv("TLM_REMOTE_TRACE") != nullptr;
    if (trace) {
        for (const PaCommand& command : item->commands) {
            for (const PaPart& part : command.parts) {
                log::tracef("remote", "remotetrace t=%lld client=%zu animevent=%s body=%d anim=%s\n",
                            static_cast<long long>(now), slot, name, part.body, part.anim.c_str());
            }
        }
    }
    const int32_t duration = mpPlayCommand(world, *c.player, *item, true);
    // An event touching the legs or both halves holds the legs for its duration (a -1 result holds
    // nothing). It also clears legsItem, so the move animation starts again afterwards.
    if (anyNonTorsoPart(*item)) {
        c.anim.legsBusyUntil = now + std::max(duration, 0);
        c.anim.legsItem = nullptr;
    }
}

void animateSlot(World& world, size_t slot, const AnimTree& tree, int torso) {
    MpClient& c = world.mpState->clients[slot];
    Entity& e = *c.player;
    const int64_t now = world.levelTime;

    // Counts down 50 ms per frame and never goes below 0: 120 becomes 70, and 30 becomes 0.
    c.damageTimer = std::max(c.damageTimer, int32_t{50}) - 50;
    // A missing state, or one on another tree, is replaced and registered with the entity index,
    // and the legs are replayed.
    if (!e.animState || e.animState->tree != &tree) {
        e.animTree = tree.name;
        e.animState = std::make_unique<AnimState>(tree, world.animLibrary);
        world.entityIndex.gaveState(e);
        c.anim.legsItem = nullptr;
    }
    const std::string weapon = keys::kWeapon.get(*e.object).value_or(std::string());
    c.anim.weaponModel = weapon.empty() || weapon == "none" ? std::string() : weaponField(world, weapon, "worldModel");
    if (&e == world.player) c.animInput.ads = world.localInput.inputAdsFraction >= 0.5f;

    PaContext context = mpAnimContext(world, static_cast<int32_t>(slot));
    if (context.keepMoveType && !c.anim.moveType.empty()) context.moveType = c.anim.moveType;
    c.anim.moveType = context.moveType;

    MpAnimInput& input = c.animInput;
    if (input.jump) playEvent(world, slot, "jump", context);
    if (input.reload) playEvent(world, slot, "reload", context);
    if (input.fire) {
        // firing stays set for the later shellshock event and for this frame's leg animation
        // lookup.
        context.firing = true;
        playEvent(world, slot, "fireweapon", context);
    }
    if (input.shellShock) playEvent(world, slot, "shellshock", context);
    input.jump = input.reload = input.fire = input.shellShock = false;

    if (c.anim.torsoPlaying && now >= c.anim.torsoBusyUntil) {
        e.animState->clear(torso, kDefaultBlend);
        c.anim.torsoPlaying = false;
    }
    if (now + kFrameMs - 1 >= c.anim.legsBusyUntil) {
        const PaItem* item = world.mpState->animScript->animation(c.anim.moveType, context);
        // Only a change of item starts the legs, so a continuing move type keeps playing rather
        // than restarting.
        if (item && item != c.anim.legsItem) {
            mpPlayCommand(world, e, *item, false);
            c.anim.legsItem = item;
        }
    }
}

}  // namespace

int32_t mpAnimLength(World& world, const std::string& anim) {
    const assets::XAnim* a = world.animLibrary.anim(anim);
    if (!a || a->frameRate < 1) return 0;
    // For example, 31 frames at 30 per second give 30 / 30 * 1000 = 1000 ms, and a single frame
    // gives 0.
    const double frames = a->frameCount < 2 ? 0.0 : static_cast<double>(a->frameCount) - 1.0;
    // Computed in double and held to the 32-bit range before converting.
    return clampToInt32(std::round(frames / a->frameRate * 1000.0));
}

int32_t mpPlayCommand(World& world, Entity& player, const PaItem& item, bool restart) {
    if (item.commands.empty() || !player.animState || !world.mpState) return -1;
    const PaCommand& command = chooseCommand(world, item);
    AnimState& state = *player.animState;
    const AnimTree& tree = *state.tree;
    const int torso = tree.find("torso");
    const float blend = command.blendTime < 0 ? kDefaultBlend : static_cast<float>(command.blendTime) / 1000.0f;
    int32_t result = command.duration;
    const int64_t now = world.levelTime;
    // c is null for an entity that is no client; the animation still plays, but without the busy
    // bookkeeping.
    MpClient* c = mpClient(world, mpClientOf(world, &player));

    for (const PaPart& part : command.parts) {
        const int node = tree.find(part.anim);
        if (node < 0) continue;
        AnimState::SetArgs args;
        args.goalWeight = 1.0f;
        args.blendTime = blend;
        args.rate = 1.0f;
        args.knob = true;
        args.knobAllRoot = -1;
        args.restart = restart;
        state.set(node, args);
        // A command duration of 0 or more serves as every part's length and as the result.
        // Otherwise each part takes its animation's length, and the first part found in the tree
        // sets the result; the result stays -1 when no part is found.
        const int32_t length = result >= 0 ? result : mpAnimLength(world, part.anim);
        // The last non-torso part found sets legsNode, the value mpLegsAnimWire sends.
        if (part.body != kPaTorso && c) c->anim.legsNode = node;
        // A part for both halves clears the torso only once the torso's busy time has passed.
        if (part.body == kPaBoth && (!c || now >= c->anim.torsoBusyUntil)) {
            state.clear(torso, blend);
            if (c) c->anim.torsoPlaying = false;
        }
        if (part.body == kPaTorso && c) {
            c->anim.torsoBusyUntil = now + length;
            c->anim.torsoPlaying = true;
        }
        if (result < 0) result = length;
    }
    return result;
}

void mpPlayersFrame(World& world) {
    MpState* mp = world.mpState.get();
    if (!mp || !mpAnimScript(world)) return;
    const AnimTree* tree = mpPlayerTree(world);
    if (!tree) return;
    const int torso = tree->find("torso");
    for (size_t slot = 0; slot < mp->clients.size(); ++slot) {
        MpClient& c = mp->clients[slot];
        // Only slots in state 2 with a player are animated; those not in the playing session state
        // are reset instead.
        if (c.state != 2 || !c.player) continue;
        if (!sessionPlaying(*c.player)) {
            resetSlot(c);
            continue;
        }
        animateSlot(world, slot, *tree, torso);
    }
}

int32_t mpDeathAnim(World& world, const Entity& player) {
    const int32_t slot = mpClientOf(world, &player);
    MpClient* c = mpClient(world, slot);
    const PlayerAnimScript* script = c ? mpAnimScript(world) : nullptr;
    if (!script) return -1;
    c->anim.deathAnim.clear();
    const PaItem* item = script->event("death", mpAnimContext(world, slot));
    if (!item || item->commands.empty()) return -1;
    const PaCommand& command = chooseCommand(world, *item);
    if (command.parts.empty()) return -1;
    c->anim.deathAnim = command.parts.front().anim;
    return command.duration >= 0 ? command.duration : mpAnimLength(world, c->anim.deathAnim);
}

bool mpPlayerDrawn(const World& world, const Entity& player) {
    const MpState* mp = world.mpState.get();
    if (!mp || !player.isPlayer) return false;
    // The local player is drawn only once the killcam has been applied, and the slot the local
    // client follows is not drawn.
    if (&player == world.player && !mp->killcamApplied) return false;
    const int32_t slot = mpClientOf(world, &player);
    const MpClient* c = mpClient(world, slot);
    if (!c || c->state != 2) return false;
    if (slot == mpFollowing(world, mp->localClient)) return false;
    return sessionPlaying(player);
}

std::string mpPlayerWeaponModel(const World& world, const Entity& player) {
    const MpClient* c = mpClient(world, mpClientOf(world, &player));
    return c ? c->anim.weaponModel : std::string();
}

}  // namespace tlm::game
