// The single-player demo level through the scene's draw list: its soldiers, truck and machine
// gun are drawn with bodies of boxes, the two sides in their own colours, and its trigger
// volumes are not drawn at all.

#include "assets/d3dbsp.hpp"
#include "game/math.hpp"
#include "game/world/world.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/demo_game_sp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace sp_demo_draw_list_test {

using namespace tlm;
using Color = std::array<uint8_t, 4>;

constexpr Color kAlliesCloth{85, 110, 45, 255};
constexpr Color kAxisCloth{80, 90, 120, 255};
constexpr Color kTyre{25, 25, 25, 255};

// The level started and played `frames` world frames with the scripted player.
test::DrawListWorld playedLevel(int frames) {
    auto world = test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    for (int i = 0; i < frames; ++i) {
        test::spDemoInput(*world);
        world->frame(true);
    }
    return test::DrawListWorld(std::move(world), test::spDemoFiles());
}

// High over the compound, looking down on all of it.
render::Camera overhead() {
    render::Camera camera;
    camera.origin = {0.0f, 0.0f, 1500.0f};
    camera.pitch = 89.0f;
    return camera;
}

// The vertices last skinned for the entity.
const std::vector<render::GpuVertex>* bodyOf(const test::DrawListWorld& w, const game::Entity& e) {
    for (const auto& [key, vertices] : w.memory.skinned)
        if (key.first == e.number) return &vertices;
    return nullptr;
}

const game::Entity& named(const game::World& world, const std::string& targetname) {
    for (const auto& e : world.entities)
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) return *e;
    throw std::runtime_error("no entity " + targetname);
}

std::set<Color> colorsOf(const std::vector<render::GpuVertex>& vertices) {
    std::set<Color> out;
    for (const render::GpuVertex& v : vertices) out.insert(v.color);
    return out;
}

float height(const std::vector<render::GpuVertex>& vertices) {
    float low = 1e9f, high = -1e9f;
    for (const render::GpuVertex& v : vertices) {
        low = std::min(low, v.position[2]);
        high = std::max(high, v.position[2]);
    }
    return high - low;
}

TEST(SpDemoDrawList, EverySoldierStandsInABodyOfItsTeamsColour) {
    test::DrawListWorld w = playedLevel(20);
    w.draw(overhead());
    int soldiers = 0;
    std::set<std::string> teams;
    for (const auto& e : w.world->entities) {
        if (!e->isActor || e->isSpawner || e->object->freed || !w.world->isAlive(*e)) continue;
        const std::string team = e->object->get("team").toString();
        SCOPED_TRACE(std::to_string(e->number) + " " + team);
        const std::vector<render::GpuVertex>* body = bodyOf(w, *e);
        ASSERT_NE(body, nullptr) << "not drawn";
        // Legs, body, head, arms and rifle: seven boxes of eight corners, as tall as a man.
        EXPECT_EQ(body->size(), 7u * 8u);
        EXPECT_GT(height(*body), 60.0f);
        const std::set<Color> colors = colorsOf(*body);
        EXPECT_TRUE(colors.count(team == "axis" ? kAxisCloth : kAlliesCloth));
        EXPECT_FALSE(colors.count(team == "axis" ? kAlliesCloth : kAxisCloth));
        teams.insert(team);
        ++soldiers;
    }
    EXPECT_EQ(soldiers, 10) << "five allies, four axis and the gunner";
    EXPECT_EQ(teams, (std::set<std::string>{"allies", "axis"}));
}

TEST(SpDemoDrawList, TheTrucksWheelsTurnAsItDrives) {
    // The truck sets off after 1 s; its wheels are drawn at many turns while it drives.
    auto world = test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    test::DrawListWorld w(std::move(world), test::spDemoFiles());
    const game::Entity& truck = named(*w.world, "truck");
    int tilted = 0;
    for (int frame = 0; frame < 60; ++frame) {
        test::spDemoInput(*w.world);
        w.world->frame(true);
        w.draw(overhead());
        const std::vector<render::GpuVertex>* body = bodyOf(w, truck);
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->size(), 7u * 8u) << "chassis, cab, bed and four wheels";
        // A wheel standing square has its corners 0 or 20 units over the truck's origin.
        const float z = truck.object->get("origin").asVector()[2];
        bool square = true;
        for (const render::GpuVertex& v : *body)
            if (v.color == kTyre && std::fabs(v.position[2] - z - 10.0f) < 9.0f) square = false;
        if (!square) ++tilted;
    }
    EXPECT_GT(tilted, 10);
    EXPECT_GT(truck.object->get("origin").asVector()[0], -500.0f) << "the truck drove";
}

TEST(SpDemoDrawList, TheMachineGunStandsOnItsTripod) {
    test::DrawListWorld w = playedLevel(1);
    const game::Entity& gun = named(*w.world, "yard_mg");
    const game::Vec3 at = gun.object->get("origin").asVector();
    int drawn = 0;
    for (const render::DrawItem& item : w.draw(overhead())) {
        if (!item.model || std::fabs(item.transform[12] - at[0]) > 0.5f || std::fabs(item.transform[13] - at[1]) > 0.5f)
            continue;
        ++drawn;
        uint32_t indices = 0;
        for (const render::Batch& batch : item.model->batches) indices += batch.indexCount;
        EXPECT_EQ(indices, 3u * 36u) << "tripod, cradle and gun";
    }
    EXPECT_EQ(drawn, 1);
}

TEST(SpDemoDrawList, NoTriggerVolumeIsDrawn) {
    test::DrawListWorld w = playedLevel(1);
    // Inline models 2 to 5 are the door's use trigger, the yard objective and the save points.
    for (int model = 2; model <= 5; ++model) EXPECT_EQ(w.world->bsp->modelSoups(model).second, 0) << model;
    EXPECT_GT(w.world->bsp->modelSoups(1).second, 0) << "the door";
    std::set<int> brushes;
    for (const auto& [number, batches] : w.scene.brushBatches) brushes.insert(number);
    EXPECT_EQ(brushes, std::set<int>{1});
    int doors = 0;
    for (const render::DrawItem& item : w.draw(overhead())) doors += item.brush != nullptr;
    EXPECT_EQ(doors, 1);
}

}  // namespace sp_demo_draw_list_test
