/*
 * These tests cover the killcam replay over an archive of 50 ms frames. They check how old the
 * last shot is, the view of the followed client blended between frames, archived entity state put
 * onto live entities and later restored, and the archived sounds, effects and tracers played back.
 * The view, apply and events fixtures share one set-up: local slot 0 spectates slot 1 with
 * archivetime 0.5, so the watched frame is 90 of 0..99 and frame 89 is its neighbour.
 * mpKillcamApply saves live state once and mpKillcamRestore puts it back. mpKillcamReplayEvents
 * remembers the last frame it replayed, so each frame's events play once.
 */
#include "game/killcam/killcam_replay.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/weapons/shell_shock_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;

namespace killcam_replay_test {

// Frames 0..`count` - 1 at 50 ms each with two active clients; client 1 fires between frames
// 95 and 96.
MpArchive replayArchive(int64_t count) {
    MpArchive archive;
    archive.enabled = true;
    for (int64_t i = 0; i < count; ++i) {
        ArchivedFrame frame;
        // Times start at 1000 rather than 0, so any result that depends on absolute time rather
        // than on frame distance would show up.
        frame.time = 1000 + i * kArchiveFrameMs;
        frame.clients.resize(2);
        for (ArchivedClient& c : frame.clients) c.active = true;
        frame.clients[1].fireCount = i >= 96 ? 1 : 0;
        archive.frames.push_back(std::move(frame));
    }
    archive.frameCount = count;
    return archive;
}

TEST(KillcamReplayTest, FireAgeLooksBackOverHeldFrames) {
    const MpArchive archive = replayArchive(150);
    struct Case {
        const char* what;
        int64_t frame;
        int32_t client;
        int32_t maxFrames;
        int32_t age;
    };
    // The age counts frames back to the first frame whose fireCount rose, times 50 ms. From 100
    // the shot at 96 is 4 × 50 = 200. From 140 the shot is 44 frames back, beyond the 40-frame
    // window. Slot 2 is past the two client records, and 150 is past the last held frame, 149.
    const Case cases[] = {
        {"shot four frames back", 100, 1, 40, 200},
        {"shot at the frame itself", 96, 1, 40, 0},
        {"shot beyond the window", 140, 1, 40, -1},
        {"never fired", 100, 0, 40, -1},
        {"no record", 100, 2, 40, -1},
        {"negative client", 100, -1, 40, -1},
        {"no frames to look at", 100, 1, 0, -1},
        {"frame not held", 150, 1, 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(killcamFireAge(archive, c.frame, c.client, c.maxFrames), c.age);
    }
}

TEST(KillcamReplayTest, FireAgeStopsAtADroppedOrInactiveFrame) {
    MpArchive archive = replayArchive(150);
    // Seeing the shot needs frame 95, before the rise. With 95 dropped the walk back stops at 97
    // and finds nothing.
    archive.frames.erase(archive.frames.begin(), archive.frames.begin() + 97);  // frames 97.. held
    EXPECT_EQ(killcamFireAge(archive, 100, 1, 40), -1);

    MpArchive inactive = replayArchive(150);
    // An inactive record at 95 ends the look-back in the same way as a dropped frame.
    inactive.frames[95].clients[1].active = false;
    EXPECT_EQ(killcamFireAge(inactive, 100, 1, 40), -1);
}

}  // namespace killcam_replay_test

namespace killcam_replay_test {

// The local client in slot 0 spectates slot 1 through an archive of frames 0..99 at 50 ms;
// slot 1 is active in every frame with its eye at (frame, 0, 60) and yaw frame * 10.
class KillcamViewTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(3);
        world->mpState->localClient = 0;
        watcher = &occupy(0, "spectator");
        killer = &occupy(1, "playing", "axis");
        MpArchive& archive = world->mpState->archive;
        archive.enabled = true;
        archive.frameCount = 100;
        for (int64_t i = 0; i < 100; ++i) {
            ArchivedFrame& f = archive.frames.emplace_back();
            f.time = i * 50;
            f.clients.resize(2);
            ArchivedClient& c = f.clients[1];
            c.active = true;
            c.number = killer->number;
            c.eye = {static_cast<float>(i), 0, 60};
            c.angles = {0, std::fmod(static_cast<float>(i) * 10, 360.0f), 0};
            c.health = static_cast<int32_t>(i);
            c.weapon = ArchiveText("kar98k_mp");
        }
        watcher->object->set("spectatorclient", int32_t{killer->number});
        watcher->object->set("archivetime", 0.5f);  // 10 frames back: frame 90
    }

    MpArchive& archive() { return world->mpState->archive; }

    Entity* watcher = nullptr;
    Entity* killer = nullptr;
};

TEST_F(KillcamViewTest, WatchedFrameBetweenItsNeighbours) {
    const MpKillcamView view = mpKillcamView(*world, 0.5f);
    ASSERT_TRUE(view.active);
    EXPECT_EQ(view.frameNumber, 90);
    EXPECT_EQ(view.frameTime, 4500);
    EXPECT_EQ(view.client, 1);
    EXPECT_EQ(view.number, killer->number);
    EXPECT_EQ(view.health, 90);
    EXPECT_EQ(view.weapon, "kar98k_mp");
    // At fraction 0.5 the eye is halfway from frame 89 (x = 89) to frame 90 (x = 90).
    EXPECT_FLOAT_EQ(view.eye[0], 89.5f);
    // The yaws are 890 mod 360 = 170 and 900 mod 360 = 180. Their midpoint, 175, equals 895 − 720.
    EXPECT_FLOAT_EQ(view.angles[1], 895.0f - 720.0f);
    EXPECT_FLOAT_EQ(view.fraction, 0.5f);
}

TEST_F(KillcamViewTest, AnglesTurnTheShortWay) {
    archive().frames[89].clients[1].angles = {0, 350, 0};
    archive().frames[90].clients[1].angles = {10, 10, 0};
    const MpKillcamView view = mpKillcamView(*world, 0.5f);
    // From 350 to 10 the short way passes through 360 rather than back through 180, so the
    // midpoint is 360 and is not wrapped. Pitch goes from 0 to 10 and lands at 5.
    EXPECT_FLOAT_EQ(view.angles[1], 360.0f);
    EXPECT_FLOAT_EQ(view.angles[0], 5.0f);
}

TEST_F(KillcamViewTest, DroppedFrameBeforeShowsTheFrameExactly) {
    // With frame 89 gone there is nothing to blend from, so every fraction shows frame 90 exactly:
    // yaw 900 mod 360 = 180.
    archive().frames.erase(archive().frames.begin(), archive().frames.begin() + 90);  // 90.. held
    for (const float fraction : {0.0f, 0.3f, 1.0f}) {
        const MpKillcamView view = mpKillcamView(*world, fraction);
        ASSERT_TRUE(view.active);
        EXPECT_EQ(view.frameNumber, 90);
        EXPECT_EQ(view.eye, (Vec3{90, 0, 60}));
        EXPECT_EQ(view.angles, (Vec3{0, 180, 0}));
    }
}

TEST_F(KillcamViewTest, FireAgeGrowsWithTheFraction) {
    for (size_t i = 86; i < 100; ++i) archive().frames[i].clients[1].fireCount = 1;  // shot at frame 86
    // The shot at 86 is 4 frames before 90, which gives 200 ms. Half of the next 50 ms frame adds
    // 25.
    EXPECT_EQ(mpKillcamView(*world, 0.5f).fireAge, 4 * 50 + 25);
    for (size_t i = 0; i < 100; ++i) archive().frames[i].clients[1].fireCount = 0;
    EXPECT_EQ(mpKillcamView(*world, 0.5f).fireAge, -1);
}

TEST_F(KillcamViewTest, InactiveViews) {
    struct Case {
        const char* what;
        void (*change)(Entity& watcher, MpArchive& archive, MpState& mp);
        bool active;
    };
    const Case cases[] = {
        {"watching", [](Entity&, MpArchive&, MpState&) {}, true},
        {"huge archive time reaches the oldest frame",
         [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", 1e12f); }, true},
        {"playing", [](Entity& w, MpArchive&, MpState&) { w.object->set("sessionstate", "playing"); }, false},
        {"no archive time", [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", int32_t{0}); }, false},
        {"archive time not a number",
         [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", "1"); }, false},
        {"archive off", [](Entity&, MpArchive& a, MpState&) { a.enabled = false; }, false},
        {"followed not a player", [](Entity& w, MpArchive&, MpState&) { w.object->set("spectatorclient", int32_t{-1}); },
         false},
        {"followed inactive", [](Entity&, MpArchive& a, MpState&) { a.frames[90].clients[1].active = false; }, false},
        {"no local client", [](Entity&, MpArchive&, MpState& mp) { mp.localClient = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs again before each case, so each change is made on a fresh set-up.
        SetUp();
        c.change(*watcher, archive(), *world->mpState);
        EXPECT_EQ(mpKillcamView(*world, 0.5f).active, c.active);
    }
}

TEST_F(KillcamViewTest, ShellShockOfTheWatchedFrameOnTodaysClock) {
    client(0).shellShock = {1, 5, 6};  // the live one
    world->levelTime = 10000;
    ArchivedClient& watched = archive().frames[90].clients[1];
    watched.shock = 2;
    watched.shockStart = 4400;
    watched.shockDuration = 1000;
    struct Case {
        const char* what;
        const char* sessionstate;
        int32_t archivedShock;
        ShellShockState expected;
    };
    const Case cases[] = {
        {"archived shock", "spectator", 2, {2, 4400 + (10000 - 4500), 1000}},
        {"none archived", "spectator", 0, {0, 0, 0}},
        {"not watching", "playing", 2, {1, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watcher->object->set("sessionstate", c.sessionstate);
        watched.shock = c.archivedShock;
        const ShellShockState s = shellShock(*world);
        EXPECT_EQ(s.shock, c.expected.shock);
        EXPECT_EQ(s.start, c.expected.start);
        EXPECT_EQ(s.duration, c.expected.duration);
    }
}

}  // namespace killcam_replay_test

#include "game/anim/animtree.hpp"
#include "game/mp/body_anim.hpp"
#include "game/move/move_events.hpp"

#include <map>
#include <vector>

namespace killcam_replay_test {

// The view fixture with archived entities in frames 89 and 90 (the watched one): the
// followed player, a corpse that has been freed since, an animated prop and nothing of a
// crate spawned later.
class KillcamApplyTest : public KillcamViewTest {
protected:
    // The watched frame holds the followed player, the corpse, the prop and no crate. Frame 89
    // gives the blend neighbour and the previous animation.
    void SetUp() override {
        KillcamViewTest::SetUp();
        killer->object->set("model", "body_axis");
        corpse = world->spawnEntity("playercorpse");
        corpse->object->set("model", "body_allies");
        corpse->object->set("origin", Vec3{1, 2, 3});
        corpse->object->freed = true;
        prop = world->spawnEntity("script_model");
        prop->object->set("model", "flag");
        prop->object->set("origin", Vec3{7, 7, 7});
        prop->attachments = {{"live_hat", "tag_head"}};
        prop->animState = std::make_unique<AnimState>(tree, world->animLibrary);
        prop->animState->nodes[1].weight = 0.25f;
        crate = world->spawnEntity("script_model");
        crate->object->set("model", "crate");
        crate->object->set("origin", Vec3{9, 9, 9});

        for (const size_t i : {size_t{89}, size_t{90}}) {
            ArchivedFrame& f = archive().frames[i];
            // Positions go from 0 at frame 89 to 10 at frame 90, so applying at fraction 0.5 gives
            // 5.
            const float step = i == 89 ? 0.0f : 10.0f;
            f.entities.push_back(
                std::make_shared<const ArchivedEntity>(archived(killer->number, Vec3{step, 0, 0}, "body_axis")));
            f.entities.push_back(
                std::make_shared<const ArchivedEntity>(archived(corpse->number, Vec3{step, 0, 0}, "body_allies")));
            ArchivedEntity a = archived(prop->number, Vec3{0, step, 0}, "flag_old");
            a.angles = {0, i == 89 ? 350.0f : 10.0f, 0};
            a.attachments = {{ArchiveText("old_hat"), ArchiveText("tag_head")}};
            a.animTree = &tree;
            // Node 2 carries weight 0.5 in frame 89 and 1.0 in frame 90. Node 99 does not exist in
            // the three-name tree.
            a.animNodes = {{2, AnimNodeState{}}, {99, AnimNodeState{}}};  // 99 is past the tree
            a.animNodes[0].second.weight = i == 89 ? 0.5f : 1.0f;
            f.entities.push_back(std::make_shared<const ArchivedEntity>(std::move(a)));
            // Each frame's entity list is kept ordered by entity number, as the lower_bound insert
            // in a later test relies on.
            std::sort(f.entities.begin(), f.entities.end(),
                      [](const auto& x, const auto& y) { return x->number < y->number; });
        }
    }

    static ArchivedEntity archived(int32_t number, Vec3 origin, const char* model) {
        ArchivedEntity a;
        a.number = number;
        a.origin = origin;
        a.model = ArchiveText(model);
        return a;
    }

    // Everything the replay may touch on the entities, as text.
    std::vector<std::string> snapshot() const {
        // Each entity becomes one line: its number, freed or live, the listed fields, its
        // attachments and any anim weights. Comparing these lines shows every change the replay
        // made.
        std::vector<std::string> out;
        for (const Entity* e : {watcher, killer, corpse, prop, crate}) {
            std::string s = std::to_string(e->number) + (e->object->freed ? " freed" : " live");
            for (const char* name : {"origin", "angles", "model", "$hidden", "sessionstate"}) {
                const tlm::script::Value* v = e->object->find(name);
                s += std::string(" ") + name + "=" + (v ? v->toString() : "<absent>");
            }
            for (const auto& [m, tag] : e->attachments) s += " " + m + "@" + tag;
            if (e->animState) {
                for (const AnimNodeState& n : e->animState->nodes) s += " w" + std::to_string(n.weight);
            }
            out.push_back(s);
        }
        return out;
    }

    const AnimTree tree{"t", "a b c"};
    Entity* corpse = nullptr;
    Entity* prop = nullptr;
    Entity* crate = nullptr;
};

TEST_F(KillcamApplyTest, ArchivedStateOnTheEntities) {
    ASSERT_TRUE(mpKillcamApply(*world, 0.5f));
    EXPECT_TRUE(world->mpState->killcamApplied);
    // The followed player is hidden because the view is from his eyes.
    EXPECT_EQ(killer->object->get("$hidden").toString(), "1");  // seen from inside
    EXPECT_FALSE(corpse->object->freed);
    // The freed corpse is brought back and put halfway between 0 and 10, without a hidden flag.
    EXPECT_EQ(corpse->object->get("origin").asVector(), (Vec3{5, 0, 0}));
    EXPECT_EQ(corpse->object->find("$hidden"), nullptr);
    EXPECT_EQ(crate->object->get("$hidden").toString(), "1");  // not there yet
    EXPECT_EQ(prop->object->get("model").toString(), "flag_old");
    EXPECT_EQ(prop->object->get("origin").asVector(), (Vec3{0, 5, 0}));
    // The yaw blends from 350 to 10 the short way, to 360, as in the view test.
    EXPECT_FLOAT_EQ(prop->object->get("angles").asVector()[1], 360.0f);
    ASSERT_EQ(prop->attachments.size(), 1u);
    EXPECT_EQ(prop->attachments[0].first, "old_hat");
    ASSERT_TRUE(prop->animState);
    // Anim weights are copied from the watched frame rather than blended: node 2 takes 1.0 there,
    // and node 1, which the frame does not list, goes from the live 0.25 to 0.
    EXPECT_FLOAT_EQ(prop->animState->nodes[2].weight, 1.0f);
    EXPECT_FLOAT_EQ(prop->animState->nodes[1].weight, 0.0f);
    const AnimState* prev = mpKillcamPrevAnim(*world, prop->number);
    ASSERT_NE(prev, nullptr);
    // The previous animation is built from frame 89, where node 2 was 0.5.
    EXPECT_FLOAT_EQ(prev->nodes[2].weight, 0.5f);
    EXPECT_EQ(mpKillcamPrevAnim(*world, corpse->number), nullptr);  // no tree
    EXPECT_EQ(mpKillcamPrevAnim(*world, crate->number), nullptr);
    EXPECT_EQ(mpKillcamPrevAnim(*world, 12345), nullptr);
}

TEST_F(KillcamApplyTest, NoPreviousAnimationWithoutTheFrameBefore) {
    // With frame 89 empty there is no neighbour to blend with, so the prop sits at frame 90's
    // origin, (0, 10, 0).
    archive().frames[89].entities.clear();
    ASSERT_TRUE(mpKillcamApply(*world, 0.5f));
    EXPECT_EQ(mpKillcamPrevAnim(*world, prop->number), nullptr);
    EXPECT_EQ(prop->object->get("origin").asVector(), (Vec3{0, 10, 0}));
}

TEST_F(KillcamApplyTest, TwoAppliesEqualOne) {
    ASSERT_TRUE(mpKillcamApply(*world, 0.5f));
    const std::vector<std::string> once = snapshot();
    // Applying a second time must not save the already replaced state over the live state: the
    // saved list keeps its size.
    const size_t saved = world->mpState->killcamSaved.size();
    ASSERT_TRUE(mpKillcamApply(*world, 0.5f));
    EXPECT_EQ(snapshot(), once);
    EXPECT_EQ(world->mpState->killcamSaved.size(), saved);
}

TEST_F(KillcamApplyTest, RestoreBringsBackEverything) {
    const AnimState* liveAnim = prop->animState.get();
    const std::vector<std::string> before = snapshot();
    ASSERT_TRUE(mpKillcamApply(*world, 0.25f));
    ASSERT_NE(snapshot(), before);
    mpKillcamRestore(*world);
    EXPECT_EQ(snapshot(), before);
    // Restore puts back the prop's own AnimState object, not a copy.
    EXPECT_EQ(prop->animState.get(), liveAnim);
    EXPECT_TRUE(corpse->object->freed);
    // A field that was absent before apply is removed on restore, not left holding an undefined
    // value.
    EXPECT_EQ(crate->object->find("$hidden"), nullptr);  // absent again, not undefined
    EXPECT_FALSE(world->mpState->killcamApplied);
    EXPECT_TRUE(world->mpState->killcamSaved.empty());
    mpKillcamRestore(*world);  // nothing applied: nothing changes
    EXPECT_EQ(snapshot(), before);
}

TEST_F(KillcamApplyTest, LocalPlayerDrawnOnlyWhileTheReplayIsOn) {
    ArchivedEntity self = archived(watcher->number, Vec3{3, 3, 3}, "body_allies");
    self.sessionState = ArchiveText("playing");
    auto& entities = archive().frames[90].entities;
    // The self entity is inserted at its sorted place so that lookups by number still find it.
    entities.insert(std::lower_bound(entities.begin(), entities.end(), self.number,
                                     [](const auto& a, int32_t n) { return a->number < n; }),
                    std::make_shared<const ArchivedEntity>(self));
    watcher->object->set("sessionstate", "playing");
    EXPECT_FALSE(mpPlayerDrawn(*world, *watcher));
    watcher->object->set("sessionstate", "spectator");
    // Only while the archived state is applied, with its archived "playing" session, is the local
    // player drawn.
    ASSERT_TRUE(mpKillcamApply(*world, 1.0f));
    EXPECT_TRUE(mpPlayerDrawn(*world, *watcher));
    mpKillcamRestore(*world);
    EXPECT_FALSE(mpPlayerDrawn(*world, *watcher));
    EXPECT_EQ(watcher->object->get("sessionstate").toString(), "spectator");
}

TEST_F(KillcamApplyTest, NothingAppliedWhenNotWatching) {
    watcher->object->set("sessionstate", "playing");
    const std::vector<std::string> before = snapshot();
    EXPECT_FALSE(mpKillcamApply(*world, 0.5f));
    EXPECT_FALSE(world->mpState->killcamApplied);
    EXPECT_EQ(snapshot(), before);
}

// Replayed sounds as (alias, had a position).
class KillcamEventsTest : public KillcamViewTest {
protected:
    void SetUp() override {
        KillcamViewTest::SetUp();
        // The hook records each alias and whether a position was given. A sound without a position
        // is heard as the watched player's own.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float*, int32_t) {
            sounds.emplace_back(alias, origin != nullptr);
            return int32_t{0};
        };
    }
    std::vector<std::pair<std::string, bool>> sounds;
};

TEST_F(KillcamEventsTest, RingEventsAcrossTheWrapPlayOnlyTheLastFour) {
    archive().frames[89].clients[1].events.sequence = 250;
    MpEventRing& ring = archive().frames[90].clients[1].events;
    // From sequence 250 to 9 is (9 − 250) mod 256 = 15 events. The ring holds only 4 of them.
    ring.sequence = 9;  // 15 events since frame 89
    // Events 5..8 sit in slots 1, 2, 3, 0: landings on four surfaces, played in that order.
    for (int32_t s = 5; s <= 8; ++s) ring.events[static_cast<size_t>(s & 3)] = kEventLand + s;
    mpKillcamReplayEvents(*world);
    std::vector<std::pair<std::string, bool>> expected;
    for (int32_t s = 5; s <= 8; ++s) {
        // Only events 5..8 play, oldest first. They are all the followed player's own landings, so
        // none has a position.
        for (const std::string& alias : playerEventSounds(kEventLand + s, false, true)) expected.emplace_back(alias, false);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sounds, expected);
    // killcamReplayFrame keeps the last frame replayed, so a call on the same frame plays nothing
    // again.
    EXPECT_EQ(world->mpState->killcamReplayFrame, 90);

    sounds.clear();
    mpKillcamReplayEvents(*world);  // same frame again: nothing new
    EXPECT_TRUE(sounds.empty());
}

TEST_F(KillcamEventsTest, ArchivedEventsOfTheWatchedFrame) {
    ArchivedFrame& f = archive().frames[90];
    auto event = [](int32_t kind, const char* name, int32_t owner) {
        ArchivedEvent e;
        e.kind = kind;
        e.name = name;
        e.owner = owner;
        e.position = {1, 2, 3};
        e.direction = {4, 5, 6};
        return e;
    };
    // Kind 0 is a sound, kind 1 an effect and kind 2 a tracer. An owner of 1, the watched slot,
    // plays without a position. Any other owner plays at the event position.
    f.events = {event(0, "own_shot", 1), event(0, "far_shot", 2), event(1, "smoke", -1), event(2, "", -1)};
    ArchivedEvent withOwnerName = event(0, "shot", 1);
    withOwnerName.ownerName = "shot_plr";
    f.events.push_back(withOwnerName);
    const size_t fx = world->outbox.fxEvents.size();
    const size_t tracers = world->outbox.tracerEvents.size();
    mpKillcamReplayEvents(*world);
    // For the watched slot an ownerName, when set, replaces the name as the alias. Effects and
    // tracers make no sound.
    const std::vector<std::pair<std::string, bool>> expected = {{"own_shot", false}, {"far_shot", true}, {"shot_plr", false}};
    EXPECT_EQ(sounds, expected);
    ASSERT_EQ(world->outbox.fxEvents.size(), fx + 1);
    EXPECT_EQ(world->outbox.fxEvents.back().name, "smoke");
    EXPECT_EQ(world->outbox.fxEvents.back().direction, (Vec3{4, 5, 6}));
    EXPECT_EQ(world->outbox.fxEvents.back().entity, -1);
    ASSERT_EQ(world->outbox.tracerEvents.size(), tracers + 1);
    // The tracer's end is taken from the event's direction field.
    EXPECT_EQ(world->outbox.tracerEvents.back().end, (Vec3{4, 5, 6}));
}

TEST_F(KillcamEventsTest, LeavingTheKillcamForgetsTheFrame) {
    mpKillcamReplayEvents(*world);
    EXPECT_EQ(world->mpState->killcamReplayFrame, 90);
    watcher->object->set("sessionstate", "playing");
    mpKillcamReplayEvents(*world);
    // Leaving the killcam resets the frame to -1, so the next killcam replays from the start.
    EXPECT_EQ(world->mpState->killcamReplayFrame, -1);
}

}  // namespace killcam_replay_test
