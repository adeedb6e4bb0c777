/*
 * Checks how a client mirror turns a remote server's player list and model list into local
 * entities. Each players() call is a full snapshot: listed slots 1 to 64 get or keep a player
 * entity, and slots missing from the list are freed and reset. Each models() call is also full.
 * Runtime entries make, update and free script models, which remoteModels holds by server number.
 * Entries that name a map entity update that entity. Map entities left out are hidden and made not
 * solid rather than freed. Later tests cover animation keys, move types, client events and names
 * from the server that point outside the game folder.
 */
#include "game/anim/animtree.hpp"
#include "game/killcam/client_events.hpp"
#include "game/mp/anim_context.hpp"
#include "game/world/object_keys.hpp"
#include "remote_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace remote_mirror_test {

using tlm::game::Entity;
using tlm::game::RemoteModel;
using tlm::game::RemotePlayer;
using tlm::game::Vec3;
using tlm::script::Value;
namespace keys = tlm::game::keys;

class RemoteMirror : public tlm::test::RemoteMirrorFixture {
protected:
    void players(const std::vector<RemotePlayer>& list) { tlm::game::mpSetRemotePlayers(*world, list); }
    void models(const std::vector<RemoteModel>& list) { tlm::game::mpSetRemoteModels(*world, list); }

    // Index of a named node in the multiplayer tree, passed as an animNode or a legs value.
    int node(const char* name) { return world->animLibrary.tree("multiplayer")->find(name); }

    // mapEntity is left at its default, so the entry makes a runtime model; its origin and angles
    // are chosen to show up when compared.
    static RemoteModel runtimeModel(int32_t number, int32_t animNode = -1, int32_t animTag = 0) {
        RemoteModel m;
        m.number = number;
        m.model = "xmodel/body";
        m.origin = {1.0f, 2.0f, 3.0f};
        m.angles = {0.0f, 45.0f, 0.0f};
        m.animNode = animNode;
        m.animTag = animTag;
        return m;
    }

    // Points at a map entity by its local number. The server number 100 + number keeps clear of
    // the runtime numbers used here, and origin (5, 6, 7) differs from the map's placement.
    static RemoteModel mapModel(const Entity& e) {
        RemoteModel m;
        m.number = 100 + e.number;
        m.mapEntity = e.number;
        m.origin = {5.0f, 6.0f, 7.0f};
        return m;
    }

    // The entity held for a server model number, or nullptr once it is no longer held.
    Entity* runtimeEntity(int32_t number) {
        const auto& held = world->mpState->remoteModels;
        const auto it = held.find(number);
        return it == held.end() ? nullptr : it->second;
    }
};

TEST_F(RemoteMirror, StartingASinglePlayerWorldThrowsAndChangesNothing) {
    // Reloads the map with the last argument false, which the expected error calls not a
    // multiplayer world.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, false);
    const size_t entities = world->entities.size();
    try {
        tlm::game::mpStartRemote(*world);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "mpStartRemote: not a multiplayer world");
    }
    // A failed start leaves the entity count, the starting flag and the absent player as they
    // were.
    EXPECT_EQ(world->entities.size(), entities);
    EXPECT_TRUE(world->frameState.levelStarting);
    EXPECT_EQ(world->player, nullptr);
}

TEST_F(RemoteMirror, StartMakesARunningLevelWithSixtyFiveSlots) {
    // Set before the start to show that starting overwrites them.
    world->mpState->gametype = "dm";
    world->mpState->localClient = 3;
    startMirror();
    EXPECT_TRUE(world->mpState->remoteMirror);
    EXPECT_EQ(world->mpState->gametype, "");
    // Slot 0 for the local client plus 64 remote slots.
    EXPECT_EQ(world->mpState->clients.size(), 65u);
    EXPECT_EQ(world->mpState->localClient, 0);
    EXPECT_FALSE(world->frameState.levelStarting);
    EXPECT_EQ(mapModels().size(), 2u);
    ASSERT_NE(world->player, nullptr);
    EXPECT_TRUE(world->player->object->get("health") == Value(100));
    EXPECT_TRUE(world->player->object->get("sessionstate") == Value("playing"));
    EXPECT_TRUE(world->player->object->get("classname") == Value("player"));
}

TEST_F(RemoteMirror, NothingHappensBeforeTheMirrorStarts) {
    // Before startMirror, both lists are ignored.
    const size_t entities = world->entities.size();
    players({remotePlayer(1)});
    models({runtimeModel(80)});
    EXPECT_EQ(world->entities.size(), entities);
    EXPECT_TRUE(world->mpState->remoteModels.empty());
}

TEST_F(RemoteMirror, AListedPlayerBecomesAPlayingEntity) {
    startMirror();
    players({remotePlayer(2)});
    tlm::game::MpClient& c = slot(2);
    ASSERT_NE(c.player, nullptr);
    // A listed slot gets state 2; a freed slot goes back to 0.
    EXPECT_EQ(c.state, 2);
    EXPECT_EQ(c.name, "Bob");
    const Entity& e = *c.player;
    const tlm::script::Object& o = *e.object;
    EXPECT_TRUE(e.isPlayer);
    EXPECT_EQ(e.classname, "player");
    EXPECT_TRUE(o.get("sessionstate") == Value("playing"));
    EXPECT_TRUE(o.get("health") == Value(100));
    EXPECT_TRUE(o.get("$client") == Value(2));
    EXPECT_TRUE(o.get("name") == Value("Bob"));
    EXPECT_TRUE(o.get("origin") == Value(Vec3{10, 20, 0}));
    EXPECT_TRUE(o.get("angles") == Value(Vec3{0, 90, 0}));
    EXPECT_TRUE(o.get("sessionteam") == Value("axis"));
    EXPECT_TRUE(o.get("$clipheight") == Value(50.0f));
    EXPECT_EQ(e.velocity, (Vec3{30, 40, 5}));
    EXPECT_TRUE(c.animInput.valid);
    EXPECT_EQ(c.animInput.movement.viewHeight, 40);
    EXPECT_FLOAT_EQ(c.animInput.movement.speed, 50.0f);

    // The next snapshot updates the same entity; an empty team leaves the team alone.
    RemotePlayer moved = remotePlayer(2, "Bobby");
    moved.team.clear();
    moved.origin = {1, 1, 1};
    players({moved});
    // The same entity is updated in place, not made anew.
    EXPECT_EQ(c.player, &e);
    EXPECT_EQ(c.name, "Bobby");
    EXPECT_TRUE(o.get("origin") == Value(Vec3{1, 1, 1}));
    EXPECT_TRUE(o.get("sessionteam") == Value("axis"));
}

TEST_F(RemoteMirror, DeadAndSpectatingPlayersKeepTheirEntity) {
    struct Case {
        bool dead;
        bool spectator;
        const char* state;
        int32_t health;
    };
    startMirror();
    players({remotePlayer(1)});
    Entity* e = slot(1).player;
    // Spectator wins over dead for sessionstate, while dead sets health 0 even for a spectator.
    for (const Case& k : std::vector<Case>{{true, false, "dead", 0},
                                           {true, true, "spectator", 0},
                                           {false, true, "spectator", 100},
                                           {false, false, "playing", 100}}) {
        RemotePlayer p = remotePlayer(1);
        p.dead = k.dead;
        p.spectator = k.spectator;
        players({p});
        // The entity is kept and never freed, whatever the state.
        EXPECT_EQ(slot(1).player, e) << k.state;
        EXPECT_FALSE(e->object->freed) << k.state;
        EXPECT_TRUE(e->object->get("sessionstate") == Value(k.state)) << k.state;
        EXPECT_TRUE(e->object->get("health") == Value(k.health)) << k.state;
    }
}

TEST_F(RemoteMirror, SlotsOutsideOneToSixtyFourAreIgnoredAndKeepNoSlotAlive) {
    startMirror();
    players({remotePlayer(3)});
    Entity* third = slot(3).player;
    ASSERT_NE(third, nullptr);
    const size_t entities = world->entities.size();
    // A copy of the local slot, to show that the out-of-range entries leave it alone.
    const tlm::game::MpClient local = slot(0);

    // 0, 65 and -1 are all dropped. With no valid entry left, slot 3 is missing from this snapshot
    // and is freed.
    players({remotePlayer(0), remotePlayer(65), remotePlayer(-1)});
    EXPECT_EQ(world->entities.size(), entities);
    EXPECT_EQ(slot(0).player, local.player);
    EXPECT_EQ(slot(0).state, local.state);
    EXPECT_TRUE(third->object->freed);
    EXPECT_EQ(slot(3).state, 0);
    EXPECT_EQ(slot(3).player, nullptr);
}

TEST_F(RemoteMirror, ASlotMissingFromTheNextListIsFreedAndReset) {
    startMirror();
    players({remotePlayer(1), remotePlayer(2, "Cid")});
    Entity* first = slot(1).player;
    Entity* second = slot(2).player;
    players({remotePlayer(2, "Cid")});
    EXPECT_TRUE(first->object->freed);
    EXPECT_EQ(slot(1).state, 0);
    EXPECT_EQ(slot(1).name, "");
    // The reset also marks the animation input as not valid.
    EXPECT_FALSE(slot(1).animInput.valid);
    EXPECT_FALSE(second->object->freed);
    EXPECT_EQ(slot(2).player, second);

    // Listed again, the slot gets a new entity.
    players({remotePlayer(1), remotePlayer(2, "Cid")});
    ASSERT_NE(slot(1).player, nullptr);
    EXPECT_NE(slot(1).player, first);
    EXPECT_FALSE(slot(1).player->object->freed);
}

TEST_F(RemoteMirror, ModelAndAttachmentsFollowANonEmptyModel) {
    startMirror();
    RemotePlayer p = remotePlayer(1);
    p.model = "xmodel/body_a";
    p.attachments = {"xmodel/head_a", "xmodel/gear"};
    players({p});
    Entity& e = *slot(1).player;
    EXPECT_TRUE(e.object->get("model") == Value("xmodel/body_a"));
    using Attachments = std::vector<std::pair<std::string, std::string>>;
    // Each attachment is stored with an empty second string.
    EXPECT_EQ(e.attachments, (Attachments{{"xmodel/head_a", ""}, {"xmodel/gear", ""}}));

    // An empty model leaves model and attachments alone.
    RemotePlayer bare = remotePlayer(1);
    bare.attachments = {"xmodel/other"};
    players({bare});
    EXPECT_TRUE(e.object->get("model") == Value("xmodel/body_a"));
    EXPECT_EQ(e.attachments, (Attachments{{"xmodel/head_a", ""}, {"xmodel/gear", ""}}));

    // A new list replaces the old attachments rather than adding to them.
    p.attachments = {"xmodel/head_b"};
    players({p});
    EXPECT_EQ(e.attachments, (Attachments{{"xmodel/head_b", ""}}));
}

TEST_F(RemoteMirror, RuntimeModelsAreMadeUpdatedAndFreed) {
    startMirror();
    RemoteModel m = runtimeModel(80);
    // hidden and moving come out as $hidden and $nettraj set to 1.
    m.hidden = true;
    m.moving = true;
    m.attachments = {"xmodel/flag"};
    models({m});
    Entity* e = runtimeEntity(80);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->classname, "script_model");
    const tlm::script::Object& o = *e->object;
    EXPECT_TRUE(o.get("model") == Value("xmodel/body"));
    EXPECT_TRUE(o.get("origin") == Value(Vec3{1, 2, 3}));
    EXPECT_TRUE(o.get("angles") == Value(Vec3{0, 45, 0}));
    EXPECT_TRUE(o.get("$hidden") == Value(1));
    EXPECT_TRUE(o.get("$nettraj") == Value(1));
    ASSERT_EQ(e->attachments.size(), 1u);

    // Shown and still: the flags go; an empty attachment list keeps the attachments.
    RemoteModel still = runtimeModel(80);
    still.model.clear();
    models({still});
    // The same entity is kept, and an empty model name leaves its model alone.
    EXPECT_EQ(runtimeEntity(80), e);
    EXPECT_TRUE(o.get("model") == Value("xmodel/body"));
    EXPECT_TRUE(o.get("$hidden").isUndefined());
    EXPECT_TRUE(o.get("$nettraj").isUndefined());
    EXPECT_EQ(e->attachments.size(), 1u);

    // Without angles, the previous angles are kept.
    tlm::game::mpPlaceRemoteModel(*world, 80, {9, 9, 9}, std::nullopt);
    EXPECT_TRUE(o.get("origin") == Value(Vec3{9, 9, 9}));
    EXPECT_TRUE(o.get("angles") == Value(Vec3{0, 45, 0}));
    tlm::game::mpPlaceRemoteModel(*world, 80, {8, 8, 8}, Vec3{0, 10, 0});
    EXPECT_TRUE(o.get("angles") == Value(Vec3{0, 10, 0}));
    tlm::game::mpPlaceRemoteModel(*world, 81, {7, 7, 7}, std::nullopt);  // no such entity

    // An empty snapshot frees every runtime model and empties remoteModels.
    models({});
    EXPECT_TRUE(e->object->freed);
    EXPECT_TRUE(world->mpState->remoteModels.empty());
    // Number 80 is no longer held, so the freed entity's origin stays at (8, 8, 8).
    tlm::game::mpPlaceRemoteModel(*world, 80, {1, 1, 1}, std::nullopt);
    EXPECT_TRUE(o.get("origin") == Value(Vec3{8, 8, 8}));
}

TEST_F(RemoteMirror, TheAnimationRestartsOnlyForANewKey) {
    startMirror();
    const int death = node("death_a");
    models({runtimeModel(80, death, 1)});
    Entity& e = *runtimeEntity(80);
    ASSERT_NE(e.animState, nullptr);
    EXPECT_EQ(e.animTree, "multiplayer");
    // The key is node/tag, here the death node and tag 1.
    EXPECT_TRUE(e.object->get("$deathanim") == Value(std::to_string(death) + "/1"));
    const tlm::game::AnimState* first = e.animState.get();

    models({runtimeModel(80, death, 1)});
    EXPECT_EQ(e.animState.get(), first);  // same key: not restarted

    // A new tag on the same node is a new key, so the state is rebuilt and starts at time 0.
    models({runtimeModel(80, death, 2)});
    EXPECT_NE(e.animState.get(), first);
    EXPECT_TRUE(e.object->get("$deathanim") == Value(std::to_string(death) + "/2"));
    EXPECT_EQ(e.animState->nodes.at(static_cast<size_t>(death)).time, 0.0f);

    // Shown at its end at once.
    RemoteModel done = runtimeModel(80, death, 3);
    // With animDone, the node starts past time 0.
    done.animDone = true;
    models({done});
    EXPECT_GT(e.animState->nodes.at(static_cast<size_t>(death)).time, 0.0f);

    // A node beyond the tree is ignored.
    const tlm::game::AnimState* kept = e.animState.get();
    // The tree's node count, one past the last valid index.
    const int32_t beyond = static_cast<int32_t>(world->animLibrary.tree("multiplayer")->nodes.size());
    models({runtimeModel(80, beyond, 4)});
    EXPECT_EQ(e.animState.get(), kept);
    // The key is still the one with tag 3.
    EXPECT_TRUE(e.object->get("$deathanim") == Value(std::to_string(death) + "/3"));
}

TEST_F(RemoteMirror, AnAbsentMapEntityIsHiddenAndNotSolidUntilItComesBack) {
    startMirror();
    const std::vector<Entity*> made = mapModels();
    Entity& crate = *made.at(0);
    Entity& barrel = *made.at(1);
    // Only the barrel is listed, so the crate counts as absent.
    models({mapModel(barrel)});
    const tlm::script::Object& c = *crate.object;
    EXPECT_TRUE(c.get("$netabsent") == Value(1));
    EXPECT_TRUE(c.get("$hidden") == Value(1));
    EXPECT_TRUE(c.get("$notsolid") == Value(1));
    EXPECT_TRUE(barrel.object->get("$netabsent").isUndefined());
    EXPECT_TRUE(barrel.object->get("origin") == Value(Vec3{5, 6, 7}));
    // Absent map entities are kept, not freed.
    EXPECT_FALSE(crate.object->freed);

    RemoteModel back = mapModel(crate);
    back.hidden = true;
    // Listed again with hidden set: the absence flags go, but $hidden stays because of the entry's
    // own flag.
    models({back, mapModel(barrel)});
    EXPECT_TRUE(c.get("$netabsent").isUndefined());
    EXPECT_TRUE(c.get("$notsolid").isUndefined());
    EXPECT_TRUE(c.get("$hidden") == Value(1));  // the entry's own flag
    // Listed without hidden, $hidden is cleared and the entry's origin is applied.
    models({mapModel(crate), mapModel(barrel)});
    EXPECT_TRUE(c.get("$hidden").isUndefined());
    EXPECT_TRUE(c.get("origin") == Value(Vec3{5, 6, 7}));
}

TEST_F(RemoteMirror, APresenceOnlyEntryKeepsTheEntitysPlace) {
    startMirror();
    Entity& crate = *mapModels().at(0);
    // An empty snapshot first marks the crate as absent.
    models({});
    ASSERT_TRUE(crate.object->get("$netabsent") == Value(1));
    RemoteModel present = mapModel(crate);
    present.presenceOnly = true;
    models({present});
    // The map origin (64, 0, 0) stays rather than the entry's (5, 6, 7), while the absence flags
    // are cleared.
    EXPECT_TRUE(crate.object->get("origin") == Value(Vec3{64, 0, 0}));
    EXPECT_TRUE(crate.object->get("$netabsent").isUndefined());
    EXPECT_TRUE(crate.object->get("$notsolid").isUndefined());
}

TEST_F(RemoteMirror, AMapEntryWithoutLocalEntityIsSkipped) {
    startMirror();
    RemoteModel m;
    m.number = 5;
    // No local entity has this number.
    m.mapEntity = 100000;
    const size_t entities = world->entities.size();
    models({m});
    EXPECT_EQ(world->entities.size(), entities);
    // A skipped entry is not recorded in remoteModels either.
    EXPECT_TRUE(world->mpState->remoteModels.empty());
}

TEST_F(RemoteMirror, TheLegsValueGivesBackAServerOnlyMoveType) {
    startMirror();
    RemotePlayer p = remotePlayer(1);
    // Zero velocity at viewHeight 60 gives the player's own move type, idle, so any other value
    // must come from the legs node.
    p.velocity = {};
    p.viewHeight = 60;
    // The climb_down node maps back to climbdown, and mantle_45 below maps to mantle_up_45.
    p.legsAnimWire = node("climb_down");
    players({p});
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "climbdown");

    p.legsAnimWire = node("mantle_45");
    players({p});
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "mantle_up_45");

    // A node that no server-only move type plays, and no value, leave the own move type.
    p.legsAnimWire = node("run_a");
    players({p});
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "idle");
    p.legsAnimWire = 0;
    players({p});
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "idle");
}

TEST_F(RemoteMirror, TheViewStateDoesNotClimbInAMirror) {
    startMirror();
    RemotePlayer p = remotePlayer(1);
    p.velocity = {};
    p.viewHeight = 60;
    players({p});
    // A climbing direction in the view state does not change the move type in a mirror.
    slot(1).viewState.verticalDir = 1;
    EXPECT_EQ(tlm::game::mpAnimContext(*world, 1).moveType, "idle");
}

TEST_F(RemoteMirror, AMirrorPushesNoClientEvents) {
    startMirror();
    players({remotePlayer(1)});
    // Pushes for a remote client and for the local client both leave the sequences at 0.
    tlm::game::mpPushClientEvent(*world, 1, 160, "kar98k");
    tlm::game::mpPushLocalClientEvent(*world, 158, "kar98k");
    EXPECT_EQ(slot(1).events.sequence, 0u);
    EXPECT_EQ(slot(0).events.sequence, 0u);
}

// Names from the server reach file lookups only inside the game folder: a file placed where
// a climbing or absolute name would lead is never read.
TEST_F(RemoteMirror, ServerNamesStayInsideTheGameFolder) {
    // A sibling of the game folder, reachable only by climbing out of the folder or by an absolute
    // path.
    const std::filesystem::path outside = folder.path().parent_path() / (folder.path().filename().string() + "_out");
    std::filesystem::create_directories(outside / "xmodelparts");
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } cleanup{outside};
    // The same non-model file is placed both at the top and under xmodelparts.
    for (const char* file : {"secret", "xmodelparts/secret"}) {
        std::ofstream(outside / file) << "not a model\n";
    }
    startMirror();
    const std::string out = folder.path().filename().string() + "_out";
    const std::vector<std::string> names = {
        "../" + out + "/secret", "..\\" + out + "\\secret", (outside / "secret").string(),
        "xmodel/../../" + out + "/secret", "xmodel\\..\\..\\" + out + "\\secret"};
    for (const std::string& name : names) {
        RemotePlayer p = remotePlayer(1);
        p.model = name;
        p.attachments = {name};
        players({p});
        RemoteModel m = runtimeModel(80);
        m.model = name;
        m.attachments = {name};
        models({m});
        // Cleared after the snapshots, so only log lines from the lookups below count.
        lines.clear();
        // Neither the player nor the runtime model resolves a model, the skeleton lookup gives
        // nothing, and no warning shows that a read was tried.
        EXPECT_TRUE(world->entityModels(*slot(1).player).empty()) << name;
        EXPECT_TRUE(world->entityModels(*runtimeEntity(80)).empty()) << name;
        EXPECT_EQ(world->skeleton(name), nullptr) << name;
        EXPECT_TRUE(lines.empty()) << name << ": " << (lines.empty() ? "" : lines.front());
        // The folder's own file system refuses the name as well.
        EXPECT_FALSE(folder.vfs().read(name).has_value()) << name;
    }

    // The same bytes inside the game folder are read, and the warning shows it.
    folder.add("inside/secret", "not a model\n");
    lines.clear();
    EXPECT_EQ(world->skeleton("inside/secret"), nullptr);
    EXPECT_FALSE(lines.empty());
}

}  // namespace remote_mirror_test
