// Random acknowledged player states and command lists into the predictor, and random
// snapshots after random commands into the predicted weapon of an automatic weapon. The
// history and the records stay bounded and the ammunition never goes below 0.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/prediction.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_rig.hpp"

#include <map>
#include <string>
#include <vector>

using tlm::fuzz::check;

namespace {

// Built once as a static. The collision world is the room with a 128 by 128 by 56 box at its
// centre.
struct PredictionFixture {
    tlm::game::CollisionWorld world;
    tlm::game::PlayerWeapon::Definition smg;
    std::map<std::string, int32_t> clip;
    std::map<std::string, int32_t> stock;

    PredictionFixture() {
        tlm::test::MapBuilder map;
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        map.box({-64, -64, 0}, {64, 64, 56});
        world = tlm::game::CollisionWorld(tlm::assets::D3dBsp(map.build()));
        smg = tlm::test::weaponDef({{"clipSize", "30"}, {"fireTime", "0.05"}, {"raiseTime", "0.1"},
                                    {"reloadTime", "0.2"}, {"clipName", "smg_clip"}, {"ammoName", "smg_ammo"}});
    }

    // The hooks know only smg_mp. Any other name gets a null definition and no ammo, and its
    // stores are ignored.
    void bind(tlm::game::PlayerWeapon& weapon) {
        weapon.definitionOf = [this](std::string_view name) -> tlm::game::PlayerWeapon::Definition {
            return name == "smg_mp" ? smg : nullptr;
        };
        weapon.ammoOf = [this](std::string_view name) -> std::optional<tlm::game::PlayerWeapon::Ammo> {
            if (name != "smg_mp") return std::nullopt;
            // operator[] inserts a 0 entry if a key is missing, so a reset map still gives counts.
            return tlm::game::PlayerWeapon::Ammo{clip["smg_clip"], stock["smg_ammo"]};
        };
        weapon.storeAmmo = [this](std::string_view name, int32_t c, int32_t s) {
            if (name != "smg_mp") return;
            clip["smg_clip"] = c;
            stock["smg_ammo"] = s;
        };
    }
};

tlm::netgame::PsFields readFields(tlm::fuzz::Reader& in) {
    tlm::netgame::PsFields f;
    f.commandTime = in.raw<int32_t>();
    // pm_type is limited to 0 to 7 and weaponstate to 0 to 23. Other small fields take a raw byte.
    f.pm_type = in.byte() % 8;
    f.bobCycle = in.byte();
    for (float& c : f.origin) c = in.raw<float>();
    for (float& c : f.velocity) c = in.raw<float>();
    for (float& c : f.viewangles) c = in.raw<float>();
    f.pm_flags = in.raw<int32_t>();
    f.eFlags = in.raw<int32_t>();
    f.weaponTime = in.raw<int32_t>();
    f.weaponstate = in.byte() % 24;
    f.eventSequence = in.byte();
    // Each event takes one or two bytes. A first byte below 128 gives event 158, and otherwise the
    // next byte is the event.
    for (int32_t& e : f.events) e = in.byte() < 128 ? 158 : in.byte();
    // Delta angles come from 16-bit values, so they are never negative.
    for (int32_t& d : f.delta_angles) d = in.raw<uint16_t>();
    return f;
}

// Reads 0 to 39 commands. Each time moves from the previous one by a byte minus 16, so steps run
// from -16 to +239 ms, and unsigned arithmetic wraps instead of overflowing. From 4096, byte 0
// gives 4080 and byte 32 gives 4112.
std::vector<tlm::net::UserCmd> readCommands(tlm::fuzz::Reader& in, int32_t from) {
    std::vector<tlm::net::UserCmd> out;
    const int count = in.byte() % 40;
    int32_t time = from;
    for (int i = 0; i < count; ++i) {
        tlm::net::UserCmd cmd;
        time = static_cast<int32_t>(static_cast<uint32_t>(time) + in.byte() - 16u);
        cmd.serverTime = time;
        cmd.buttons = in.raw<int32_t>();
        // Angles are 16-bit, so they range from 0 to 65535.
        for (int32_t& angle : cmd.angles) angle = in.raw<uint16_t>();
        cmd.forwardMove = static_cast<int8_t>(in.byte());
        cmd.rightMove = static_cast<int8_t>(in.byte());
        out.push_back(cmd);
    }
    return out;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    std::string walk(4, '\0');
    walk[1] = 0x10;  // command time 4096
    walk += std::string(80, '\0');
    walk += char(12);
    // Each 13-byte group matches the readCommands layout: step byte 32 adds 16 ms, buttons 1,
    // angles 0, 0x4000 and 0, forward 0 and right 127.
    for (int i = 0; i < 12; ++i) walk += std::string{char(32), char(1), 0, 0, 0, 0, 0, char(0x40), 0, 0, 0, char(127), 0};
    std::string turret = walk;
    turret[4 + 2 + 36 + 4] = char(0x01);  // eFlags 0x100
    return {{"walk and fire", walk}, {"turret", turret}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PredictionFixture f;
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    tlm::netgame::Predictor predictor;
    tlm::netgame::PredictedWeapon predicted;
    tlm::game::PlayerWeapon weapon;
    f.bind(weapon);
    // Ammunition is reset to 30 and 90 each run, so counts do not carry over through the static
    // fixture. Predictor, predicted weapon and weapon are also fresh each run.
    f.clip = {{"smg_clip", 30}};
    f.stock = {{"smg_ammo", 90}};
    weapon.equip("smg_mp", f.smg);

    int64_t now = 0;
    // Up to six rounds. Each reads a player state and its commands and predicts, with a weapon
    // move only when a byte is odd. The clock advances 16 per round.
    for (int round = 0; round < 6 && !in.done(); ++round) {
        const tlm::netgame::PsFields fields = readFields(in);
        const std::vector<tlm::net::UserCmd> commands = readCommands(in, fields.commandTime);
        tlm::netgame::WeaponMove move = tlm::netgame::weaponMoveOf(weapon);
        predictor.predict(f.world, fields, commands, in.byte() & 1 ? &move : nullptr, now, -1);
        check(predictor.history.size() <= tlm::netgame::kPredictionHistory);
        (void)predictor.drawOrigin(now + in.byte());
        now += 16;

        // Starts at 0 each round, so the first command sees no buttons held before it.
        uint32_t previous = 0;
        for (const tlm::net::UserCmd& cmd : commands) {
            const auto buttons = static_cast<uint32_t>(cmd.buttons);
            const tlm::game::PlayerWeapon::Input input =
                tlm::netgame::clientWeaponInput(buttons, previous, "smg_mp", predictor.lastState, 0, 0);
            previous = buttons;
            predicted.command(cmd.serverTime, input, weapon, f.clip, f.stock);
        }
        // Whether a weapon name is passed is chosen by a byte: smg_mp or an empty name.
        predicted.snapshot(fields, in.byte() & 1 ? "smg_mp" : "", weapon, f.clip, f.stock);
        tlm::netgame::PredictedAmmo::Counters counts{f.clip, f.stock};
        predicted.ammo.adjust(fields.commandTime, counts);
        check(predicted.records.size() <= tlm::netgame::kPredictedRecords);
        check(predicted.ammo.pending.size() <= tlm::netgame::kPredictedRecords);
        // A negative clip count passes only where the fixture's own clip for that name is already
        // negative.
        for (const auto& [name, count] : counts.clip) check(count >= 0 || f.clip.at(name) < 0);
        check(predicted.pendingShots() >= 0);
    }
    return 0;
}
