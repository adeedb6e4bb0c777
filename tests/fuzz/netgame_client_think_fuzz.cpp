// User commands, every field from the input, into the server game for a spawned client of a
// fixed multiplayer world over a closed room; the client holds an automatic weapon and owns
// a second one. The player must stay in the room with its rings in range.
#include "fuzz.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using tlm::fuzz::check;

namespace {

// One command as the input lays it out: 22 bytes.
std::string commandBytes(int32_t time, int32_t buttons, uint8_t weapon, int32_t yaw, int8_t forward) {
    // Writes the fields in the order LLVMFuzzerTestOneInput reads them back: time, buttons,
    // weapon, offhand weapon, the three angles, forward move and right move, each copied raw from
    // memory.
    std::string out;
    const auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    put(&time, 4);
    put(&buttons, 4);
    put(&weapon, 1);
    // Offhand weapon, pitch, roll and right move stay 0, so a seed varies only time, buttons,
    // weapon, yaw and forward move.
    const uint8_t offhand = 0;
    put(&offhand, 1);
    const int32_t angles[3] = {0, yaw, 0};
    put(angles, 12);
    put(&forward, 1);
    const int8_t right = 0;
    put(&right, 1);
    return out;
}

// Built once as a static and reused by every run. game is declared after world, so it is destroyed
// first, while the World it was given as a raw pointer still exists.
struct ThinkFixture {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::unique_ptr<tlm::netgame::WorldGame> game;

    ThinkFixture() {
        // Redirects standard output to the null device and aborts the whole process if that fails.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        // The automatic weapon: a 30-round clip, 120 starting rounds and 0.05 s between shots. The
        // player is equipped with it on every respawn.
        folder.add("weapons/mp/smg_mp",
                   tlm::test::weaponFile({{"clipSize", "30"}, {"startAmmo", "120"}, {"fireTime", "0.05"},
                                          {"raiseTime", "0.1"}, {"reloadTime", "0.2"}, {"clipName", "smg_clip"},
                                          {"ammoName", "smg_ammo"}, {"aimDownSight", "1"},
                                          {"hipSpreadFireAdd", "0.1"}, {"meleeTime", "0.3"}}));
        // The second, bolt-action weapon with a 5-round clip. The player owns it but does not hold
        // it at the start of a run.
        folder.add("weapons/mp/rifle_mp",
                   tlm::test::weaponFile({{"clipSize", "5"}, {"fireTime", "0.3"}, {"boltAction", "1"},
                                          {"rechamberTime", "0.4"}, {"adsOverlayReticle", "scope"}}));
        tlm::test::MapBuilder map;
        // A closed room spanning -512 to 512 on x and y and 0 to 256 on z. The final origin check
        // allows up to 600 units, a little past the walls.
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                            {{"classname", "info_player_start"}, {"origin", "0 0 0"}}}));
        folder.addMap("m", map.build(), true);
        tlm::test::addMpScripts(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        // Set before mpStart, and the WorldGame below is also given 2 as its last argument.
        world->cvars["sv_maxclients"] = "2";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<tlm::netgame::WorldGame>(world.get(), "m", "tiny", 5, 2);
        // Replaced with a no-op, so anything the server sends to clients is discarded.
        game->serverCommandHook = [](int32_t, const std::string&) {};
        // Connecting client 0 must succeed; check stops the process otherwise, before any input is
        // run.
        check(game->clientConnect(0, "\\name\\bob"));
        game->clientBegin(0);
        game->registerWeaponNames("smg_mp");
        game->registerWeaponNames("rifle_mp");
    }

    // The player alive in the middle of the room, the client's commands starting afresh.
    tlm::game::Entity& respawn() {
        // Resets each piece of player state a run can change: position, session state, health,
        // held weapon, owned weapons, clip and stock. A run then does not start from where the
        // previous run left the persistent fixture.
        tlm::game::Entity& player = *tlm::game::mpClientEntity(*world, 0);
        player.object->set("origin", tlm::game::Vec3{0, 0, 0});
        player.object->set("sessionstate", "playing");
        player.object->set("health", int32_t{100});
        player.object->set("$weapon", "smg_mp");
        tlm::game::Inventory& inventory = world->inventory(player);
        inventory.owned = {"smg_mp", "rifle_mp"};
        inventory.clip["smg_clip"] = 30;
        inventory.stock["smg_ammo"] = 60;
        ++world->mpState->clients[0].spawnCount;
        game->moves.at(0).lastCommandTime = 0;
        return player;
    }
};

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    std::string walk;
    // Six commands 50 ms apart with button 0x1, plus 0x10 on the last two, weapon byte 1 and full
    // forward move. For i = 5 this gives time 250, buttons 0x11 and yaw 15000.
    for (int i = 0; i < 6; ++i) walk += commandBytes(i * 50, 0x1 | (i > 3 ? 0x10 : 0), 1, i * 3000, 127);
    // Signed extremes for time, buttons, yaw and move, plus a weapon byte of 255.
    std::string odd = commandBytes(INT32_MIN, -1, 255, -1, -128) + commandBytes(INT32_MAX, 0x4000, 2, 0x7fffffff, 5) +
                      commandBytes(100, 0x30000, 0, 0, 0) + commandBytes(100, 0x4, 3, 16384, -127);
    return {{"walk and fire", walk}, {"extremes", odd}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ThinkFixture f;
    f.respawn();
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    // Each command time is start plus a raw 32-bit offset, summed as unsigned so it wraps instead
    // of overflowing. An offset of 0xFFFFFFFF yields start - 1, and 1000 yields the current server
    // time.
    const int32_t start = f.game->serverTime() - 1000;
    // Caps a run at 64 commands and stops early when the input runs out.
    for (int n = 0; n < 64 && !in.done(); ++n) {
        tlm::net::UserCmd cmd;
        cmd.serverTime = static_cast<int32_t>(static_cast<uint32_t>(start) + in.raw<uint32_t>());
        cmd.buttons = in.raw<int32_t>();
        // The weapon byte is taken as given (0 to 255) with no range check here.
        cmd.weapon = in.byte();
        cmd.offhandWeapon = in.byte();
        for (int32_t& angle : cmd.angles) angle = in.raw<int32_t>();
        cmd.forwardMove = static_cast<int8_t>(in.byte());
        cmd.rightMove = static_cast<int8_t>(in.byte());
        f.game->clientThink(0, cmd);
    }

    const tlm::game::Entity* player = tlm::game::mpClientEntity(*f.world, 0);
    check(player != nullptr);
    const tlm::netgame::WorldGame::Move& move = f.game->moves.at(0);
    // Every origin coordinate must be finite and within 600 units, which is just outside the
    // room's 512-unit half-width.
    for (float c : move.movement.origin) check(std::isfinite(c) && std::fabs(c) < 600.0f);
    // Both event sequences must stay in the byte range 0 to 255.
    check(move.eventRing.sequence >= 0 && move.eventRing.sequence < 256);
    const tlm::netgame::NetCombat* combat = f.game->combat(0);
    // && short-circuits, so combat is dereferenced only when it is non-null.
    check(combat && combat->eventSequence >= 0 && combat->eventSequence < 256);
    check(combat->weapon.clip >= 0);
    return 0;
}
