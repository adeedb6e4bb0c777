#pragma once

// Turret records: setup from the turret weapon file and spawn keys, the map's turrets at
// level start, the turret of a script value, and the bone rotations that show its aim.

#include "assets/xpose.hpp"

#include <string>
#include <vector>

namespace tlm::assets {
struct XModelParts;
}
namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct Entity;
struct TurretState;

// Builds the entity's turret record from the weapon, replacing any earlier one. Throws
// "Couldn't find weapon [<name>]" and keeps the earlier record when the weapon has no
// definition.
TurretState& initTurret(World& world, Entity& e, const std::string& weaponName);
// Sets up every "misc_turret" and "misc_mg42" of the entity list from its "weaponinfo";
// failures are printed.
void initMapTurrets(World& world);
// The turret record of the entity the value names; throws "not an entity" or "entity type
// [<class>] is not a turret".
TurretState& turretOf(World& world, const script::Value& v);
// The rotations of the aim bones ("tag_aim", "tag_aim_animated") and the flash bone for
// the aim, by bone index.
std::vector<assets::BoneRotation> turretBoneControls(const assets::XModelParts& skeleton, float pitch, float yaw,
                                                     float dropOffset);

}  // namespace tlm::game
