#pragma once

// A single-player World over a tiny map with a HUD context around it: the local weapon held
// from a weapon file, the view time equal to the level time, a 4:3 camera.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/level_script.hpp"
#include "hud/hud_frame.hpp"
#include "hud/hud_rig.hpp"
#include "render/frame_records.hpp"
#include "support/weapon_writer.hpp"

#include <string>

namespace tlm::test {

class HudPieces : public LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        world->levelTime = 10000;
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;  // the view time is the level time
        rig.ctx.player.weapon = &weapon;
    }

    void addWeapon(const std::string& name, const WeaponKeys& keys) {
        folder.add("weapons/sp/" + name, weaponFile(keys));
    }

    void hold(const std::string& name) {
        weapon.weaponName = name;
        weapon.weaponDef = game::weapon(*world, name);
    }

    hud::HudFrame frameOf(float width, float height) { return hud::makeHudFrame(rig.ctx, width, height); }

    HudRig rig;
    game::PlayerWeapon weapon;
    render::Camera camera;
};

}  // namespace tlm::test
