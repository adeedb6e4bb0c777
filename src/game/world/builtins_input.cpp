// The local player's buttons, keys, view angles, movement and aim, as the owner last
// wrote them.

#include "game/move/buttons.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtins_general.hpp"
#include "game/input/client_input.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// A use press counts if either the activate button or the use-reload button is down.
constexpr uint32_t kUseButtons = kButtonActivate | kButtonUseReload;
// Raw movement values are scaled so that 127 reads as 1.0 and -127 as -1.0.
constexpr float kMoveScale = 1.0f / 127.0f;

// Held now or pressed since the last frame, so that a tap within one frame is seen.
Value anyDown(const World& world, uint32_t buttons) {
    return Value(int32_t{((world.localInput.heldButtons | world.localInput.pressedButtons) & buttons) != 0 ? 1 : 0});
}

}  // namespace

void World::setHeldButtons(uint32_t held) {
    // Only buttons that go from up to down are added to pressedButtons. For example, with held
    // 0b01 and a new state of 0b11, bit 0b10 is added. Bits stay set here until something else
    // clears them.
    localInput.pressedButtons |= held & ~localInput.heldButtons;
    localInput.heldButtons = held;
}

namespace general {

Value meleeButtonPressed(World& world, CallContext& c) {
    world.requirePlayer(c.self, notAPlayer("meleebuttonpressed"));
    return anyDown(world, kButtonMelee);
}

Value attackButtonPressed(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    return anyDown(world, kButtonAttack);
}

Value useButtonPressed(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    return anyDown(world, kUseButtons);
}

Value buttonPressed(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    const std::string key = c.argc > 0 ? c.arg(0).toString() : std::string();
    // A missing argument and an empty name both fail with the usage message.
    if (key.empty()) throw std::runtime_error("usage: buttonPressed(<button name>)");
    // Without a client input object, every key reads as not pressed.
    return Value(int32_t{world.localInput.clientInput && world.localInput.clientInput->keyDown(key) ? 1 : 0});
}

Value getCommandFromKey(World& world, CallContext& c) {
    const std::string key = c.argc > 0 ? c.arg(0).toString() : std::string();
    // This query does not require a player, and it gives the empty string when there is no client
    // input.
    return Value(world.localInput.clientInput ? world.localInput.clientInput->commandFromKey(key) : std::string());
}

Value getPlayerAngles(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    return Value(world.localInput.inputAngles);
}

Value getNormalizedMovement(World& world, CallContext& c) {
    world.requirePlayer(c.self);
    // Index 0 is forward and index 1 is right; the returned z is always 0.
    const float forward = static_cast<float>(world.localInput.inputMove[0]) * kMoveScale;
    const float right = static_cast<float>(world.localInput.inputMove[1]) * kMoveScale;
    return Value(Vec3{forward, right, 0.0f});
}

Value playerAds(World& world, CallContext& c) {
    world.requirePlayer(c.self, notAPlayer("playerads"));
    return Value(world.localInput.inputAdsFraction);
}

Value isLookingAt(World& world, CallContext& c) {
    world.requirePlayer(c.self, notAPlayer("islookingat"));
    const Entity* target = world.entityOf(c.arg(0));
    if (!target) throw std::runtime_error("islookingat: parameter 0 is not an entity");
    // The result is 1 only when the look-at number is set (non-negative), equals the target's
    // number, and the target has not been freed.
    const bool looking = world.weapons.lookAtEntity >= 0 && world.weapons.lookAtEntity == target->number && !target->object->freed;
    return Value(int32_t{looking ? 1 : 0});
}

}  // namespace general
}  // namespace tlm::game
