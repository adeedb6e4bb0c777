/*
 * Turns the damage a player took since the last pass into HUD feedback records. Each record holds
 * a percentage of "maxhealth", capped at 127, two direction bytes and a counter that changes once
 * per shown hit. damageFeedback serves the local player from the world's combat state, and
 * mpClientDamageFeedback does the same for each multiplayer client. A remote mirror instead copies
 * records from snapshots through mpSetRemoteDamageFeedback. Each pass consumes the pending amount,
 * so damage added after it shows in the next pass.
 */
#include "game/combat/damage_feedback.hpp"

#include "game/combat/damage.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <cmath>

namespace tlm::game {

namespace {

// 256 / 360, as the bytes are scaled.
constexpr float kDegreesToByte = 0.7111111f;
constexpr int32_t kMaxPercent = 127;

// "maxhealth" when it is a number, else 100.
int32_t maxHealthOf(const Entity& player) { return numberAsInt(player.object->get("maxhealth")).value_or(100); }

}  // namespace

FeedbackDirection feedbackDirection(const Vec3& d) {
    // atan2 gives degrees in (-180, 180]; a negative yaw moves up by 360 so the byte lands in
    // 0..255. For example (0, 1, 0) is 90 degrees, which gives byte 64.
    const float yaw = std::atan2(d[1], d[0]) * kRadToDeg;
    const float pitch = std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * kRadToDeg;
    FeedbackDirection out;
    out.yaw = static_cast<int32_t>((yaw < 0.0f ? yaw + 360.0f : yaw) * kDegreesToByte);
    // A rising direction folds to 360 minus its pitch and a falling one to its negation. (1, 0, 1)
    // is 45 degrees and gives byte 224; (0, 0, -1) is -90 degrees and gives 64.
    out.pitch = static_cast<int32_t>((pitch > 0.0f ? 360.0f - pitch : -pitch) * kDegreesToByte);
    return out;
}

// Callers pass damage and maxHealth of at least 1. For example, 30 damage of 100 gives 30, while
// 300 of 100 gives 300 and is capped to 127.
int32_t feedbackPercent(int32_t damage, int32_t maxHealth) {
    // 64 bits: a damage near the int range times 100 must not wrap.
    const uint64_t percent = static_cast<uint64_t>(static_cast<uint32_t>(damage)) * 100u /
                             static_cast<uint32_t>(maxHealth);
    return percent >= kMaxPercent ? kMaxPercent : static_cast<int32_t>(percent);
}

bool hitMarkerEnemies(std::string_view a, std::string_view b) {
    return (a == "axis" && b == "allies") || (a == "allies" && b == "axis");
}

void damageFeedback(World& world) {
    // On these returns the pending amount and the count are left untouched.
    if (isRemoteMirror(world) || world.player == nullptr || !world.isAlive(*world.player)) return;
    CombatState& c = world.combat;
    // The count is cleared before the checks, so a pass with nothing pending leaves no feedback
    // showing.
    c.damageFeedbackCount = 0;
    const int32_t maxHealth = maxHealthOf(*world.player);
    if (c.damageFeedbackAmount < 1 || maxHealth < 1) return;
    const int32_t count = feedbackPercent(c.damageFeedbackAmount, maxHealth);
    FeedbackDirection dir;
    // A hit flagged as coming from the origin keeps the default 255 bytes, and the flag is cleared
    // for the next hit.
    if (c.damageFeedbackFromOrigin) {
        c.damageFeedbackFromOrigin = false;
    } else {
        dir = feedbackDirection(c.damageFeedbackDirection);
    }
    c.damageFeedbackPitch = dir.pitch;
    c.damageFeedbackYaw = dir.yaw;
    c.damageFeedbackCount = count;
    // The counter is incremented as unsigned so it wraps instead of overflowing a signed int.
    c.damageFeedbackEvent = static_cast<int32_t>(static_cast<uint32_t>(c.damageFeedbackEvent) + 1u);
    c.damageFeedbackAmount = 0;
}

void mpClientDamageFeedback(World& world) {
    if (!world.mpState) return;
    for (MpClient& client : world.mpState->clients) {
        Entity* p = client.player;
        // The local player is handled by damageFeedback instead.
        if (p == nullptr || p == world.player || p->object->freed) continue;
        if (!world.isAlive(*p)) {
            // A dead client's pending damage is dropped, and its last percent is kept.
            client.damageFeedback = 0;
            continue;
        }
        client.damageFeedbackPercent = 0;
        const int32_t maxHealth = maxHealthOf(*p);
        if (client.damageFeedback >= 1 && maxHealth >= 1) {
            const FeedbackDirection dir =
                client.damageFeedbackNoDir ? FeedbackDirection{} : feedbackDirection(client.damageFeedbackDir);
            client.damageFeedbackYaw = dir.yaw;
            client.damageFeedbackPitch = dir.pitch;
            client.damageFeedbackPercent = feedbackPercent(client.damageFeedback, maxHealth);
            // The sequence changes only when a hit is shown, so a changed value marks a new hit.
            client.damageFeedbackSeq = static_cast<int32_t>(static_cast<uint32_t>(client.damageFeedbackSeq) + 1u);
        }
        client.damageFeedback = 0;
        client.damageFeedbackNoDir = false;
    }
}

void mpSetRemoteDamageFeedback(World& world, int32_t event, int32_t yaw, int32_t pitch, int32_t count) {
    CombatState& c = world.combat;
    // A snapshot that repeats the stored event is ignored, so one hit is shown once however many
    // snapshots carry it.
    if (!isRemoteMirror(world) || event == c.remoteDamageEvent) return;
    const int32_t previous = c.remoteDamageEvent;
    c.remoteDamageEvent = event;
    // A negative stored event means none has been seen yet, so the first one is only recorded and
    // is not shown as a hit.
    if (previous < 0) return;
    c.damageFeedbackYaw = yaw;
    c.damageFeedbackPitch = pitch;
    c.damageFeedbackCount = count;
    c.damageFeedbackEvent = static_cast<int32_t>(static_cast<uint32_t>(c.damageFeedbackEvent) + 1u);
}

void mpRemoteIdentityChanged(World& world, int32_t event) {
    if (!isRemoteMirror(world)) return;
    // Storing the followed player's current event makes later snapshots with that event count as
    // already seen.
    world.combat.remoteDamageEvent = event;
    world.combat.remoteIdentityChanged = true;
}

}  // namespace tlm::game
