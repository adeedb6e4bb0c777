#pragma once

// What a killcam replay draws: the followed player's hands and gun, and the world as the
// archive held it around the killing.

#include "game/killcam/killcam_replay.hpp"
#include "render/draw_list.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tlm::render {

struct KillcamRig;
struct ViewWeaponContext;

// "xmodel/" + the name unless it is empty or has the prefix already.
std::string withModelPrefix(const std::string& name);

// The replayed weapon's value for the key.
std::string killcamWeaponValue(ViewWeaponContext& context, const tlm::game::MpKillcamView& view, std::string_view key);

// The followed player's hands and gun; nothing when his weapon has no definition. While the
// scope overlay is up they are posed for their tags but not drawn.
void addKillcamViewWeapon(ViewWeaponContext& context, const KillcamRig& rig, std::vector<DrawItem>& list,
                          const Camera& camera, const tlm::game::MpKillcamView& view);

// The scene draw list of the replayed world when the world's killcam view is active, else the
// ordinary one. The live entities, previous poses and animation states come back on every
// exit, a throw included.
std::vector<DrawItem> buildKillcamScene(SceneDrawContext& context, const Camera& camera, float fraction);

}  // namespace tlm::render
