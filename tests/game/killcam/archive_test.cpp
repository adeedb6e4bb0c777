/*
 * Checks the multiplayer killcam archive. Once it is enabled, each frame end through
 * mpKillcamEndFrame turns the gathered events, every client slot and each live entity with a model
 * and a vector origin into an ArchivedFrame; only the newest 1200 frames are kept. Entity records
 * and their strings are shared with the frame before while unchanged. The same state logs
 * explosions for the clients, gives snapshot origins and skips sounds while the local player
 * watches a killcam. The tests use MpFixture with four client slots and end frames by hand, and a
 * child program checks the trace line switched on by TLM_KILLCAM_TRACE.
 */
#include "game/killcam/archive.hpp"

#include "game/anim/animtree.hpp"
#include "game/bots/bot_state.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/mp_fixture.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

// Frames end only when a test calls endFrame, so each test fixes exactly which frames are recorded
// and at what time.
class ArchiveTest : public tlm::test::MpFixture {
protected:
    void SetUp() override { startMp(4); }

    // The archive lives in the world's multiplayer state set up by startMp.
    MpArchive& archive() { return world->mpState->archive; }

    // One world frame's end, 50 ms after the last.
    void endFrame() {
        // levelTime moves before mpKillcamEndFrame, so a frame records the new time. In a fresh
        // world the first frame is at 50 and the 101st at 5050.
        world->levelTime += 50;
        mpKillcamEndFrame(*world);
    }

    // Valid only after at least one recorded frame.
    const ArchivedFrame& newest() { return archive().frames.back(); }

    // Gives the entity a string model and a Vec3 origin, the two things archiving looks for.
    Entity* model(const std::string& classname, const std::string& modelName = "xmodel/crate") {
        Entity* e = world->spawnEntity(classname);
        e->object->set("model", modelName);
        e->object->set("origin", Vec3{1, 2, 3});
        return e;
    }

    // An event with just a name, enough to see which frame it lands in.
    static ArchivedEvent sound(const std::string& alias) {
        ArchivedEvent event;
        event.name = alias;
        return event;
    }
};

// After 1300 frames, frameCount counts all of them while frames holds the newest 1200. frame()
// takes the absolute number: 0 to 99 were dropped, 100 is the oldest held and was recorded at 101
// × 50, and 1300 does not exist yet.
TEST_F(ArchiveTest, HoldsTheNewest1200Frames) {
    archive().enabled = true;
    for (int i = 0; i < 1300; ++i) endFrame();
    EXPECT_EQ(archive().frameCount, 1300);
    EXPECT_EQ(archive().frames.size(), 1200u);
    EXPECT_EQ(archive().firstHeld(), 100);
    EXPECT_EQ(archive().frame(99), nullptr);
    ASSERT_NE(archive().frame(100), nullptr);
    EXPECT_EQ(archive().frame(100)->time, 101 * 50);
    EXPECT_EQ(archive().frame(1299)->time, 1300 * 50);
    EXPECT_EQ(archive().frame(1300), nullptr);
}

// An event sent while the archive is off is gone after the frame ends, and no frame is counted, so
// it never reaches a later frame.
TEST_F(ArchiveTest, EventsWhileOffAreDroppedAndRecordingStartsWithTheNextFrame) {
    mpArchiveEvent(*world, sound("before"));
    endFrame();
    EXPECT_EQ(archive().frameCount, 0);
    EXPECT_TRUE(world->mpState->pendingEvents.empty());

    // Switched on from script, the next event lands in the very next frame and the queue is empty
    // again afterwards.
    run("setarchive(1);");
    EXPECT_TRUE(archive().enabled);
    mpArchiveEvent(*world, sound("after"));
    endFrame();
    ASSERT_EQ(archive().frameCount, 1);
    ASSERT_EQ(archive().frame(0)->events.size(), 1u);
    EXPECT_EQ(archive().frame(0)->events[0].name, "after");
    EXPECT_TRUE(world->mpState->pendingEvents.empty());

    // A mirror of a remote server gathers nothing.
    world->mpState->remoteMirror = true;
    // With remoteMirror set, mpArchiveEvent queues nothing.
    mpArchiveEvent(*world, sound("mirror"));
    EXPECT_TRUE(world->mpState->pendingEvents.empty());

    // Turning off keeps what is held.
    run("setarchive(0);");
    // No new frame is recorded, but the one already held stays.
    endFrame();
    EXPECT_EQ(archive().frameCount, 1);
    EXPECT_EQ(archive().frames.size(), 1u);
}

// world->frame(true) archives at its end, so the frame carries the level time after the step and
// holds the earlier-spawned crate and all four client records.
TEST_F(ArchiveTest, TheWorldFrameRecordsAfterItsScriptsRan) {
    Entity* crate = model("script_model");
    run("setarchive(1);");
    world->frame(true);
    ASSERT_EQ(archive().frameCount, 1);
    EXPECT_EQ(newest().time, world->levelTime);
    ASSERT_NE(newest().find(crate->number), nullptr);
    EXPECT_EQ(newest().clients.size(), 4u);
}

// The cases run in order on one world, each setting the flag afresh. No argument, 0 and "" give
// off; 1, 0.5 and a non-empty string give on.
TEST_F(ArchiveTest, SetArchiveFollowsTheTruthOfItsArgument) {
    const std::pair<const char*, bool> cases[] = {
        {"setarchive(1);", true}, {"setarchive();", false}, {"setarchive(\"yes\");", true},
        {"setarchive(0);", false}, {"setarchive(0.5);", true}, {"setarchive(\"\");", false},
    };
    for (const auto& [statement, on] : cases) {
        run(statement);
        EXPECT_EQ(archive().enabled, on) << statement;
    }
}

// Each rejected entity breaks one rule: empty model, non-string model, string origin, actor, or
// freed. The kept record copies origin, angles, model, $hidden and attachments, and has an empty
// session state as no client owns it.
TEST_F(ArchiveTest, OnlyLiveModelledEntitiesWithAVectorOriginAreArchived) {
    archive().enabled = true;
    Entity* kept = model("script_model");
    Entity* noModel = model("script_model", "");
    Entity* numberModel = model("script_model");
    numberModel->object->set("model", int32_t{3});
    Entity* textOrigin = model("script_model");
    textOrigin->object->set("origin", "1 2 3");
    Entity* actor = model("actor_axis");
    actor->isActor = true;
    Entity* freed = model("script_model");
    world->freeEntity(*freed);
    kept->object->set("angles", Vec3{0, 90, 0});
    kept->object->set("$hidden", int32_t{1});
    kept->attachments = {{"xmodel/helmet", "j_head"}};
    endFrame();

    const ArchivedFrame& f = newest();
    ASSERT_NE(f.find(kept->number), nullptr);
    for (const Entity* e : {noModel, numberModel, textOrigin, actor, freed}) EXPECT_EQ(f.find(e->number), nullptr);
    const ArchivedEntity& r = *f.find(kept->number);
    EXPECT_EQ(r.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(r.angles, (Vec3{0, 90, 0}));
    EXPECT_EQ(r.model, "xmodel/crate");
    EXPECT_TRUE(r.hidden);
    ASSERT_EQ(r.attachments.size(), 1u);
    EXPECT_EQ(r.attachments[0].first, "xmodel/helmet");
    EXPECT_EQ(r.attachments[0].second, "j_head");
    EXPECT_EQ(r.sessionState, "");
    EXPECT_TRUE(std::is_sorted(f.entities.begin(), f.entities.end(),
                               [](const auto& a, const auto& b) { return a->number < b->number; }));
}

// An unchanged string reuses the storage of the frame before, so the two str() addresses are
// equal.
TEST_F(ArchiveTest, UnchangedTextsAreSharedWithTheFrameBefore) {
    archive().enabled = true;
    Entity* e = model("script_model");
    e->attachments = {{"xmodel/helmet", "j_head"}};
    endFrame();
    endFrame();
    const ArchivedEntity& a = *archive().frame(0)->find(e->number);
    const ArchivedEntity& b = *archive().frame(1)->find(e->number);
    EXPECT_EQ(&a.model.str(), &b.model.str());
    EXPECT_EQ(&a.attachments[0].first.str(), &b.attachments[0].first.str());

    // A changed model or tag gets new text while the earlier frame keeps its own. The helmet
    // model, still the same, stays shared even though its tag changed.
    e->object->set("model", "xmodel/barrel");
    e->attachments = {{"xmodel/helmet", "j_neck"}};
    endFrame();
    const ArchivedEntity& c = *archive().frame(2)->find(e->number);
    EXPECT_EQ(c.model, "xmodel/barrel");
    EXPECT_EQ(b.model, "xmodel/crate");
    EXPECT_EQ(&c.attachments[0].first.str(), &b.attachments[0].first.str());
    EXPECT_EQ(c.attachments[0].second, "j_neck");
    EXPECT_EQ(b.attachments[0].second, "j_head");
}

// itemWeapon is the part after "weapon_" only when the classname starts with it. "weapon_" alone
// gives "", and "weaponx_mp" or any other class gives nothing.
TEST_F(ArchiveTest, ItemWeaponIsTheClassNameAfterThePrefix) {
    archive().enabled = true;
    const std::pair<const char*, const char*> cases[] = {
        {"weapon_", ""}, {"weapon_kar98k_mp", "kar98k_mp"}, {"script_model", ""}, {"weaponx_mp", ""},
    };
    std::vector<int32_t> numbers;
    for (const auto& c : cases) numbers.push_back(model(c.first)->number);
    endFrame();
    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_NE(newest().find(numbers[i]), nullptr) << cases[i].first;
        EXPECT_EQ(newest().find(numbers[i])->itemWeapon, cases[i].second) << cases[i].first;
    }
}

// Corpse fields are read only with a numeric $bodyslot. Without one, bodySlot and deathAnim are -1
// and bodyClient is 0 despite $bodyclient. A float slot 2.0 counts as 2 and slot 0 counts too. A
// non-numeric $bodyclient gives 0, and a missing $bodythink falls back to $bodyborn, 4500 here.
TEST_F(ArchiveTest, CorpseFieldsNeedANumericBodySlot) {
    archive().enabled = true;
    Entity* bare = model("playercorpse");
    bare->object->set("$bodyclient", int32_t{5});
    Entity* full = model("playercorpse");
    full->object->set("$bodyslot", 2.0f);
    full->object->set("$bodyclient", "three");
    full->object->set("$deathanim", int32_t{7});
    full->object->set("$bodyflip", int32_t{1});
    full->object->set("$bodyborn", int32_t{4500});
    Entity* thinking = model("playercorpse");
    thinking->object->set("$bodyslot", int32_t{0});
    thinking->object->set("$bodyclient", int32_t{3});
    thinking->object->set("$bodythink", int32_t{9000});
    endFrame();

    const ArchivedEntity& b = *newest().find(bare->number);
    EXPECT_EQ(b.bodySlot, -1);
    EXPECT_EQ(b.bodyClient, 0);
    EXPECT_EQ(b.deathAnim, -1);
    EXPECT_EQ(b.bodyThink, 0);
    const ArchivedEntity& f = *newest().find(full->number);
    EXPECT_EQ(f.bodySlot, 2);
    EXPECT_EQ(f.bodyClient, 0);
    EXPECT_EQ(f.deathAnim, 7);
    EXPECT_EQ(f.bodyFlip, 1);
    EXPECT_EQ(f.bodyBorn, 4500);
    EXPECT_EQ(f.bodyThink, 4500);
    const ArchivedEntity& t = *newest().find(thinking->number);
    EXPECT_EQ(t.bodySlot, 0);
    EXPECT_EQ(t.bodyClient, 3);
    EXPECT_EQ(t.deathAnim, -1);
    EXPECT_EQ(t.bodyThink, 9000);
}

// A node is kept when its weight or goalWeight is non-zero. Nodes 0, 1, 2 and 4 stay, node 3 with
// only a blend time is dropped, and each kept node is stored as its index with its full state.
TEST_F(ArchiveTest, OnlyWeightedAnimationNodesAreKept) {
    archive().enabled = true;
    const AnimTree tree("t", "a b c d");
    ASSERT_GE(tree.nodes.size(), 5u);
    Entity* e = model("script_model");
    e->animState = std::make_unique<AnimState>(tree, world->animLibrary);
    e->animState->nodes[0].weight = 1.0f;
    e->animState->nodes[1].weight = 0.5f;
    e->animState->nodes[2].goalWeight = 0.25f;
    e->animState->nodes[3].blendTime = 1.0f;
    e->animState->nodes[4].weight = 1.0f;
    e->animState->nodes[4].goalWeight = 1.0f;
    endFrame();
    const ArchivedEntity& r = *newest().find(e->number);
    EXPECT_EQ(r.animTree, &tree);
    ASSERT_EQ(r.animNodes.size(), 4u);
    EXPECT_EQ(r.animNodes[0].first, 0);
    EXPECT_EQ(r.animNodes[1].first, 1);
    EXPECT_EQ(r.animNodes[2].first, 2);
    EXPECT_EQ(r.animNodes[3].first, 4);
    EXPECT_EQ(r.animNodes[2].second.goalWeight, 0.25f);
    // The entity's anim state is dropped before the local tree goes out of scope.
    e->animState.reset();
}

// Every weight starts at zero except node 1's, so each entity keeps a single node until a change
// adds another.
TEST_F(ArchiveTest, UnchangedEntityRecordsAreSharedWithTheFrameBefore) {
    archive().enabled = true;
    const AnimTree tree("t", "a b c");
    Entity* still = model("script_model");
    Entity* changing = model("script_model");
    for (Entity* e : {still, changing}) {
        e->attachments = {{"xmodel/helmet", "j_head"}};
        e->animState = std::make_unique<AnimState>(tree, world->animLibrary);
        for (AnimNodeState& node : e->animState->nodes) node.weight = node.goalWeight = 0.0f;
        e->animState->nodes[1].weight = 0.5f;
    }
    // Each change must produce a new record; the changes pile up on the same entity and none is
    // undone.
    const std::pair<const char*, std::function<void(Entity&)>> changes[] = {
        {"origin", [](Entity& e) { e.object->set("origin", Vec3{1, 2, 4}); }},
        {"angles", [](Entity& e) { e.object->set("angles", Vec3{0, 90, 0}); }},
        {"model", [](Entity& e) { e.object->set("model", "xmodel/barrel"); }},
        {"hidden", [](Entity& e) { e.object->set("$hidden", int32_t{1}); }},
        {"attachment tag", [](Entity& e) { e.attachments[0].second = "j_neck"; }},
        {"node weight", [](Entity& e) { e.animState->nodes[1].weight = 0.75f; }},
        {"node time", [](Entity& e) { e.animState->nodes[1].time = 0.5f; }},
        {"node notify", [](Entity& e) { e.animState->nodes[1].notify = "done"; }},
        {"new node", [](Entity& e) { e.animState->nodes[2].goalWeight = 1.0f; }},
    };
    // One frame is recorded first, so the loop always has a record to compare against.
    endFrame();
    for (const auto& [name, change] : changes) {
        const ArchivedEntity* stillBefore = newest().find(still->number);
        const ArchivedEntity* before = newest().find(changing->number);
        ASSERT_NE(before, nullptr);
        // A copy taken before the change shows whether the old record was edited in place.
        const ArchivedEntity copy = *before;
        change(*changing);
        endFrame();
        EXPECT_EQ(newest().find(still->number), stillBefore) << name;
        const ArchivedEntity* now = newest().find(changing->number);
        ASSERT_NE(now, nullptr) << name;
        EXPECT_NE(now, before) << name;
        EXPECT_FALSE(*now == copy) << name;
        EXPECT_TRUE(*before == copy) << name;  // the frame before keeps what it recorded
        // A frame with no new change must reuse the record just made, not build another.
        endFrame();
        EXPECT_EQ(newest().find(changing->number), now) << name;
    }
    // After all changes the last record holds them together: the moved origin, the barrel, and
    // nodes 1 and 2.
    const ArchivedEntity& last = *newest().find(changing->number);
    EXPECT_EQ(last.origin, (Vec3{1, 2, 4}));
    EXPECT_EQ(last.model, "xmodel/barrel");
    ASSERT_EQ(last.animNodes.size(), 2u);
    EXPECT_EQ(last.animNodes[0].second.notify, "done");
    EXPECT_EQ(last.animNodes[1].first, 2);
    still->animState.reset();
    changing->animState.reset();
}

// Every slot gets a client record. The slot-1 entity is occupied with arguments that leave its
// record inactive, while slots 2 and 3 are active.
TEST_F(ArchiveTest, ClientRecordsFollowTheSlotStateAndSession) {
    archive().enabled = true;
    Entity& connected = occupy(1, "playing", "allies", 1);
    connected.object->set("model", "xmodel/body");
    Entity& spectator = occupy(2, "spectator");
    client(2).viewState.weapon = "mp40_mp";
    client(2).viewState.viewWeapon = "mp40_mp";
    spectator.object->set("$weapon", "kar98k_mp");
    Entity& player = occupy(3, "playing", "axis");
    player.object->set("model", "xmodel/body");
    player.object->set("origin", Vec3{10, 20, 30});
    player.object->set("$weapon", "kar98k_mp");
    player.object->set("$viewmodel", "xmodel/view_kar");
    player.object->set("health", 75.5f);
    player.object->set("maxhealth", Value());
    spectator.object->set("maxhealth", int32_t{120});
    player.object->set("$hidden", int32_t{0});
    client(3).viewState.weapon = "none";
    client(3).viewState.viewWeapon = "fraggrenade_mp";
    client(3).viewState.weaponState = 5;
    client(3).viewState.animTime = 200;
    client(3).fireCount = 4;
    client(3).fireFlag = true;
    client(3).spawnCount = 2;
    client(3).viewAngles = Vec3{10, 45, 0};
    client(3).viewHeight = 40.0f;
    client(3).shellShock = ShellShockState{1, 300, 2000};
    client(3).damageFeedbackSeq = 3;
    client(3).damageFeedbackPercent = 25;
    // A client event pushed before the frame ends shows in that client's record as sequence 1 with
    // its text.
    mpPushClientEvent(*world, 3, 158, "kar98k_mp");
    endFrame();

    const ArchivedFrame& f = newest();
    ASSERT_EQ(f.clients.size(), 4u);
    // An inactive slot still has a record, with maxHealth 100.
    EXPECT_FALSE(f.clients[1].active);
    EXPECT_EQ(f.clients[1].maxHealth, 100);

    // The spectator's view weapon and animation time are cleared, and weapon and maxHealth come
    // from its entity.
    const ArchivedClient& s = f.clients[2];
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.viewState.viewWeapon, "");
    EXPECT_EQ(s.viewState.animTime, 0);
    EXPECT_EQ(s.weapon, "kar98k_mp");
    EXPECT_EQ(s.maxHealth, 120);

    // Traced: eye is origin plus viewHeight (30 + 40 = 70), angles are viewAngles, health 75.5 is
    // cut to 75, and an undefined maxhealth gives 100. "none" is archived as "", and the view
    // weapon at state 5 is dropped, so it is empty too. damageFeedback holds the sequence first
    // and the percent last.
    const ArchivedClient& p = f.clients[3];
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.number, player.number);
    EXPECT_EQ(p.origin, (Vec3{10, 20, 30}));
    EXPECT_EQ(p.eye, (Vec3{10, 20, 70}));
    EXPECT_EQ(p.angles, (Vec3{10, 45, 0}));
    EXPECT_EQ(p.weapon, "kar98k_mp");
    EXPECT_EQ(p.viewState.weapon, "");
    EXPECT_EQ(p.viewState.viewWeapon, "");
    EXPECT_EQ(p.viewState.animTime, 200);
    EXPECT_EQ(p.viewModel, "xmodel/view_kar");
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.fireCount, 4);
    EXPECT_TRUE(p.lastShot);
    EXPECT_EQ(p.health, 75);
    EXPECT_EQ(p.maxHealth, 100);
    EXPECT_EQ(p.shock, 1);
    EXPECT_EQ(p.shockStart, 300);
    EXPECT_EQ(p.shockDuration, 2000);
    EXPECT_EQ(p.damageFeedback, (std::array<int32_t, 4>{3, 0, 0, 25}));
    EXPECT_EQ(p.spawnCount, 2);
    EXPECT_EQ(p.events.sequence, 1u);
    EXPECT_EQ(p.events.texts[0], "kar98k_mp");
    ASSERT_NE(f.find(player.number), nullptr);
    // Session state goes on the entity record, not on the client one.
    EXPECT_EQ(f.find(player.number)->sessionState, "playing");
}

// The view weapon is kept only while weaponState is 12 to 16 and it is non-empty; otherwise the
// archived view weapon is the shown weapon, thompson_mp.
TEST_F(ArchiveTest, TheViewWeaponStaysOnlyWhileAnotherWeaponIsShown) {
    archive().enabled = true;
    occupy(1, "playing");
    struct Case {
        int32_t state;
        const char* viewWeapon;
        const char* archived;
    };
    const Case cases[] = {
        {11, "fraggrenade_mp", "thompson_mp"}, {12, "fraggrenade_mp", "fraggrenade_mp"},
        {16, "fraggrenade_mp", "fraggrenade_mp"}, {17, "fraggrenade_mp", "thompson_mp"}, {14, "", "thompson_mp"},
    };
    for (const Case& c : cases) {
        client(1).viewState.weapon = "thompson_mp";
        client(1).viewState.viewWeapon = c.viewWeapon;
        client(1).viewState.weaponState = c.state;
        endFrame();
        EXPECT_EQ(newest().clients[1].viewState.viewWeapon, c.archived) << c.state;
        EXPECT_EQ(newest().clients[1].weapon, "thompson_mp");
    }
}

// Client 0 takes its angles from localInput.inputAngles rather than viewAngles, and its eye height
// from viewState.viewHeight. A bot takes pitch and yaw from its MpBot entry. Until lifeInit is set
// its eye sits 60 above the origin, and after that at ps.currentViewHeight, 11 here.
TEST_F(ArchiveTest, EyeAndAnglesComeFromTheLocalViewABotOrTheClient) {
    archive().enabled = true;
    Entity& local = occupy(0, "playing");
    local.object->set("origin", Vec3{0, 0, 0});
    world->localInput.inputAngles = Vec3{5, 90, 0};
    client(0).viewState.viewHeight = 40.0f;
    client(0).viewAngles = Vec3{50, 50, 0};
    Entity& bot = occupy(1, "playing");
    bot.object->set("origin", Vec3{100, 0, 0});
    world->botSystem = std::make_shared<BotSystem>();
    MpBot& b = world->botSystem->bots.emplace_back();
    b.client = 1;
    b.pitch = -10.0f;
    b.yaw = 180.0f;
    b.ps.currentViewHeight = 11.0f;
    endFrame();
    EXPECT_EQ(newest().clients[0].angles, (Vec3{5, 90, 0}));
    EXPECT_EQ(newest().clients[0].eye, (Vec3{0, 0, 40}));
    EXPECT_EQ(newest().clients[1].angles, (Vec3{-10, 180, 0}));
    EXPECT_EQ(newest().clients[1].eye, (Vec3{100, 0, 60}));

    world->botSystem->bots[0].lifeInit = true;
    endFrame();
    EXPECT_EQ(newest().clients[1].eye, (Vec3{100, 0, 11}));
}

// mpSetSentOrigin stores a real and a sent origin. The sent 96 is reported while the entity's
// origin stays within 0.003 per axis of the real 100, and the entity's own origin shows at 0.005.
TEST_F(ArchiveTest, TheSentOriginShowsWhileThePlayerStaysWithinAHundredthOfAUnit) {
    Entity& p = occupy(1, "playing");
    mpSetSentOrigin(*world, 1, Vec3{100, 100, 100}, Vec3{96, 96, 96});
    const std::pair<float, Vec3> cases[] = {
        {0.0f, Vec3{96, 96, 96}},
        {0.003f, Vec3{96, 96, 96}},
        {0.005f, Vec3{100.005f, 100.005f, 100.005f}},
    };
    for (const auto& [step, shown] : cases) {
        p.object->set("origin", Vec3{100 + step, 100 + step, 100 + step});
        EXPECT_EQ(mpSnapshotOrigin(*world, 1), shown) << step;
    }
    // Once cleared, the entity's origin shows. An empty slot or a number outside 0 to 3 gives the
    // zero vector, and setting slot 9 must not fail.
    p.object->set("origin", Vec3{100, 100, 100});
    mpClearSentOrigin(*world, 1);
    EXPECT_EQ(mpSnapshotOrigin(*world, 1), (Vec3{100, 100, 100}));
    EXPECT_EQ(mpSnapshotOrigin(*world, 0), (Vec3{}));
    EXPECT_EQ(mpSnapshotOrigin(*world, 4), (Vec3{}));
    EXPECT_EQ(mpSnapshotOrigin(*world, -1), (Vec3{}));
    mpSetSentOrigin(*world, 9, Vec3{}, Vec3{});
}

// mpLogExplosion adds to the explosions sent to clients and, while archiving, queues a kind 3
// event with owner and entity -1 that lands in the next frame.
TEST_F(ArchiveTest, ExplosionsGoToTheClientsAndTheArchive) {
    archive().enabled = true;
    mpLogExplosion(*world, true, "panzerfaust_mp", Vec3{1, 2, 3}, Vec3{0, 0, 1}, 5);
    ASSERT_EQ(world->mpState->explosions.size(), 1u);
    const MpState::Explosion& x = world->mpState->explosions[0];
    EXPECT_TRUE(x.missile);
    EXPECT_EQ(x.weapon, "panzerfaust_mp");
    EXPECT_EQ(x.surface, 5);
    endFrame();
    ASSERT_EQ(newest().events.size(), 1u);
    const ArchivedEvent& e = newest().events[0];
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.name, "panzerfaust_mp");
    EXPECT_EQ(e.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(e.direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(e.owner, -1);
    EXPECT_EQ(e.entity, -1);
    EXPECT_TRUE(e.missile);

    // Off: the clients still hear of it, the archive does not.
    archive().enabled = false;
    mpLogExplosion(*world, false, "fraggrenade_mp", Vec3{}, Vec3{}, 0);
    EXPECT_EQ(world->mpState->explosions.size(), 2u);
    EXPECT_TRUE(world->mpState->pendingEvents.empty());
    // On a remote mirror nothing is added at all.
    world->mpState->remoteMirror = true;
    mpLogExplosion(*world, false, "fraggrenade_mp", Vec3{}, Vec3{}, 0);
    EXPECT_EQ(world->mpState->explosions.size(), 2u);
}

// Traced: a rocket spawned at levelTime 1000 has flight kind 2, type 2, start 950 and its base at
// the spawn point, with no spin; the crate has flight kind 0.
TEST_F(ArchiveTest, RocketsKeepTheirFlight) {
    archive().enabled = true;
    world->levelTime = 1000;
    Entity* rocket = spawnRocket(*world, nullptr, "panzerfaust_mp", Vec3{1, 2, 3}, Vec3{1, 0, 0});
    rocket->object->set("model", "xmodel/rocket");
    Entity* crate = model("script_model");
    endFrame();
    const ArchivedEntity& r = *newest().find(rocket->number);
    EXPECT_EQ(r.flight.kind, 2);
    EXPECT_EQ(r.flight.type, 2);
    EXPECT_EQ(r.flight.startTime, 950);
    EXPECT_EQ(r.flight.base, (Vec3{1, 2, 3}));
    EXPECT_EQ(r.spin.kind, 0);
    EXPECT_EQ(newest().find(crate->number)->flight.kind, 0);
}

// Each grenade gets flight kind 1 with its motionType and motionTime. Only gravity motion keeps
// motionBase and motionDelta; the other types use the current origin and no delta. Spin, kind 2
// with angleTime and angleSpeed, is kept only while the grenade is loose and not stationary.
TEST_F(ArchiveTest, GrenadesKeepTheirPathAndTumbleWhileLoose) {
    archive().enabled = true;
    world->levelTime = 1000;
    struct Case {
        int32_t motionType;
        bool held;
        bool spins;
    };
    const Case cases[] = {
        {kMotionGravity, false, true}, {kMotionLinear, false, true}, {kMotionStationary, false, false},
        {kMotionGravity, true, false},
    };
    std::vector<int32_t> numbers;
    for (const Case& c : cases) {
        Entity& g = spawnGrenade(*world, nullptr, "fraggrenade_mp", Vec3{1, 2, 3}, Vec3{100, 0, 200}, 3500);
        g.object->set("model", "xmodel/grenade");
        GrenadeState& state = *grenadeStateOf(*world, g);
        state.motionType = c.motionType;
        state.motionTime = 900;
        state.motionBase = Vec3{4, 5, 6};
        state.motionDelta = Vec3{100, 0, 200};
        state.held = c.held;
        state.angleTime = 950;
        state.angleSpeed = Vec3{0, 0, 360};
        numbers.push_back(g.number);
    }
    endFrame();
    for (size_t i = 0; i < numbers.size(); ++i) {
        const Case& c = cases[i];
        const ArchivedEntity& r = *newest().find(numbers[i]);
        const bool gravity = c.motionType == kMotionGravity;
        EXPECT_EQ(r.flight.kind, 1) << i;
        EXPECT_EQ(r.flight.type, c.motionType) << i;
        EXPECT_EQ(r.flight.startTime, 900) << i;
        EXPECT_EQ(r.flight.base, (gravity ? Vec3{4, 5, 6} : r.origin)) << i;
        EXPECT_EQ(r.flight.delta, (gravity ? Vec3{100, 0, 200} : Vec3{})) << i;
        EXPECT_EQ(r.spin.kind, c.spins ? 2 : 0) << i;
        if (c.spins) {
            EXPECT_EQ(r.spin.startTime, 950) << i;
            EXPECT_EQ(r.spin.delta, (Vec3{0, 0, 360})) << i;
        }
    }
}

// A spectator following client 1 with an archivetime, over 40 held frames, makes mpLocalInKillcam
// true. A missile explosion is then still logged and queued for the archive but plays no sound.
// Once the watcher is playing, the same call plays grenade_explode_concrete.
TEST_F(ArchiveTest, RocketExplosionsAreLoggedButNotShownWhileWatchingAKillcam) {
    archive().enabled = true;
    archive().frames.resize(40);
    archive().frameCount = 40;
    Entity& watcher = occupy(0, "spectator");
    Entity& killer = occupy(1, "playing");
    watcher.object->set("spectatorclient", killer.number);
    watcher.object->set("archivetime", 1.0f);
    ASSERT_TRUE(mpLocalInKillcam(*world));
    std::vector<std::string> sounds;
    world->hooks.playSound = [&](const std::string& alias, const Vec3*, float*, int32_t) {
        sounds.push_back(alias);
        return 1;
    };
    missileExplosionEvent(*world, "panzerfaust_mp", Vec3{1, 2, 3}, Vec3{0, 0, 1}, 5, false);
    EXPECT_TRUE(sounds.empty());
    ASSERT_EQ(world->mpState->explosions.size(), 1u);
    ASSERT_EQ(world->mpState->pendingEvents.size(), 1u);
    EXPECT_EQ(world->mpState->pendingEvents[0].kind, 3);
    EXPECT_TRUE(world->mpState->pendingEvents[0].missile);

    watcher.object->set("sessionstate", "playing");
    missileExplosionEvent(*world, "panzerfaust_mp", Vec3{1, 2, 3}, Vec3{0, 0, 1}, 5, false);
    EXPECT_EQ(sounds, (std::vector<std::string>{"grenade_explode_concrete"}));
    EXPECT_EQ(world->mpState->explosions.size(), 2u);
}

// The same check for grenades: both explosions are logged and queued with missile false, and only
// the one set off while the watcher plays makes a sound.
TEST_F(ArchiveTest, GrenadeExplosionsAreLoggedButNotShownWhileWatchingAKillcam) {
    archive().enabled = true;
    archive().frames.resize(40);
    archive().frameCount = 40;
    Entity& watcher = occupy(0, "spectator");
    Entity& killer = occupy(1, "playing");
    watcher.object->set("spectatorclient", killer.number);
    watcher.object->set("archivetime", 1.0f);
    std::vector<std::string> sounds;
    world->hooks.playSound = [&](const std::string& alias, const Vec3*, float*, int32_t) {
        sounds.push_back(alias);
        return 1;
    };
    for (const bool watching : {true, false}) {
        watcher.object->set("sessionstate", watching ? "spectator" : "playing");
        Entity& g = spawnGrenade(*world, nullptr, "fraggrenade_mp", Vec3{0, 0, 500}, Vec3{}, 0);
        explodeGrenade(*world, g);
        EXPECT_EQ(sounds.empty(), watching);
    }
    ASSERT_EQ(world->mpState->explosions.size(), 2u);
    EXPECT_FALSE(world->mpState->explosions[0].missile);
    EXPECT_EQ(world->mpState->explosions[0].weapon, "fraggrenade_mp");
    ASSERT_EQ(world->mpState->pendingEvents.size(), 2u);
    EXPECT_EQ(world->mpState->pendingEvents[0].kind, 3);
    EXPECT_FALSE(world->mpState->pendingEvents[0].missile);
}

// Each run starts a separate program so the environment switch can be set or removed per run. With
// TLM_KILLCAM_TRACE set, even to an empty value, the single active client prints one kctrace line;
// without it nothing is printed.
TEST(ArchiveTraceTest, EveryActiveClientHasALineWhenTheSwitchIsSet) {
    const std::string prog = tlm::test::testProgram("archive_trace_prog");
    for (const bool on : {false, true}) {
        tlm::test::ChildOptions options;
        // Unsetting first keeps an inherited value from turning the trace on in the run that
        // expects silence.
        options.unsetEnv = {"TLM_KILLCAM_TRACE"};
        if (on) options.setEnv["TLM_KILLCAM_TRACE"] = "";
        const tlm::test::ChildResult r = tlm::test::runChild({prog}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, on ? "kctrace srv t=50 c=1 ent=7 org=1.0,2.0,3.0 eye=1.0,2.0,63.0 ang=10.0,20.0 fire=4 "
                              "clip=0 ss=playing hidden=0\n"
                            : "")
            << on;
    }
}

}  // namespace
