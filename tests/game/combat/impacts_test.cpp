/*
 * Exercises the bullet-impact code in a BulletRoom world: parsing impact tables and looking
 * effects up in them, the mark fallback for surfaces whose own effect has no decal, blood
 * throttling, misses and skipped surfaces, the whizby sound, the tracer queue limit, effect
 * visibility past sight blockers, and archiving during a killcam. The ImpactsTest fixture writes
 * effect files and CSV tables into the folder before the world is built. It then replaces the
 * playSound hook so each alias, with " at" when the call has a position, can be compared. Effects
 * and tracers are read back from the world's outbox; the killcam fixture reads the multiplayer
 * state's pending events instead.
 */
#include "game/combat/impacts.hpp"

#include "game/combat/bullet_room.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/mp_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;

namespace impacts_test {

// Parses text straight into a fresh table, with no files involved, to show which lines set an
// entry.
TEST(ImpactTableTest, LinesSetEntriesByKindAndSurface) {
    ImpactTable table;
    // The header line and lines with an unknown kind or too few fields set nothing. Kind and
    // surface names match in any letter case, "\r\n" endings are handled and a fourth field is
    // ignored. " dirt" keeps its leading space and matches no surface. A later two-field line for
    // a pair leaves that entry empty.
    applyImpactTableText("type,surface,effect\r\n"
                         "Bullet_Small_Normal,Concrete,fx/a.efx,ignored\r\n"
                         "bullet_small_normal, dirt,fx/b.efx\n"
                         "bullet_ap_reflect,water,fx/c.efx\n"
                         "rocket_explode\n"
                         "nonsense,dirt,fx/d.efx\n"
                         "bullet_ap_reflect,water",
                         table);
    EXPECT_EQ(table[0][5], "fx/a.efx");
    EXPECT_EQ(table[0][6], "");
    EXPECT_EQ(table[7][20], "");
    EXPECT_EQ(table[10][0], "");
}

// BulletRoom supplies the folder, world building and body helpers; prepare must run before any
// test body because the tables are read while the world is built.
class ImpactsTest : public tlm::test::BulletRoom {
protected:
    void SetUp() override { prepare(false); }

    // mp is passed to build, so the killcam subclass gets a multiplayer world from the same files.
    void prepare(bool mp) {
        // hole.efx starts with a Decal block and the other two with Sprite blocks; effectHasDecal
        // is checked against these contents below.
        folder.add("fx/impacts/hole.efx", "Decal\n{\n}\n");
        folder.add("fx/impacts/puff.efx", "Sprite\n{\n}\n");
        folder.add("fx/impacts/blood.efx", "Sprite\n{\n}\n");
        // Concrete is set here to puff and in a_table.CSV to hole, so the lookup result shows
        // which file is read last.
        folder.add("fx/b_table.csv", "bullet_small_normal,gravel,fx/impacts/hole.efx\n"
                                     "bullet_small_normal,snow,fx/impacts/puff.efx\n"
                                     "bullet_small_normal,flesh,fx/impacts/blood.efx\n"
                                     "bullet_small_reflect,flesh,fx/impacts/blood.efx\n"
                                     "bullet_small_normal,concrete,fx/impacts/puff.efx\n");
        folder.add("fx/a_table.CSV", "bullet_small_normal,concrete,fx/impacts/hole.efx\n");
        // In a subfolder, so its brick line must not reach the tables.
        folder.add("fx/sub/x.csv", "bullet_small_normal,brick,fx/impacts/hole.efx\n");
        // A map file with a two-field line: it empties gravel for this map while the global table
        // keeps hole.
        folder.add("fx/maps/m/own.csv", "bullet_small_normal,gravel\n");
        build({}, mp);
        // Records every sound, adding " at" for positioned ones, and keeps the points so whizby
        // placement can be checked.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* at, float*, int32_t) {
            sounds.push_back(alias + (at ? " at" : ""));
            if (at) soundPoints.push_back(*at);
            return 1;
        };
    }

    // Builds a hit halfway along the shot with a normal facing -x; the surface index goes into
    // surfaceFlags from bit 20 up, so surface 19 becomes 19 << 20.
    TraceResult traceAt(const Vec3& p, int32_t surface) const {
        TraceResult tr;
        tr.fraction = 0.5f;
        tr.endPos = p;
        tr.normal = {-1, 0, 0};
        tr.surfaceFlags = static_cast<uint32_t>(surface) << 20;
        return tr;
    }

    // Lists outbox effect names, appending " mark" to effects sent as decals only.
    std::vector<std::string> fxNames() const {
        std::vector<std::string> out;
        for (const FxEvent& e : world->outbox.fxEvents) out.push_back(e.name + (e.decalsOnly ? " mark" : ""));
        return out;
    }

    std::vector<std::string> sounds;
    std::vector<Vec3> soundPoints;
};

TEST_F(ImpactsTest, TablesLoadGlobalThenMapFiles) {
    // Files in byte order: "a_table.CSV" then "b_table.csv"; subfolders are not read.
    EXPECT_EQ(impactEffect(*world, 0, 5), "fx/impacts/puff.efx");
    EXPECT_EQ(impactEffect(*world, 0, 2), "");
    // The map's two-field line clears its entry; the global table keeps it.
    EXPECT_EQ(impactEffect(*world, 0, 11), "");
    EXPECT_EQ(world->combat.globalImpactEffects[0][11], "fx/impacts/hole.efx");
    // A kind or surface with no entry, and a negative kind, all look up as an empty name.
    EXPECT_EQ(impactEffect(*world, 11, 0), "");
    EXPECT_EQ(impactEffect(*world, 0, 23), "");
    EXPECT_EQ(impactEffect(*world, -1, 0), "");
}

TEST_F(ImpactsTest, SnowFallsBackToTheGravelMark) {
    EXPECT_TRUE(effectHasDecal(*world, "fx/impacts/hole.efx"));
    EXPECT_FALSE(effectHasDecal(*world, "fx/impacts/puff.efx"));
    EXPECT_FALSE(effectHasDecal(*world, "fx/impacts/missing.efx"));
    // Snow, and surfaces 12 and 11, fall back to the hole mark, though the map emptied gravel's
    // own effect; concrete (puff, a sprite) and surface 9 have no fallback.
    EXPECT_EQ(impactMarkFallback(*world, 0, 19), "fx/impacts/hole.efx");
    EXPECT_EQ(impactMarkFallback(*world, 0, 12), "fx/impacts/hole.efx");
    EXPECT_EQ(impactMarkFallback(*world, 0, 11), "fx/impacts/hole.efx");
    EXPECT_EQ(impactMarkFallback(*world, 0, 5), "");
    EXPECT_EQ(impactMarkFallback(*world, 0, 9), "");

    Entity* shooter = body({-600, 0, 0}, "axis");
    // Snow's own effect is puff, which has no decal, so the gravel hole is added after it as a
    // mark-only event.
    bulletImpact(*world, *shooter, nullptr, {0, 0, 50}, {400, 0, 50}, traceAt({200, 0, 50}, 19), nullptr);
    EXPECT_EQ(fxNames(), (std::vector<std::string>{"fx/impacts/puff.efx", "fx/impacts/hole.efx mark"}));
    EXPECT_EQ(sounds.front(), "bullet_small_snow at");
    EXPECT_EQ(world->combat.impactCount, 1);
}

// Two blood effects at 1000; at 1329 only 329 ms have passed, under 330, so the no-blood effect
// replaces them; at 1330 blood plays again.
TEST_F(ImpactsTest, BloodAtMostOncePer330Milliseconds) {
    Entity* shooter = body({-600, 0, 0}, "axis");
    Entity* target = body({0, 0, 0}, "allies");
    const std::string noBlood = "fx/impacts/flesh_hit_noblood.efx";
    const std::vector<std::pair<int64_t, std::vector<std::string>>> steps = {
        {1000, {"fx/impacts/blood.efx", "fx/impacts/blood.efx"}},
        {1329, {noBlood}},
        {1330, {"fx/impacts/blood.efx", "fx/impacts/blood.efx"}},
    };
    for (const auto& [time, names] : steps) {
        world->outbox.fxEvents.clear();
        world->levelTime = time;
        bulletImpact(*world, *shooter, nullptr, {-600, 0, 50}, {0, 0, 50}, traceAt({-8, 0, 50}, 0), target);
        EXPECT_EQ(fxNames(), names) << time;
    }
    world->outbox.fxEvents.clear();
    // With cg_blood at 0 only the no-blood effect is sent, even long after the last blood.
    world->cvars["cg_blood"] = "0";
    world->levelTime = 9000;
    bulletImpact(*world, *shooter, nullptr, {-600, 0, 50}, {0, 0, 50}, traceAt({-8, 0, 50}, 0), target);
    EXPECT_EQ(fxNames(), (std::vector<std::string>{noBlood}));
}

TEST_F(ImpactsTest, NothingForMissesAndMarkedSurfaces) {
    Entity* shooter = body({-600, 0, 0}, "axis");
    TraceResult miss = traceAt({0, 0, 0}, 5);
    // A fraction of 1 means the trace reached its end without a hit.
    miss.fraction = 1.0f;
    bulletImpact(*world, *shooter, nullptr, {}, {1, 0, 0}, miss, nullptr);
    TraceResult skipped = traceAt({0, 0, 0}, 5);
    // Sets the 0x4 surface flag bit, which makes bulletImpact skip the hit entirely.
    skipped.surfaceFlags |= 0x4;
    bulletImpact(*world, *shooter, nullptr, {}, {1, 0, 0}, skipped, nullptr);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());
    EXPECT_TRUE(world->outbox.tracerEvents.empty());
    EXPECT_EQ(world->combat.impactCount, 0);
}

// A bullet passing beside the player's eye is heard as "whizby" only if it reaches far enough past
// the eye and stays close enough to the side.
TEST_F(ImpactsTest, WhizbyNeedsRoomBeforeAndAfterTheEye) {
    ASSERT_NE(world->player, nullptr);
    Entity* shooter = body({-600, 0, 0}, "axis");
    const Vec3 eye = world->eyePosition(*world->player);
    struct Case {
        float endX;  // the bullet runs 300 units before the eye to endX, beside it
        float side;
        bool whizby;
    };
    const float start = eye[0] - 300.0f;
    // Ending 64 units past the eye is enough and 63 is not; with 500 units past it, an offset of
    // 140 is heard and 141 is not.
    const std::vector<Case> cases = {
        {eye[0] + 64.0f, 100.0f, true},
        {eye[0] + 63.0f, 100.0f, false},
        {eye[0] + 500.0f, 140.0f, true},
        {eye[0] + 500.0f, 141.0f, false},
    };
    for (const Case& c : cases) {
        sounds.clear();
        soundPoints.clear();
        // The shooter stands at the bullet's start, 60 below eye height, so the shot starts from
        // the shooter's side.
        shooter->object->set("origin", Vec3{start, eye[1] + c.side, eye[2] - 60.0f});
        const Vec3 p{c.endX, eye[1] + c.side, eye[2]};
        bulletImpact(*world, *shooter, nullptr, {start, p[1], p[2]}, p, traceAt(p, 5), nullptr);
        const bool heard = !sounds.empty() && sounds.front() == "whizby at";
        EXPECT_EQ(heard, c.whizby) << c.endX << " " << c.side;
        if (heard) {
            // The whizby is placed 16 units before the eye along the shot, at the bullet's
            // sideways offset.
            EXPECT_NEAR(soundPoints.front()[0], eye[0] - 16.0f, 0.01f);
            EXPECT_NEAR(soundPoints.front()[1], eye[1] + c.side, 0.01f);
        }
    }
}

TEST_F(ImpactsTest, PlayersHitMakeOnlyTheSound) {
    Entity* shooter = body({-600, 0, 0}, "axis", true);
    Entity* target = body({0, 0, 0}, "allies", true);
    // An armor-piercing weapon definition, passed to bulletImpact in place of null.
    const WeaponDef ap{{"armorpiercing", "1"}};
    bulletImpact(*world, *shooter, &ap, {-600, 0, 50}, {0, 0, 50}, traceAt({-8, 0, 50}, 0), target);
    EXPECT_EQ(sounds, (std::vector<std::string>{"bullet_small_flesh at"}));
    EXPECT_TRUE(world->outbox.fxEvents.empty());
    EXPECT_TRUE(world->outbox.tracerEvents.empty());
    EXPECT_EQ(world->combat.impactCount, 1);  // the sounded hit counts too
}

// Pushes 5000 tracers directly so one frame must trim the queue.
TEST_F(ImpactsTest, TheTracerQueueKeepsTheNewest4096) {
    for (int i = 0; i < 5000; ++i)
        world->outbox.tracerEvents.push_back(TracerEvent{{static_cast<float>(i), 0, 0}, {}});
    world->frame(true);
    ASSERT_EQ(world->outbox.tracerEvents.size(), kMaxFxEvents);
    // The oldest entries are dropped: 5000 - 4096 = 904 is the first start kept.
    EXPECT_EQ(world->outbox.tracerEvents.front().start[0], 5000.0f - 4096.0f);
}

TEST_F(ImpactsTest, SightBlockersDimLongLinesOnly) {
    // With no blockers a line is fully visible.
    EXPECT_EQ(fxVisibility(*world, {0, 0, 0}, {200, 0, 0}), 1.0f);
    world->combat.fxSightBlockers = {{{100, 0, 0}, 100.0f, 0.5f}, {{110, 0, 0}, 400.0f, 0.5f},
                                     {{-30, 0, 0}, 10000.0f, 0.1f}};
    // The two 0.5 entries near the segment multiply to 0.25; the entry at x -30 leaves the result
    // alone.
    EXPECT_FLOAT_EQ(fxVisibility(*world, {0, 0, 0}, {200, 0, 0}), 0.25f);
    // A 79-unit line is too short to be dimmed at the default minimum distance.
    EXPECT_FLOAT_EQ(fxVisibility(*world, {0, 0, 0}, {79, 0, 0}), 1.0f);
    // Raising the minimum to 300 makes the 200-unit line count as short, so it stays at 1.
    world->cvars["fx_visMinTraceDist"] = "300";
    EXPECT_FLOAT_EQ(fxVisibility(*world, {0, 0, 0}, {200, 0, 0}), 1.0f);
}

}  // namespace impacts_test

namespace impacts_test {

// The same impact fixture on a multiplayer world, with a killcam setup added on demand.
class ImpactsInKillcamTest : public ImpactsTest {
protected:
    void SetUp() override { prepare(true); }

    // The local player (slot 0) watches slot 1 a second in the past.
    void watchKillcam() {
        // The killer is the second client; the local player spectates it with an archive time of
        // one second.
        Entity* killer = body({600, 0, 0}, "allies", true);
        world->mpState->clients.assign(2, MpClient{});
        // Both clients are set to state 2, the state watchKillcam uses for connected clients the
        // killcam can follow.
        world->mpState->clients[0].state = 2;
        world->mpState->clients[0].player = world->player;
        world->mpState->clients[1].state = 2;
        world->mpState->clients[1].player = killer;
        world->mpState->localClient = 0;
        world->player->object->set("sessionstate", "spectator");
        world->player->object->set("spectatorclient", killer->number);
        world->player->object->set("archivetime", 1.0f);
        // An enabled archive with 40 frames, so there is history to watch.
        MpArchive& a = world->mpState->archive;
        a.enabled = true;
        a.frames.resize(40);
        a.frameCount = 40;
    }

    std::vector<std::pair<int32_t, std::string>> archived() const {
        std::vector<std::pair<int32_t, std::string>> out;
        for (const ArchivedEvent& e : world->mpState->pendingEvents) out.emplace_back(e.kind, e.name);
        return out;
    }
};

// While watching, the impact is archived and counted but plays nothing; back at archive time 0 it
// plays and is archived again.
TEST_F(ImpactsInKillcamTest, ImpactsAreArchivedButNotShownWhileWatching) {
    watchKillcam();
    ASSERT_TRUE(mpLocalInKillcam(*world));
    Entity* shooter = body({-600, 0, 0}, "axis");
    bulletImpact(*world, *shooter, nullptr, {0, 0, 50}, {400, 0, 50}, traceAt({200, 0, 50}, 19), nullptr);
    // Kinds 2, 0 and 1 carry the tracer, the snow sound and the puff effect; the hole mark is not
    // archived.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {2, ""}, {0, "bullet_small_snow"}, {1, "fx/impacts/puff.efx"}};
    EXPECT_EQ(archived(), expected);
    // The tracer event's direction holds the hit point; the sound has the hit point as its
    // position and owner -1; the effect's direction is the surface normal.
    EXPECT_EQ(world->mpState->pendingEvents[0].direction, (Vec3{200, 0, 50}));
    EXPECT_EQ(world->mpState->pendingEvents[1].position, (Vec3{200, 0, 50}));
    EXPECT_EQ(world->mpState->pendingEvents[1].owner, -1);
    EXPECT_EQ(world->mpState->pendingEvents[2].direction, (Vec3{-1, 0, 0}));
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());
    EXPECT_TRUE(world->outbox.tracerEvents.empty());
    EXPECT_EQ(world->combat.impactCount, 1);

    // Back in the live view the same impact is shown and archived again.
    world->mpState->pendingEvents.clear();
    world->player->object->set("archivetime", int32_t{0});
    bulletImpact(*world, *shooter, nullptr, {0, 0, 50}, {400, 0, 50}, traceAt({200, 0, 50}, 19), nullptr);
    EXPECT_EQ(archived(), expected);
    EXPECT_EQ(sounds, (std::vector<std::string>{"bullet_small_snow at"}));
    EXPECT_EQ(fxNames(), (std::vector<std::string>{"fx/impacts/puff.efx", "fx/impacts/hole.efx mark"}));
    // One tracer is sent in the live view, none while watching.
    EXPECT_EQ(world->outbox.tracerEvents.size(), 1u);
}

}  // namespace impacts_test
