// The callbacks the client hands to worlds and engine parts: the material atlas cache, the
// game password check, the start trace, the traces and the answers without a world.

#include "assets/efx_legacy.hpp"
#include "client/host/host_hooks.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "game/combat/local_weapon_hooks.hpp"
#include "net/server.hpp"
#include "support/client/client_rig.hpp"
#include "support/fake_game.hpp"
#include "support/game_folder.hpp"
#include "support/xanim_writer.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace host_hooks_test {

using namespace tlm::client;

// The "box" map holds only worldspawn, so a world made from it has no player.
class HostHooks : public ::testing::Test {
protected:
    HostHooks() {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}}});
        tlm::test::mountClient(app, folder.path());
    }

    // Makes a fresh world of "box" on each call, owned by the caller.
    std::unique_ptr<tlm::game::World> world() {
        return std::make_unique<tlm::game::World>(app.files.vfs, "box", false, nullptr);
    }

    tlm::test::GameFolder folder;
    ClientApp app;
};

// Gives size zero bytes, with columns at byte 14 and rows at byte 15 when size exceeds 15. For
// example, (17, 4, 2) gives 17 bytes whose bytes 14 and 15 are 4 and 2.
std::string materialBytes(size_t size, uint8_t columns, uint8_t rows) {
    std::string bytes(size, '\0');
    if (size > 15) {
        bytes[14] = static_cast<char>(columns);
        bytes[15] = static_cast<char>(rows);
    }
    return bytes;
}

// A 16-byte material is expected to give 1 by 1 although its bytes hold 4 and 4, so the grid is
// read only from larger files. A missing material also gives 1 by 1.
TEST_F(HostHooks, MaterialAtlasSizes) {
    folder.add("materials/sixteen", materialBytes(16, 4, 4));
    folder.add("materials/grid", materialBytes(17, 4, 2));
    folder.add("materials/wide", materialBytes(40, 200, 1));
    EXPECT_EQ(materialAtlasSize(app, "sixteen"), std::make_pair(1, 1));
    EXPECT_EQ(materialAtlasSize(app, "grid"), std::make_pair(4, 2));
    EXPECT_EQ(materialAtlasSize(app, "wide"), std::make_pair(200, 1));
    EXPECT_EQ(materialAtlasSize(app, "missing"), std::make_pair(1, 1));
}

// After the first read, the answer comes from app.world.atlasSizes. Rewriting the file changes
// nothing, and "missing" is never asked for, so the cache holds one entry.
TEST_F(HostHooks, MaterialAtlasSizeIsReadOnce) {
    folder.add("materials/grid", materialBytes(17, 4, 2));
    EXPECT_EQ(materialAtlasSize(app, "grid"), std::make_pair(4, 2));
    folder.add("materials/grid", materialBytes(17, 8, 8));
    folder.add("materials/missing", materialBytes(17, 8, 8));
    EXPECT_EQ(materialAtlasSize(app, "grid"), std::make_pair(4, 2));
    EXPECT_EQ(app.world.atlasSizes.size(), 1u);
}

// With no world the answer is empty, and the first check on a world creates g_password. "NONE" in
// any case means no password. Any other password must match exactly, case included, and a userinfo
// without a password fails.
TEST_F(HostHooks, GamePassword) {
    EXPECT_EQ(checkGamePassword(nullptr, "\\name\\a"), "");
    const auto running = world();
    EXPECT_EQ(checkGamePassword(running.get(), "\\name\\a"), "");
    EXPECT_EQ(running->cvars.count("g_password"), 1u);  // read with creation
    struct Case {
        const char* password;
        const char* userinfo;
        const char* result;
    };
    for (const Case& c : {Case{"NONE", "\\name\\a", ""}, Case{"None", "\\password\\x", ""},
                          Case{"secret", "\\password\\SECRET", "GAME_INVALIDPASSWORD"},
                          Case{"secret", "\\name\\a", "GAME_INVALIDPASSWORD"}, Case{"secret", "\\password\\secret", ""}}) {
        running->cvars["g_password"] = c.password;
        EXPECT_EQ(checkGamePassword(running.get(), c.userinfo), c.result) << c.password << " " << c.userinfo;
    }
}

// The clock stands at 5 s and the start at 2 s, so real time prints as 3000 ms. The first call
// prints nothing because startTrace is still off.
TEST_F(HostHooks, StartTraceLines) {
    tlm::util::ManualClock clock(5000000000);
    app.switches.startTimeNs = 2000000000;
    testing::internal::CaptureStdout();
    startTrace(app, "world created", 0);
    app.switches.startTrace = true;
    startTrace(app, "world started", 150);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[start-trace] real 3000 ms, level 150 ms: world started\n");
}

// With no world, the traces leave the fraction unchanged and report no hit, the hull reaches its
// full length, and ammo reads as absent. Weapon hooks installed without a world give null or empty
// answers.
TEST_F(HostHooks, AnswersWithoutAWorld) {
    float fraction = 0.5f;
    tlm::game::Vec3 normal{1, 2, 3};
    EXPECT_FALSE(traceFxSegment(nullptr, {0, 0, 0}, {0, 0, 100}, {}, {}, fraction, normal));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    const tlm::game::TraceResult hull = traceCameraHull(nullptr, {0, 0, 0}, {10, 0, 0}, {}, {});
    EXPECT_FLOAT_EQ(hull.fraction, 1.0f);
    EXPECT_FALSE(tlm::game::inventoryAmmo(nullptr, "rifle"));
    // Storing ammo with no world must not crash.
    tlm::game::storeInventoryAmmo(nullptr, "rifle", 1, 2);

    tlm::game::PlayerWeapon weapon;
    installWeaponHooks(app, weapon);
    EXPECT_EQ(weapon.definitionOf("rifle"), nullptr);
    EXPECT_EQ(weapon.offhandFor("smoke"), "");
    EXPECT_EQ(weapon.binocularDefinition(), nullptr);
    EXPECT_FALSE(weapon.ammoOf("rifle"));
}

TEST_F(HostHooks, WorldWithoutPlayerHoldsNoAmmo) {
    const auto running = world();
    EXPECT_EQ(running->player, nullptr);
    // With no player, ammo reads as absent even for a name the world knows nothing of.
    EXPECT_FALSE(tlm::game::inventoryAmmo(running.get(), "Rifle"));
}

TEST_F(HostHooks, FxSegmentMissesInTheOpen) {
    const auto running = world();
    float fraction = 0.25f;
    tlm::game::Vec3 normal{};
    // The segment crosses open space, so it misses and leaves the fraction as it was.
    EXPECT_FALSE(traceFxSegment(running.get(), {0, 0, 0}, {0, 0, 64}, {}, {}, fraction, normal));
    EXPECT_FLOAT_EQ(fraction, 0.25f);
}

// installEffectHooks gives the effect system its seed, its atlas lookup and its trace.
// fillDrawContext gives the draw list a pump that empties the world's queued effects and tracers.
TEST_F(HostHooks, TheEffectSystemAndTheDrawListGetTheirHooks) {
    folder.add("materials/grid", materialBytes(17, 4, 2));
    installEffectHooks(app);
    tlm::game::FxSystem& fx = app.frame.fx;
    EXPECT_EQ(fx.seed, tlm::assets::fxGeneratorSeed());
    EXPECT_EQ(fx.atlasOf("grid"), std::make_pair(4, 2));
    float fraction = 0.5f;
    tlm::game::Vec3 normal{};
    ASSERT_TRUE(fx.traceFn);
    EXPECT_FALSE(fx.traceFn({0, 0, 0}, {0, 0, 64}, {}, {}, fraction, normal));  // no world runs

    // The draw list's pump plays the running world's queued effects.
    app.world.world = world();
    fillDrawContext(app);
    tlm::game::FxEvent event;
    event.name = "fx/missing.efx";
    app.world.world->outbox.fxEvents.push_back(event);
    app.world.world->outbox.tracerEvents.push_back({{0, 0, 0}, {500, 0, 0}});
    ASSERT_TRUE(app.frame.draw.effectEvents);
    app.frame.draw.effectEvents();
    EXPECT_TRUE(app.world.world->outbox.fxEvents.empty());
    EXPECT_TRUE(app.world.world->outbox.tracerEvents.empty());
    // Even an effect whose file is missing gets an entry in the cache under its name.
    EXPECT_EQ(app.frame.effectCache.effects.count("fx/missing.efx"), 1u);
}

TEST_F(HostHooks, StopAllSoundsForgetsTheHeldVoices) {
    app.world.voices.heartbeat = 7;
    app.world.voices.shockLoop = 3;
    app.world.voices.shockStart = 1200;
    app.world.voices.handles.ambientAlias = "wind";
    // Stopping clears the held voices: the heartbeat and shock loop go to 0, the shock start to
    // -1, and the ambient alias to "".
    stopAllSounds(app);
    EXPECT_EQ(app.world.voices.heartbeat, 0);
    EXPECT_EQ(app.world.voices.shockLoop, 0);
    EXPECT_EQ(app.world.voices.shockStart, -1);
    EXPECT_EQ(app.world.voices.handles.ambientAlias, "");
}

TEST_F(HostHooks, ClockAndGameFiles) {
    tlm::util::ManualClock clock(7250000000);
    // 7250000000 ns reads as 7250 ms.
    EXPECT_EQ(clockMs(), 7250);
    folder.add("default.cfg", "bind w +forward\n");
    EXPECT_EQ(readGameFile(app, "default.cfg"), "bind w +forward\n");
    // A missing file reads as empty, and an unknown string key gives null.
    EXPECT_FALSE(readGameFile(app, "nothing.cfg"));
    EXPECT_EQ(findLocalizedString(app, "EXE_SERVERQUIT"), nullptr);
}

// 31 frames at 30 per second give (31 − 1) / 30 = 1.0 s. The name is matched without regard to
// case. A looping flag, a rate of 0, an unreadable file, a missing file or an empty name each give
// 0.
TEST_F(HostHooks, ViewAnimationLengths) {
    tlm::test::XAnimFile anim;
    anim.frameCount = 31;
    anim.frameRate = 30;
    folder.add("xanim/viewmodel_fire", tlm::test::writeXAnim(anim));
    anim.flags = 1;
    folder.add("xanim/viewmodel_idle", tlm::test::writeXAnim(anim));
    anim.flags = 0;
    anim.frameRate = 0;
    folder.add("xanim/viewmodel_still", tlm::test::writeXAnim(anim));
    folder.add("xanim/viewmodel_bad", "not an animation");
    EXPECT_FLOAT_EQ(viewAnimLength(app, "ViewModel_Fire"), 1.0f);
    EXPECT_FLOAT_EQ(viewAnimLength(app, "viewmodel_idle"), 0.0f);  // looping
    EXPECT_FLOAT_EQ(viewAnimLength(app, "viewmodel_still"), 0.0f);
    EXPECT_FLOAT_EQ(viewAnimLength(app, "viewmodel_bad"), 0.0f);
    EXPECT_FLOAT_EQ(viewAnimLength(app, "viewmodel_missing"), 0.0f);
    EXPECT_FLOAT_EQ(viewAnimLength(app, ""), 0.0f);
    anim.frameRate = 10;
    folder.add("xanim/viewmodel_fire", tlm::test::writeXAnim(anim));
    // At 10 per second the length would be 3.0 s, but the first reading is kept.
    EXPECT_FLOAT_EQ(viewAnimLength(app, "viewmodel_fire"), 1.0f);  // read once

    tlm::game::PlayerWeapon weapon;
    installWeaponHooks(app, weapon);
    // The weapon hooks use the same cached lengths.
    EXPECT_FLOAT_EQ(weapon.animLength("viewmodel_fire"), 1.0f);
}

TEST_F(HostHooks, ListenServerHooks) {
    tlm::test::FakeGame game;
    tlm::net::Server server(game, 1);
    const int32_t flags = server.snapFlags;
    // Each call toggles the bit of value 4 in snapFlags, so two calls restore the flags.
    flagMapRestart(server);
    EXPECT_EQ(server.snapFlags, flags ^ 4);
    flagMapRestart(server);
    EXPECT_EQ(server.snapFlags, flags);
    server.clients.resize(2);
    server.clients[1].ping = 42;
    EXPECT_EQ(listenClientPing(server, 1), 42);
    // A client without a ping and an index past the list both give kUnknownPing.
    EXPECT_EQ(listenClientPing(server, 0), tlm::net::kUnknownPing);
    EXPECT_EQ(listenClientPing(server, 5), tlm::net::kUnknownPing);
}

}  // namespace host_hooks_test
