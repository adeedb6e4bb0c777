/*
 * Checks how vehicles get collision clips from a collision-map entity. The fixture loads vehicle
 * entities, each test calls state() on them, and world->syncEntityClips builds the clip list that
 * clipOf searches by entity number. A vehicle has no contents until it has a state. After that, a
 * truck gets a clip from inline model 1, with contents that change with its spawnflags, while a
 * tank gets no clip and fixed contents instead. Lookups are cached per model, and a collision map
 * that names no inline model warns only once.
 */
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_clips_test {

class VehicleClipsTest : public tlm::test::VehicleLevelTest {
protected:
    // Scans the whole clip list for the named entity's number and returns null when no clip
    // carries it. Tests use the null result to show a vehicle got no clip.
    const EntityClip* clipOf(const std::string& targetname) const {
        for (const EntityClip& c : world->collision.entityClips()) {
            if (c.entity == named(targetname).number) return &c;
        }
        return nullptr;
    }
};

TEST_F(VehicleClipsTest, VehiclesTakeTheirModelsCollisionMap) {
    tlm::test::MapEntity flagged = vehicleEntity("flagged", "xmodel/truck", "truck", "0 300 0");
    flagged.emplace_back("spawnflags", "1");
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0"), flagged,
               vehicleEntity("tank", "xmodel/tank", "tank", "0 -600 0")});
    // Without a state a vehicle is no solid.
    EXPECT_EQ(world->entityContents(named("truck")), 0u);
    // Giving each vehicle a state is what lets the sync below build their clips, so these calls
    // must come first.
    for (const char* name : {"truck", "flagged", "tank"}) state(name);
    world->syncEntityClips();

    const EntityClip* truck = clipOf("truck");
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->model, 1);
    EXPECT_EQ(truck->contents, 0x800000u);
    EXPECT_TRUE(truck->collmapClip);
    EXPECT_EQ(truck->origin, (Vec3{0, -300, 0}));
    ASSERT_NE(clipOf("flagged"), nullptr);
    // The only difference from "truck" is spawnflags 1, which turns contents 0x800000 into
    // 0xA00000.
    EXPECT_EQ(clipOf("flagged")->contents, 0xA00000u);
    EXPECT_EQ(clipOf("tank"), nullptr);

    EXPECT_EQ(world->entityContents(named("truck")), 0x800000u);
    EXPECT_EQ(world->entityContents(named("flagged")), 0xA00000u);
    // The tank's lookup found no collision map, so it is stored as an empty name marked known and
    // is not searched again.
    EXPECT_EQ(world->entityContents(named("tank")), 0x2080u);
    EXPECT_EQ(state("tank").collmap, "");
    EXPECT_TRUE(state("tank").collmapKnown);
}

TEST_F(VehicleClipsTest, EachModelIsSearchedOnce) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0"),
               vehicleEntity("second", "xmodel/truck", "truck", "0 300 0")});
    EXPECT_EQ(world->lookupVehicleCollmap(named("truck")), "*1");
    // The collision-map entity is renamed after the first lookup. The second truck still gets "*1"
    // and only one entry is stored, so the result must come from the cache.
    named("XModel/Truck").object->set("targetname", Value("elsewhere"));
    EXPECT_EQ(world->lookupVehicleCollmap(named("second")), "*1");
    EXPECT_EQ(world->vehicles.collmaps.size(), 1u);
}

TEST_F(VehicleClipsTest, ACollisionMapThatIsNoInlineModelWarnsOnce) {
    loadLevel({vehicleEntity("one", "xmodel/tank", "tank", "0 -300 0"),
               vehicleEntity("two", "xmodel/tank", "tank", "0 300 0"),
               {{"classname", "script_vehicle_collmap"}, {"targetname", "xmodel/TANK"}, {"model", "x"}}});
    state("one");
    state("two");
    world->syncEntityClips();
    // Two vehicles and two syncs still yield a single warning line.
    world->syncEntityClips();
    EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: Cannot use empty vehicle collmap for [xmodel/tank]"}));
    EXPECT_EQ(clipOf("one"), nullptr);
    EXPECT_EQ(clipOf("two"), nullptr);
    // With no usable map, the vehicle falls back to the same contents the tank had.
    EXPECT_EQ(world->entityContents(named("one")), 0x2080u);
}

}  // namespace vehicle_clips_test
