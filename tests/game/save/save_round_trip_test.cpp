// Worlds written into a save file, read back and restored into a fresh world the way the
// client loads a save: fog, the player's turret, doors that a script opened or closed, the
// truck on its road and soldiers in the middle of their fight come back as they were saved.

#include "game/ai/bad_places.hpp"
#include "game/save/save_file.hpp"
#include "game/save/state_digest.hpp"
#include "game/save/world_restore.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/world/fog_command.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/demo_game_sp.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm;
using game::Entity;
using game::World;

namespace save_round_trip_test {

// The world's save file read back into `fresh`, whose start has been prepared.
void restoreInto(World& saved, World& fresh) {
    game::SaveRequest request;
    request.name = "round_trip";
    const std::vector<uint8_t> file = game::buildSaveFile(saved, request);
    game::LoadedSave save;
    const std::string error = game::parseSaveFile(file, save);
    if (!error.empty()) throw std::runtime_error(error);
    game::restoreSave(fresh, save);
}

Entity& named(World& world, const std::string& targetname) {
    for (const auto& e : world.entities)
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) return *e;
    throw std::runtime_error("no entity " + targetname);
}

std::unique_ptr<World> spDemoFresh() {
    auto world = test::spDemoWorld();
    world->prepareStart();
    return world;
}

std::unique_ptr<World> spDemoRestored(World& saved) {
    auto world = spDemoFresh();
    restoreInto(saved, *world);
    return world;
}

// The demo level started and played by its scripted player for `frames` frames.
std::unique_ptr<World> spDemoPlayed(int frames) {
    auto world = spDemoFresh();
    world->runLevelMain();
    for (int i = 0; i < frames; ++i) {
        test::spDemoInput(*world);
        world->frame(true);
    }
    world->saves.finishedSaves.clear();
    return world;
}

TEST(SaveRoundTrip, FogComesBackSettledAtItsTarget) {
    struct Case {
        const char* name;
        std::vector<const char*> commands;  // run 1 s apart, the save 1 s after the last
    };
    const Case cases[] = {
        {"linear", {"100 2000 1 0.5 0.25 1 0"}},
        {"exponential", {"0 0 0.002 1 0 0.5 0"}},
        {"in the middle of a transition", {"100 2000 1 0 0 0 0", "300 900 1 1 1 1 5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = spDemoPlayed(0);
        saved->fog.fogSightLimitSq = 1234.0f * 1234.0f;
        for (const char* command : c.commands) {
            game::runFogCommand(saved->fog.fogState, command, saved->levelTime);
            for (int i = 0; i < 20; ++i) saved->frame(true);
        }
        const game::FogState& at = saved->fog.fogState;
        ASSERT_TRUE(at.to.on);
        auto restored = spDemoRestored(*saved);
        const game::FogState& fog = restored->fog.fogState;
        EXPECT_EQ(fog.to, at.to);
        EXPECT_EQ(fog.from, at.to) << "no transition runs after the load";
        EXPECT_EQ(fog.startMs, saved->levelTime);
        EXPECT_EQ(fog.endMs, saved->levelTime);
        EXPECT_EQ(fog.current(saved->levelTime + 50), at.to);
        EXPECT_EQ(restored->fog.fogSightLimitSq, saved->fog.fogSightLimitSq);
        EXPECT_EQ(restored->stateDigest(), saved->stateDigest());
    }
}

TEST(SaveRoundTrip, ThePlayerStaysOnHisTurret) {
    // Only the start prepared: nobody else holds the gun.
    auto saved = spDemoFresh();
    Entity& gun = named(*saved, "yard_mg");
    saved->localInput.onGround = true;
    game::playerUseTurret(*saved, gun);
    for (int i = 0; i < 5; ++i) saved->frame(true);
    const game::PlayerTurretUse use = saved->turrets.player;
    ASSERT_TRUE(use.onTurret());
    ASSERT_EQ(use.turretUse, 1);

    auto restored = spDemoRestored(*saved);
    const game::PlayerTurretUse& back = restored->turrets.player;
    EXPECT_EQ(back.turretUse, use.turretUse);
    EXPECT_EQ(back.turretFlags, use.turretFlags);
    EXPECT_TRUE(back.onTurret());
    ASSERT_NE(game::playerTurretEntity(*restored), nullptr);
    EXPECT_EQ(game::playerTurretEntity(*restored)->number, gun.number);
    EXPECT_EQ(game::playerTurretEntity(*restored)->turret->owner, restored->player->object);
    EXPECT_EQ(restored->stateDigest(), saved->stateDigest());

    // He plays on from the gun and can leave it.
    restored->frame(true);
    EXPECT_TRUE(restored->turrets.player.onTurret());
    game::releasePlayerTurret(*restored, *game::playerTurretEntity(*restored));
    EXPECT_FALSE(restored->turrets.player.onTurret());
}

TEST(SaveRoundTrip, TheTruckComesBackOnItsPathAndTheDigestTellsItsNode) {
    auto saved = spDemoPlayed(6 * 20);
    const Entity& truck = named(*saved, "truck");
    ASSERT_NE(truck.vehicleState, nullptr);
    ASSERT_GT(truck.vehicleState->pathPos.node, 0) << "on its way";
    auto restored = spDemoRestored(*saved);
    const std::string digest = saved->stateDigest();
    EXPECT_NE(digest.find("vehicle " + std::to_string(truck.number) + " node " +
                          std::to_string(truck.vehicleState->pathPos.node) + " switch 0\n"),
              std::string::npos)
        << digest;
    EXPECT_EQ(restored->stateDigest(), digest);
    Entity& back = named(*restored, "truck");
    EXPECT_EQ(back.vehicleState->pathPos.node, truck.vehicleState->pathPos.node);
    EXPECT_EQ(back.vehicleState->pathPos.fraction, truck.vehicleState->pathPos.fraction);

    // Another node is another state.
    back.vehicleState->pathPos.node += 1;
    EXPECT_NE(restored->stateDigest(), digest);
    // It drives on.
    back.vehicleState->pathPos.node -= 1;
    const game::Vec3 at = back.object->get("origin").asVector();
    for (int i = 0; i < 20; ++i) restored->frame(true);
    EXPECT_NE(back.object->get("origin").asVector(), at);
}

// The demo has no "defaultvehicle": a truck whose type has no info loads without one and
// says so once, as the running world does.
TEST(SaveRoundTrip, ATruckWithoutVehicleInfoLoadsWithoutIt) {
    auto saved = spDemoPlayed(20);
    Entity& truck = named(*saved, "truck");
    ASSERT_NE(truck.vehicleState, nullptr);
    truck.object->set("vehicletype", "nosuch");
    std::vector<std::string> lines;
    auto restored = spDemoFresh();
    restored->hooks.print = [&](const std::string& text) { lines.push_back(text); };
    ASSERT_NO_THROW(restoreInto(*saved, *restored));
    const Entity& back = named(*restored, "truck");
    ASSERT_NE(back.vehicleState, nullptr);
    EXPECT_EQ(back.vehicleState->info, nullptr);
    EXPECT_EQ(back.vehicleState->pathPos.node, truck.vehicleState->pathPos.node);
    int said = 0;
    for (const std::string& line : lines) said += line == "Cannot find vehicle info for 'defaultvehicle'";
    EXPECT_EQ(said, 1);
    for (int i = 0; i < 5; ++i) restored->frame(true);
}

TEST(SaveRoundTrip, SoldiersInTheMiddleOfTheirFightComeBackAndThink) {
    auto saved = spDemoPlayed(12 * 20);
    auto restored = spDemoRestored(*saved);
    EXPECT_EQ(restored->stateDigest(), saved->stateDigest());
    // Each living soldier thinks on: its perception time moves with the level.
    for (int i = 0; i < 20; ++i) {
        test::spDemoInput(*restored);
        restored->frame(true);
    }
    int thinking = 0;
    for (const auto& e : restored->entities)
        if (e->isActor && !e->isSpawner && !e->object->freed && restored->isAlive(*e))
            thinking += e->ai.lastPerceptionTime > saved->levelTime ? 1 : 0;
    EXPECT_GT(thinking, 0);
}

// A room with three doors (inline models 1 to 3) across x = 0, each over the link of a
// node pair; all three disconnect their paths at the level start. The level script opens
// door a, opens and closes door b, and leaves door c.
class DoorPaths : public test::LevelFixture {
protected:
    void SetUp() override {
        test::addAiFiles(folder, {}, {});
        test::MapBuilder map = test::aiRoom();
        std::vector<test::AiNode> nodes;
        std::vector<test::MapEntity> entities;
        const char* const names[] = {"door_a", "door_b", "door_c"};
        for (int i = 0; i < 3; ++i) {
            const float y = 300.0f * float(i);
            map.beginModel();
            map.box({-8, y - 64, 0}, {8, y + 64, 128});
            map.endModel();
            const uint16_t left = uint16_t(2 * i);
            nodes.push_back({"node_pathnode", {-100, y, 0}, {{uint16_t(left + 1), 200}}, {}});
            nodes.push_back({"node_pathnode", {100, y, 0}, {{left, 200}}, {}});
            entities.push_back({{"classname", "script_brushmodel"},
                                {"model", "*" + std::to_string(i + 1)},
                                {"spawnflags", "1"},
                                {"targetname", names[i]},
                                {"origin", "0 0 0"}});
        }
        std::vector<std::vector<test::PathLinkSpec>> links;
        for (const test::AiNode& n : nodes) links.push_back(n.links);
        map.paths(test::pathLump(links, test::codedVisibility(std::string((6 * 5 + 7) / 8, '\0'))));
        std::vector<test::MapEntity> all = test::nodeEntities(nodes);
        for (test::MapEntity& e : entities) all.push_back(std::move(e));
        all.push_back({{"classname", "info_player_start"}, {"origin", "-400 -400 0"}});
        folder.addLevelScript("m", R"(main()
{
    a = getent("door_a", "targetname");
    b = getent("door_b", "targetname");
    a moveto(a.origin + (0, 0, 120), 0.1);
    a connectpaths();
    b connectpaths();
    wait 0.2;
    b disconnectpaths();
    level waittill("never");
}
)");
        load(std::move(map), all);
        world->start();
        for (int i = 0; i < 10; ++i) world->frame(true);
    }

    std::unique_ptr<World> fresh() {
        auto w = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        w->cvars["developer_script"] = "1";
        w->prepareStart();
        return w;
    }

    // The blocked count of the link from node `from` to its partner.
    static int blocked(const World& w, int from) {
        const auto& links = w.ai.nodes.blockedLinks;
        return size_t(from) < links.size() && !links[size_t(from)].empty() ? links[size_t(from)][0] : 0;
    }
};

TEST_F(DoorPaths, TheOpenedDoorStaysOpenAndTheClosedOnesBlock) {
    World& saved = *world;
    ASSERT_EQ(blocked(saved, 0), 0) << "door a opened";
    ASSERT_EQ(blocked(saved, 2), 1) << "door b closed again";
    ASSERT_EQ(blocked(saved, 4), 1) << "door c never opened";
    auto restored = fresh();
    ASSERT_EQ(blocked(*restored, 0), 1) << "a fresh level has every door closed";
    restoreInto(saved, *restored);
    for (int from : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(blocked(*restored, from), blocked(saved, from)) << from;
    EXPECT_EQ(restored->ai.entityBlockedLinks.size(), 2u);
    const std::string digest = saved.stateDigest();
    EXPECT_NE(digest.find(" paths 2\n"), std::string::npos) << digest;
    EXPECT_EQ(restored->stateDigest(), digest);

    // Other doors open are another state.
    game::connectEntityPaths(*restored, named(*restored, "door_b"));
    EXPECT_NE(restored->stateDigest(), digest);
}

TEST_F(DoorPaths, ADoorThatTheFreshLevelLeavesOpenIsClosedAgain) {
    // Door a as the save holds it, closed where it stands, while the fresh level has it
    // open: the restore closes it.
    World& saved = *world;
    game::disconnectEntityPaths(saved, named(saved, "door_a"));
    named(saved, "door_a").object->set("origin", game::Vec3{0, 0, 0});
    game::disconnectEntityPaths(saved, named(saved, "door_a"));
    ASSERT_EQ(blocked(saved, 0), 1);
    auto restored = fresh();
    game::connectEntityPaths(*restored, named(*restored, "door_a"));
    restoreInto(saved, *restored);
    EXPECT_EQ(blocked(*restored, 0), 1);
    EXPECT_EQ(blocked(*restored, 1), 1);
    EXPECT_EQ(restored->stateDigest(), saved.stateDigest());
}

}  // namespace save_round_trip_test
