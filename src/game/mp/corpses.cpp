#include "game/mp/corpses.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace tlm::game {

namespace {

using script::Value;

constexpr const char* kCorpseClass = "playercorpse";
constexpr int32_t kFallingTrajectory = 5;

// Marks the live corpse that holds the slot freed; the world drops it at the end of the frame.
void retireSlot(World& world, int32_t slot) {
    for (Entity* e : world.entityIndex.live) {
        if (e->classname != kCorpseClass || e->object->freed) continue;
        if (keys::kBodySlot.get(*e->object) == slot) e->object->freed = true;
    }
}

// 30 for a prone view height, 50 crouched, 70 otherwise.
float bodyHeight(int32_t viewHeight) {
    if (viewHeight == 11) return 30.0f;
    if (viewHeight == 40) return 50.0f;
    return 70.0f;
}

// Level time plus the delay, in 64 bits and held in the script integer range; a negative
// delay or one that is no number adds nothing.
int32_t thinkTime(int64_t levelTime, const Value& delay) {
    const std::optional<int32_t> ms = numberAsInt(delay);
    const int64_t added = ms && *ms >= 0 ? *ms : 0;
    return clampToInt32(static_cast<double>(levelTime + added));
}

// Plays the client's death animation on the corpse; none when the tree lacks it.
void startDeathAnim(World& world, Entity& corpse, const std::string& anim) {
    const AnimTree* tree = world.animLibrary.tree("multiplayer");
    const int node = tree && !anim.empty() ? tree->find(anim) : -1;
    if (node < 0) return;
    corpse.animTree = tree->name;
    corpse.animState = std::make_unique<AnimState>(*tree, world.animLibrary);
    world.entityIndex.gaveState(corpse);
    corpse.animState->set(node, AnimState::SetArgs{1.0f, 0.0f, 1.0f, true, -1, false, {}});
    keys::kDeathAnim.set(*corpse.object, node);
}

}  // namespace

Value clonePlayer(World& world, script::CallContext& c) {
    const int32_t clientSlot = mpSelfClient(world, c.self);
    MpClient& client = *mpClient(world, clientSlot);
    Entity& player = *client.player;
    int32_t& count = world.mpState->bodySlotCount;
    const int32_t n = count;
    const int32_t slot = n % kBodySlots;
    const int32_t flip = 2 * ((n / kBodySlots + 1) % 2);
    // 2^31 is a multiple of 16, so wrapping to 0 keeps the slots and flips in step.
    count = n == std::numeric_limits<int32_t>::max() ? 0 : n + 1;

    retireSlot(world, slot);
    Entity& corpse = *world.spawnEntity(kCorpseClass);
    script::Object& o = *corpse.object;
    const script::Object& p = *player.object;
    keys::kBodySlot.set(o, slot);
    keys::kBodyFlip.set(o, flip);
    keys::kBodyBorn.set(o, clampToInt32(static_cast<double>(world.levelTime)));
    keys::kBodyThink.set(o, thinkTime(world.levelTime, c.arg(0)));
    keys::kBodyClient.set(o, clientSlot);
    o.set("origin", p.get("origin"));
    o.set("angles", p.get("angles"));

    const float cap = world.cvarFloat("g_clonePlayerMaxVelocity", 80.0f);
    const Vec3& v = player.velocity;
    keys::kTrType.set(o, kFallingTrajectory);
    keys::kTrTime.set(o, static_cast<float>(world.levelTime));
    keys::kTrDuration.set(o, 0);
    keys::kTrBase.set(o, p.get("origin"));
    keys::kTrDelta.set(o, Vec3{std::min(v[0], cap), std::min(v[1], cap), v[2]});
    keys::kBodyHeight.set(o, bodyHeight(client.animInput.movement.viewHeight));

    const Value model = p.get("model");
    if (!model.isUndefined()) o.set("model", model);
    corpse.attachments = player.attachments;
    startDeathAnim(world, corpse, client.anim.deathAnim);
    return Value(corpse.object);
}

}  // namespace tlm::game
