#pragma once

// A room for turret tests: a floor at z = 0 over x, y in [-1024, 1024], a wall behind the
// guns over x in [-300, -290] and one ahead over x in [900, 910]. The turret model
// "xmodel/mg" pivots at "tag_aim" and "tag_aim_animated" 20 units up, with the flash 40 units
// ahead of the pivot, the butt 30 behind, the brass 5 ahead and the player's eye 30 behind
// and 20 above the pivot; "xmodel/mg_bare" has no flash or brass.
// The weapon "mg42" is a turret weapon with arcs 45/45/10/20.

#include "game/turrets/turret_setup.hpp"
#include "game/world/general_script.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::test {

inline const WeaponKeys kMg42Keys = {
    {"weaponType", "bullet"},         {"weaponClass", "turret"},          {"rightArc", "45"},
    {"leftArc", "45"},                {"topArc", "10"},                   {"bottomArc", "20"},
    {"yawConvergenceTime", "1"},      {"pitchConvergenceTime", "1"},      {"suppressionTime", "2"},
    {"aiSpread", "2"},                {"playerSpread", "1"},              {"maxRange", "1000"},
    {"fireTime", "0.1"},              {"fireSound", "mg_fire"},           {"loopFireSound", "mg_loop"},
    {"loopFireSoundPlayer", "mg_loop_plr"}, {"stopFireSound", "mg_stop"}, {"worldFlashEffect", "muzzle"},
    {"shellEjectEffect", "shell"},    {"useHintString", "PLATFORM_USEMG"}, {"dropHintString", "PLATFORM_DROPMG"},
    {"minHorTurnSpeed", "0"},         {"maxHorTurnSpeed", "360"},         {"minVertTurnSpeed", "0"},
    {"maxVertTurnSpeed", "360"},      {"stance", "prone"},                {"damage", "50"},
};

inline std::vector<TestBone> turretBones(bool flash) {
    std::vector<TestBone> bones = {
        {"tag_origin"},
        {"tag_aim", 0, {0, 0, 20}},
        {"Tag_Aim_Animated", 0, {0, 0, 20}},
        {"tag_butt", 2, {-30, 0, 0}},
        {"tag_player", 2, {-30, 0, 20}},
    };
    if (flash) {
        bones.push_back({"TAG_FLASH", 2, {40, 0, 0}});
        bones.push_back({"tag_brass", 2, {5, 0, 0}});
    }
    return bones;
}

class TurretLevelTest : public GeneralScriptTest {
protected:
    void SetUp() override {}

    // Loads the room with the player at `playerOrigin` and the map entities, and starts it as
    // far as the level script. `weapon` changes keys of the turret weapon (an empty value
    // drops the key).
    void loadLevel(const std::vector<MapEntity>& extra = {}, const WeaponKeys& weaponChanges = {},
                   const std::string& playerOrigin = "-100 0 0") {
        addTestModel(folder, "mg", turretBones(true));
        addTestModel(folder, "mg_bare", turretBones(false));
        WeaponKeys keys;
        for (const auto& [k, v] : kMg42Keys) {
            bool changed = false;
            for (const auto& [ck, cv] : weaponChanges) {
                if (ck == k) {
                    changed = true;
                    if (!cv.empty()) keys.emplace_back(k, cv);
                }
            }
            if (!changed) keys.emplace_back(k, v);
        }
        for (const auto& [ck, cv] : weaponChanges) {
            bool known = false;
            for (const auto& [k, v] : kMg42Keys) known = known || k == ck;
            if (!known && !cv.empty()) keys.emplace_back(ck, cv);
        }
        folder.add("weapons/sp/mg42", weaponFile(keys));
        std::vector<MapEntity> entities = {{{"classname", "info_player_start"}, {"origin", playerOrigin}}};
        entities.insert(entities.end(), extra.begin(), extra.end());
        MapBuilder map;
        map.box({-1024, -1024, -16}, {1024, 1024, 0});
        map.box({-300, -1024, 0}, {-290, 1024, 256});
        map.box({900, -1024, 0}, {910, 1024, 256});
        load(map, entities);
        world->prepareStart();
        lines.clear();
    }

    // A map turret of the weapon at the origin.
    static MapEntity turretEntity(const std::string& targetname, const std::string& origin = "0 0 0",
                                  std::vector<std::pair<std::string, std::string>> keys = {},
                                  const std::string& model = "xmodel/mg") {
        MapEntity e = {{"classname", "misc_turret"}, {"targetname", targetname}, {"origin", origin},
                       {"angles", "0 0 0"},         {"model", model},            {"weaponinfo", "mg42"}};
        for (auto& k : keys) {
            bool replaced = false;
            for (auto& [name, value] : e) {
                if (name == k.first) {
                    value = k.second;
                    replaced = true;
                }
            }
            if (!replaced) e.push_back(std::move(k));
        }
        return e;
    }

    game::Entity& named(const std::string& targetname) const {
        for (const auto& e : world->entities) {
            if (e->object->get("targetname").toString() == targetname) return *e;
        }
        throw std::runtime_error("no entity " + targetname);
    }
    game::TurretState& turret(const std::string& targetname) const {
        game::Entity& e = named(targetname);
        if (!e.turret) throw std::runtime_error(targetname + " is no turret");
        return *e.turret;
    }
    // The notifies raised on the entity from now on, in order.
    std::shared_ptr<std::vector<std::string>> recordNotifies(const game::Entity& e) {
        auto seen = std::make_shared<std::vector<std::string>>();
        const script::ObjectPtr target = e.object;
        world->vm.notifyHook = [seen, target](const script::ObjectPtr& o, const std::string& event,
                                              const std::vector<script::Value>&) {
            if (o == target) seen->push_back(event);
        };
        return seen;
    }
};

}  // namespace tlm::test
