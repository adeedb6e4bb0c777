#pragma once

// A room for bullet tests: concrete walls, a snow floor patch, thin penetrable wood walls,
// a damage trigger brush (inline model 1), weapon files, and posed bodies whose torso box
// (16 x 16 x 20) sits 40 above their origin.

#include "game/combat/combat_state.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <string>
#include <vector>

namespace tlm::test {

inline constexpr uint32_t kRoomConcreteSurface = 5u << 20;
inline constexpr uint32_t kRoomWoodSurface = 21u << 20;

class BulletRoom : public LevelFixture {
protected:
    // The room spans x and y -1024..1024 and z 0..512; the far wall's face is x = 1024.
    // Thin wood walls (contents 0x11): at x 300..300.2 for y -100..-50, and x 300..300.3
    // for y 50..100.
    void build(std::vector<MapEntity> entities, bool mp = false) {
        MapBuilder map;
        const int concrete = map.material("test/concrete", 1, kRoomConcreteSurface);
        const int wood = map.material("test/wood", 0x11, kRoomWoodSurface);
        const int trigger = map.material("test/trigger", 0x40000000);
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        map.box({300, -100, 0}, {300.2f, -50, 200}, wood);
        map.box({300, 50, 0}, {300.3f, 100, 200}, wood);
        map.beginModel();
        map.box({-8, -8, 0}, {8, 8, 64}, trigger);
        map.endModel();
        addBody();
        entities.insert(entities.begin(), MapEntity{{"classname", "info_player_start"}, {"origin", "-900 0 0"}});
        load(map, entities, mp);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
    }

    void addBody() {
        XModelFile model;
        model.slots[0].name = "body_lod0";
        model.mins = {-16, -16, 0};
        model.maxs = {16, 16, 72};
        model.materialLists.push_back({});
        model.boneBoxes = {{{0, 0, 0}, {0, 0, 0}}, {{-8, -8, -10}, {8, 8, 10}}};
        folder.add("xmodel/body", writeXModel(model));
        XModelPartsFile parts;
        parts.rootCount = 1;
        parts.names = {"tag_origin", "torso"};
        parts.children = {{0, {0, 0, 50}, {}}};
        parts.hitClasses = {0, 4};
        folder.add("xmodelparts/body_lod0", writeXModelParts(parts));
    }

    void addWeapon(const std::string& name, const WeaponKeys& keys) {
        folder.add("weapons/sp/" + name, weaponFile(keys));
        folder.add("weapons/mp/" + name, weaponFile(keys));
    }

    // A posed actor (or player) at the origin, facing +x.
    game::Entity* body(const game::Vec3& origin, const std::string& team, bool player = false) {
        game::Entity* e = world->spawnEntity(player ? "player" : "actor");
        (player ? e->isPlayer : e->isActor) = true;
        e->object->set("health", 1000);
        e->object->set("model", "xmodel/body");
        e->object->set("origin", origin);
        e->object->set("angles", game::Vec3{0, 0, 0});
        e->object->set("team", team);
        world->syncEntityClips();
        return e;
    }

    int32_t health(const game::Entity* e) const { return e->object->get("health").asInt(); }
};

}  // namespace tlm::test
