#pragma once

// The local player's use targets: the eye point, the search for usable entities in front of
// the player, the hint the HUD shows for the best one, the pickup prompt of weapon items and
// the use itself.

#include "game/math.hpp"
#include "game/weapons/weapons_state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

struct UseCandidate {
    Entity* entity = nullptr;
    float score = 0.0f;  // lower is better: distance plus an angle penalty
};

// The facts that decide a weapon item's pickup prompt; names lower-case.
struct PickupPromptInput {
    std::string weapon;
    bool isItem = false;
    bool isOffhand = false;
    int32_t slot = 0;  // 1 "primary", 2 "primaryb", else 0
    std::array<std::string, 3> slotWeapons;  // [1] primary, [2] primaryb; [0] stays empty
    std::string currentWeapon;
    int32_t currentSlot = 0;
};

// The binoculars states of the player weapon.
inline bool binocularsState(int32_t weaponState) { return weaponState >= 17 && weaponState <= 22; }

// The local player's eye: the turret's "tag_player" while on a turret, else origin, view
// height and lean.
Vec3 playerEye(World& world);
// Usable entities whose sight to the eye is clear, best first.
std::vector<UseCandidate> scanUsables(World& world, const Vec3& eye, const Vec3& view);
// The same among the given entities, a part of the world's live list in its order that holds
// every trigger, weapon item and actor.
std::vector<UseCandidate> scanUsables(World& world, const Vec3& eye, const Vec3& view,
                                      const std::vector<Entity*>& entities);
// Recomputes the use target and its hint.
void findPlayerUseEntity(World& world);
// The local player uses the entity.
void usePlayerEntity(World& world, Entity& e);
// The pickup prompt key of a weapon item for the local player.
std::string pickupHintText(World& world, const std::string& weapon);
std::string pickupPrompt(const PickupPromptInput& in);
// The hint of a usable vehicle with the given turret weapon.
PlayerUseHint vehicleUseHint(World& world, const std::string& turretWeapon);

}  // namespace tlm::game
