#pragma once

// A multiplayer draw-list world with view weapons: the weapon files "rifle_mp" (hands, gun,
// animations, flash and shell effects, zoom 50, a hip view kick), "bolt_mp" (a bolt action), "scoped_mp" (a
// scope reticle, zoom 30), "plain_mp" (reticle "none", no zoom), "bare_mp" (a gun without
// tags, shell "none") and "dud_mp" (no models); an effect system and a loader that records
// what it loads.
//
// The hands "xmodel/hands" have "tag_weapon" 10 ahead and 5 down and "tag_ads" 5 left; the
// gun "xmodel/rifle" has "tag_flash" 30 ahead, 2 up and "tag_brass" 12 ahead, 3 up. The
// animation "hands_idle" (31 frames at 20) moves "tag_weapon" forward by its frame,
// "hands_reload" (41 frames at 20) likewise, and "hands_ads_up" (11 frames) moves "tag_ads"
// up by its frame.

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"
#include "render/view_weapon.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"
#include "support/xanim_writer.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

inline XAnimFile slideAnim(const char* bone, uint16_t frames, int16_t rate, int axis) {
    XAnimFile anim;
    anim.frameCount = frames;
    anim.frameRate = rate;
    XAnimFileBone b;
    b.name = bone;
    std::array<float, 3> end{};
    end[size_t(axis)] = float(frames - 1);
    b.trans.frames = {0, uint16_t(frames - 1)};
    b.trans.keys = {{0.0f, 0.0f, 0.0f}, end};
    anim.bones.push_back(b);
    return anim;
}

inline void addViewWeaponFiles(GameFolder& folder) {
    addSkinnedTestModel(folder, "hands",
                        {{"tag_origin", -1, {}, {}},
                         {"tag_weapon", 0, {10.0f, 0.0f, -5.0f}, {}},
                         {"tag_ads", 0, {0.0f, 5.0f, 0.0f}, {}}},
                        testTriangles({0, 1, 2}), {"mc/skin", "mc/skin", "mc/skin"});
    addSkinnedTestModel(folder, "rifle",
                        {{"tag_origin", -1, {}, {}},
                         {"tag_flash", 0, {30.0f, 0.0f, 2.0f}, {}},
                         {"tag_brass", 0, {12.0f, 0.0f, 3.0f}, {}}},
                        testTriangles({0}), {"mc/skin"});
    addSkinnedTestModel(folder, "stub", {{"tag_origin", -1, {}, {}}}, testTriangles({0}), {"mc/skin"});
    folder.add("xanim/hands_idle", writeXAnim(slideAnim("tag_weapon", 31, 20, 0)));
    folder.add("xanim/hands_reload", writeXAnim(slideAnim("tag_weapon", 41, 20, 0)));
    folder.add("xanim/hands_ads_up", writeXAnim(slideAnim("tag_ads", 11, 30, 2)));

    const WeaponKeys rifle = {{"handModel", "hands"},          {"gunModel", "rifle"},
                              {"idleAnim", "hands_idle"},      {"reloadAnim", "hands_reload"},
                              {"adsUpAnim", "hands_ads_up"},   {"viewFlashEffect", "fx/muzzle"},
                              {"shellEjectEffect", "fx/shell"}, {"boltAction", "0"},
                              {"adsZoomFov", "50"},            {"adsZoomInFrac", "0.05"},
                              {"adsZoomOutFrac", "0.1"},      {"hipViewKickPitchMin", "5"},
                              {"hipViewKickPitchMax", "10"},  {"hipViewKickCenterSpeed", "100"}};
    folder.add("weapons/mp/rifle_mp", weaponFile(rifle));
    WeaponKeys bolt = rifle;
    bolt.push_back({"boltAction", "1"});
    bolt.erase(bolt.begin() + 7);
    folder.add("weapons/mp/bolt_mp", weaponFile(bolt));
    WeaponKeys scoped = rifle;
    scoped.push_back({"adsOverlayReticle", "crosshair_scope"});
    scoped[8] = {"adsZoomFov", "30"};
    folder.add("weapons/mp/scoped_mp", weaponFile(scoped));
    WeaponKeys plain = rifle;
    plain.push_back({"adsOverlayReticle", "none"});
    plain[8] = {"adsZoomFov", "0"};
    folder.add("weapons/mp/plain_mp", weaponFile(plain));
    folder.add("weapons/mp/bare_mp", weaponFile({{"handModel", "hands"},
                                                 {"gunModel", "stub"},
                                                 {"idleAnim", "hands_idle"},
                                                 {"viewFlashEffect", "fx/muzzle"},
                                                 {"shellEjectEffect", "none"}}));
    folder.add("weapons/mp/dud_mp", weaponFile({{"idleAnim", "hands_idle"}}));
}

struct ViewWeaponWorld : DrawListWorld {
    render::ViewAnimCache anims;
    uint32_t seed = 0x89ABCDEF;
    game::FxSystem fx;
    std::vector<std::string> loaded;  // effect names in the order asked for
    render::ViewWeaponContext view{context, anims, [this](const std::string& name) {
                                       loaded.push_back(name);
                                       return std::make_shared<const assets::EfxEffect>(
                                           assets::parseEfx("Particle\n{\n life 10000\n}\n"));
                                   }};

    ViewWeaponWorld() : DrawListWorld(true) {
        addViewWeaponFiles(folder);
        fx.seed = &seed;
        context.effects = &fx;
    }
};

}  // namespace tlm::test
