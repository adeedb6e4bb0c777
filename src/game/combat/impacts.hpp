#pragma once

// Bullet impacts: tracers, whizbys, impact sounds by surface, impact effects and bullet-hole
// marks, the impact effect table read from the "fx/" folders, and how much of a sight line
// the sight-blocking spheres of running effects let through.

#include "game/collision/collision_world.hpp"
#include "game/combat/combat_state.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tlm::game {

class World;
struct Entity;

// Rows of the impact table, an even kind "normal" and the next one its "reflect" companion.
inline constexpr std::array<std::string_view, kImpactKindCount> kImpactKinds = {
    "bullet_small_normal", "bullet_small_reflect", "bullet_large_normal", "bullet_large_reflect",
    "shotgun_normal",      "shotgun_reflect",      "bullet_ap_normal",    "bullet_ap_reflect",
    "grenade_bounce",      "grenade_explode",      "rocket_explode"};
// Surface types by the 5-bit value in bits 20 to 24 of a trace's surface flags.
inline constexpr std::array<std::string_view, kSurfaceTypeCount> kSurfaceTypes = {
    "default", "bark",  "brick",   "carpet", "cloth", "concrete", "dirt",    "flesh",
    "foliage", "glass", "grass",   "gravel", "ice",   "metal",    "mud",     "paper",
    "plaster", "rock",  "sand",    "snow",   "water", "wood",     "asphalt"};

// Applies one impact table file's text: lines "kind,surface,effect" set entries; others are
// ignored.
void applyImpactTableText(std::string_view text, ImpactTable& table);

// The sights and sounds of one bullet trace ending at `trace`.
void bulletImpact(World& world, Entity& shooter, const WeaponDef* weaponDef, const Vec3& start, const Vec3& end,
                  const TraceResult& trace, Entity* hit);
// The effect of a kind on a surface, loading the table on first use; empty when none.
std::string impactEffect(World& world, int32_t kind, int32_t surface);
// The effect to queue as a bullet-hole mark when the impact's own effects leave none.
std::string impactMarkFallback(World& world, int32_t kind, int32_t surface);
// Whether the effect file holds a "Decal" element; cached per name.
bool effectHasDecal(World& world, const std::string& name);
// Sight contents with the characters' bodies.
inline constexpr uint32_t kSightMask = 0x0280D803u;
// A sight line dimmed below this by the sight blockers counts as blocked.
inline constexpr float kMinSightVisibility = 0.2f;
// The fraction of a sight line from a to b that the sight blockers let through.
float fxVisibility(const World& world, const Vec3& a, const Vec3& b);
// The entity number (-1 for none) and hit location name a bullet along the segment would hit.
std::pair<int32_t, std::string> debugBulletLocation(World& world, const Vec3& start, const Vec3& end,
                                                     const Entity* skip);

}  // namespace tlm::game
