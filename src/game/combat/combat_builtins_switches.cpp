/*
 * Script built-ins for player stances and move permissions, player weapon-state queries, and a few
 * entity and world setters. The player built-ins first check self through combatPlayer, which
 * throws for a non-player, and then read or change world.localInput, one shared input record
 * rather than anything held on the entity. The five allow-move calls share combatAllowMove and
 * differ only in the flag bit they set or clear. The remaining setters store script values through
 * object keys or change the world's fog and outbox.
 */
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Player weapon state numbers of firing, melee and a grenade throw.
constexpr int32_t kCombatStateFire = 3;
constexpr int32_t kCombatStateRechamber = 4;
constexpr int32_t kCombatStateMelee = 10;
constexpr int32_t kCombatStateMeleeRecovery = 11;
// States 12 to 16, both ends included, count as throwing an offhand grenade.
constexpr int32_t kCombatStateOffhandFirst = 12;
constexpr int32_t kCombatStateOffhandLast = 16;

// The player that self holds; "entity <number> is not a player" otherwise.
Entity& combatPlayer(World& world, const CallContext& c) { return world.requirePlayer(c.self); }

// A set bit forbids; a number whose integer value is not 0 allows.
Value combatAllowMove(World& world, const CallContext& c, uint32_t bit) {
    // Called only for its throw on a non-player; the entity is not used.
    combatPlayer(world, c);
    // When numberAsInt yields no value, the bit is set, just as it is for 0.
    const std::optional<int32_t> allow = numberAsInt(c.arg(0));
    uint32_t& flags = world.localInput.playerMoveFlags;
    if (allow && *allow != 0) flags &= ~bit;
    else flags |= bit;
    return {};
}

std::string combatLookAtText(const Value& v) {
    // Localized strings are stored by their key, not their displayed text.
    if (const script::LocalizedString* s = v.getIf<script::LocalizedString>()) return s->key;
    return v.toString();
}

}  // namespace

namespace combat_builtins {

Value allowedStances(World&, CallContext& c) {
    script::Object& self = *c.self.asObject();
    std::string stances;
    // Each stance is followed by a space, so "stand" and "crouch" store "stand crouch ".
    for (uint64_t i = 0; i < c.argc; ++i) stances += c.arg(i).toString() + " ";
    keys::kAllowedStances.set(self, std::move(stances));
    return {};
}

Value isStanceAllowed(World&, CallContext& c) {
    const script::Object& self = *c.self.asObject();
    const std::optional<std::string> allowed = keys::kAllowedStances.get(self);
    // With no stored list, every stance is allowed.
    if (!allowed) return Value(1);
    // A plain substring search, so an argument matches wherever it appears in the stored text.
    return Value(allowed->find(c.arg(0).toString()) != std::string::npos ? 1 : 0);
}

Value allowStand(World& world, CallContext& c) { return combatAllowMove(world, c, kMoveFlagNoStand); }
Value allowCrouch(World& world, CallContext& c) { return combatAllowMove(world, c, kMoveFlagNoCrouch); }
Value allowProne(World& world, CallContext& c) { return combatAllowMove(world, c, kMoveFlagNoProne); }
Value allowLeanLeft(World& world, CallContext& c) { return combatAllowMove(world, c, kMoveFlagNoLeanLeft); }
Value allowLeanRight(World& world, CallContext& c) { return combatAllowMove(world, c, kMoveFlagNoLeanRight); }

Value getStance(World& world, CallContext& c) {
    combatPlayer(world, c);
    // 1 means crouch, 2 means prone, and any other value means stand.
    switch (static_cast<int32_t>(world.localInput.inputStance)) {
        case 1: return Value("crouch");
        case 2: return Value("prone");
        default: return Value("stand");
    }
}

Value isFiring(World& world, CallContext& c) {
    combatPlayer(world, c);
    const int32_t s = world.localInput.weaponState;
    // Besides firing, this also counts rechambering, melee and melee recovery.
    return Value(s == kCombatStateFire || s == kCombatStateRechamber || s == kCombatStateMelee || s == kCombatStateMeleeRecovery ? 1 : 0);
}

Value isMeleeing(World& world, CallContext& c) {
    combatPlayer(world, c);
    const int32_t s = world.localInput.weaponState;
    return Value(s == kCombatStateMelee || s == kCombatStateMeleeRecovery ? 1 : 0);
}

Value isThrowingGrenade(World& world, CallContext& c) {
    combatPlayer(world, c);
    const int32_t s = world.localInput.weaponState;
    return Value(s >= kCombatStateOffhandFirst && s <= kCombatStateOffhandLast ? 1 : 0);
}

Value dontInterpolate(World& world, CallContext& c) {
    // Only the player's view is interpolated by the owner; other entities are left as they are.
    const Entity* e = world.entityOf(c.self);
    // For a non-player or a non-entity, nothing happens and no error is raised.
    if (e != nullptr && e->isPlayer) world.outbox.playerNoInterpolate = true;
    return {};
}

Value setContents(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, "setcontents: not an entity");
    // Returns the contents held before the change; the new value is stored as given.
    const uint32_t before = world.entityContents(e);
    keys::kContents.set(*e.object, c.arg(0).asInt());
    return Value(static_cast<int32_t>(before));
}

Value setSunLight(World& world, CallContext& c) {
    // Exactly three colour components are required.
    if (c.argc != 3) throw std::runtime_error("setsunlight: usage");
    const Vec3 colour{c.arg(0).asFloat(), c.arg(1).asFloat(), c.arg(2).asFloat()};
    world.fog.sunLight = colour;
    // The override lasts until resetSunLight clears it.
    world.fog.sunLightOverride = true;
    return {};
}

Value resetSunLight(World& world, CallContext&) {
    // The stored colour is left as it is; only the override stops.
    world.fog.sunLightOverride = false;
    return {};
}

Value setSoundBlend(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, "setsoundblend: not an entity");
    if (e.classname != "sound_blend") throw std::runtime_error("Entity is not a sound_blend");
    const float lerp = c.arg(2).asFloat();
    // Both 0 and 1 are accepted.
    if (lerp < 0.0f || lerp > 1.0f) throw std::runtime_error("Lerp must be between 0.0f and 1.0f");
    script::Object& o = *e.object;
    keys::kSoundBlend1.set(o, c.arg(0).toString());
    keys::kSoundBlend2.set(o, c.arg(1).toString());
    keys::kSoundBlend.set(o, lerp);
    return {};
}

Value setLookAtText(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, onNonEntity("setlookattext"));
    // Only the texts that are passed are overwritten; missing arguments leave the old values.
    if (c.argc >= 1) keys::kLookAtName.set(*e.object, combatLookAtText(c.arg(0)));
    if (c.argc >= 2) keys::kLookAtSub.set(*e.object, combatLookAtText(c.arg(1)));
    return {};
}

}  // namespace combat_builtins
}  // namespace tlm::game
