#pragma once

// The weapon staging's surroundings over a rig's weapon: the view, flash, aim blend, view
// motion and the output the staging writes to.

#include "client/shot/shot_weapon.hpp"
#include "game/weapons/view_motion.hpp"
#include "render/view_weapon.hpp"
#include "support/weapon_rig.hpp"

#include <sstream>
#include <string>

namespace tlm::test {

struct ShotWeaponStaging {
    explicit ShotWeaponStaging(WeaponRig& weaponRig, game::World* world = nullptr)
        : rig{weaponRig.weapon, world, view, flash, aimBlend, aimWeapon, motion, adsToggle, out, 60.0f, 0.0f, 0, {}} {}
    ShotWeaponStaging(const ShotWeaponStaging&) = delete;
    ShotWeaponStaging& operator=(const ShotWeaponStaging&) = delete;

    client::ShotWeaponRig& operator*() { return rig; }

    render::Camera view;
    render::ViewFlash flash;
    game::AimBlend aimBlend;
    std::string aimWeapon;
    game::ViewWeaponMotion motion;
    bool adsToggle = true;
    std::ostringstream out;
    client::ShotWeaponRig rig;
};

}  // namespace tlm::test
