#pragma once

// The first-person weapon: hands and gun posed by the view animation and the aiming layers,
// placed in front of the camera with their own depth range, and the muzzle flash and shell
// ejection bolted to the gun's tags. Also the view animations of the run, the effects' clock
// and the keeping of the local player's weapon in hand.

#include "assets/xanim.hpp"
#include "game/fx/fx_system.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"
#include "render/draw_list.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {
class GameClient;
}
namespace tlm::netgame {
class NetWeaponSelection;
}

namespace tlm::render {

// Flash and eject requests of the weapon simulation and where the drawn gun's tags were.
struct ViewFlash {
    bool pendingFlash = false;
    bool hasFlashTag = false;
    std::array<float, 3> flashOrigin{};
    std::array<std::array<float, 3>, 3> flashAxis{};
    bool pendingEject = false;
    bool hasBrassTag = false;
    std::array<float, 3> brassOrigin{};
    std::array<std::array<float, 3>, 3> brassAxis{};
};

// What one view weapon draw needs of the weapon in view.
struct ViewWeaponSource {
    std::function<std::string(std::string_view key)> value;
    std::string handModel;  // "xmodel/..." or empty
    std::string gunModel;
    std::string anim;  // without "xanim/"
    float animFrame = 0.0f;
    float ads = 0.0f;
    float adsUpWeight = 0.0f;
    float adsDownWeight = 0.0f;
    std::array<float, 3> offset{};  // along forward, right, up
    std::array<float, 3> angles{};  // pitch, yaw, roll
    std::shared_ptr<ViewFlash> flash;
    int32_t slot = -1;  // skinning slot: -1 local, -2 killcam
};

// The view animations of the run by lower-cased name; empty where the file was missing or broken.
struct ViewAnimCache {
    std::map<std::string, std::optional<assets::XAnim>> anims;
};

// "xanim/" + the lower-cased name, parsed on first use; null when it cannot be had. A parse
// error is reported once on standard error.
const assets::XAnim* viewAnim(ViewAnimCache& cache, const fs::Vfs& vfs, const std::string& name);

// The view weapon's surroundings: the draw list's context (world, scene, device, files,
// model services, effect system, frame fraction, effect time override), the animations and
// the effect files.
struct ViewWeaponContext {
    SceneDrawContext& draw;
    ViewAnimCache& anims;
    tlm::game::FxSystem::EffectLoader loadEffect;
};

// The time effects start on: the override when set, else the view time; 0 without a world.
int64_t fxTime(const SceneDrawContext& context);

// Appends the hands then the gun item. `visible` false: the items go to a list that is
// thrown away, so the muzzle flash is not started (tags and shell ejection still are).
void addViewWeaponItems(ViewWeaponContext& context, std::vector<DrawItem>& list, const Camera& camera,
                        const ViewWeaponSource& source, bool visible);

// The aiming weights, the gun's offsets and its angles (motion, bob and kick) into the source.
void applyViewMotion(ViewWeaponSource& source, const tlm::game::AimBlend& aimBlend,
                     const tlm::game::ViewWeaponMotion& motion, const tlm::game::GunBob& gunBob,
                     const tlm::game::RecoilKick& recoil);

// The local player's weapon and the view motion the main loop steps for it.
struct LocalViewWeapon {
    const tlm::game::PlayerWeapon& weapon;
    const tlm::game::AimBlend& aimBlend;
    const tlm::game::ViewWeaponMotion& motion;
    const tlm::game::GunBob& gunBob;
    const tlm::game::RecoilKick& recoil;
    std::shared_ptr<ViewFlash> flash;
};

void addLocalViewWeapon(ViewWeaponContext& context, std::vector<DrawItem>& list, const Camera& camera,
                        const LocalViewWeapon& local, bool visible);

// The key's text from the definition in use: binoculars, else the offhand item, else the weapon.
std::string localWeaponValue(const tlm::game::PlayerWeapon& weapon, std::string_view key);

// Bolts of the flash and eject effects: the tag's last drawn place; false while the gun lacks it.
bool flashTagCallback(const ViewFlash& flash, tlm::game::FxTag& tag);
bool brassTagCallback(const ViewFlash& flash, tlm::game::FxTag& tag);

// The local weapon's hold on the world and its weapon in hand, once per pass before the
// weapon step. `bindHooks` installs the client's hook bodies; `seen` is the player's weapon
// name of the last pass and `wanted` the weapon to equip, both kept by the caller; `input`
// gets the clear request when a script took the weapon away.
struct LocalEquip {
    tlm::game::PlayerWeapon& weapon;
    tlm::game::PlayerWeapon::Input& input;
    std::function<void(tlm::game::PlayerWeapon&)> bindHooks;
    const net::GameClient* client = nullptr;  // network play
    netgame::NetWeaponSelection& selection;
    std::string& seen;
    std::string& wanted;
};
// Nothing without a player entity.
void equipViewWeapon(tlm::game::World& world, const LocalEquip& local);

}  // namespace tlm::render
