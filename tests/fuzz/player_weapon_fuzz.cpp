// A player weapon built from a fuzzed weapon file, stepped through fuzzed inputs: the state
// stays one of the machine's numbers and the clip never holds more than the clip size.
#include "fuzz.hpp"

#include "game/weapons/player_weapon.hpp"
#include "support/weapon_rig.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using tlm::game::PlayerWeapon;

bool knownState(PlayerWeapon::State state) {
    const auto n = static_cast<int32_t>(state);
    // Accepts 0..22 except 6 and 8.
    return n >= 0 && n <= 22 && n != 6 && n != 8;
}

// Prepends the file length as two little-endian bytes, matching how the entry reads data[0] and
// data[1].
std::string seedInput(const std::string& file, const std::string& steps) {
    std::string out;
    out += static_cast<char>(file.size() & 0xFF);
    out += static_cast<char>(file.size() >> 8);
    return out + file + steps;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::test::weaponFile;
    // Each step triple of 0x05 bytes sets fire, ads, an empty weapon request, noAutoReload and
    // binocularToggle, with step index 0 (0.0 s).
    const std::string steps(64, '\x05');
    return {
        {"rifle", seedInput(weaponFile({{"clipSize", "5"}, {"startAmmo", "20"}, {"fireTime", "0.1"}, {"boltAction", "1"},
                                         {"reloadTime", "1"}, {"aimDownSight", "1"}, {"adsFire", "1"},
                                         {"meleeDamage", "10"}, {"meleeDelay", "0.2"}, {"weaponType", "grenade"},
                                         {"offhandClass", "Frag Grenade"}, {"fuseTime", "1"}}),
                            steps + std::string(64, '\x21') + std::string(32, '\x42'))},
        {"segmented", seedInput(weaponFile({{"clipSize", "6"}, {"startAmmo", "30"}, {"segmentedReload", "1"},
                                             {"reloadAmmoAdd", "2"}, {"reloadStartTime", "0.2"},
                                             {"reloadStartAdd", "9"}, {"noPartialReload", "1"},
                                             {"reloadTime", "1e30"}, {"raiseTime", "nan"}}),
                                std::string(96, '\x13'))},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Reads the file length little-endian and caps it at the bytes that remain. For example, 0x10
    // 0x01 gives 272.
    const size_t fileSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const auto def = tlm::game::parseWeaponFile(tlm::fuzz::input(data + 2, fileSize));
    if (!def) return 0;
    const auto shared = std::make_shared<const tlm::game::WeaponDef>(*def);
    // Clip sizes below 2 become 1, so a zero or negative clip size still permits a clip of 1.
    int32_t clipSize = tlm::game::weaponValueInt(tlm::game::PlayerWeapon::defValue(*shared, "clipSize"));
    if (clipSize < 2) clipSize = 1;

    tlm::test::WeaponRig rig;
    // All five names share one definition, and the two offhand classes map to the frag and smoke
    // names.
    for (const char* name : {"gun", "alt", "frag", "smoke", "binos"}) rig.defs[name] = shared;
    rig.offhands = {{"Frag Grenade", "frag"}, {"Smoke Grenade", "smoke"}};
    rig.binoculars = "binos";
    PlayerWeapon& w = rig.weapon;
    // Every named animation has a length, so held animations and rates are reached.
    w.animLength = [](std::string_view anim) { return static_cast<float>(anim.size()) * 0.1f; };
    // Multiplayer follows the low bit of the length's first byte, so it is tied to the file size.
    w.multiplayer = (data[0] & 1) != 0;
    w.equip("gun", shared);

    static const float kSteps[] = {0.0f, 0.016f, 0.05f, 0.066f, 0.1f, 0.25f, 1.0f, 10.0f};
    static const char* const kRequests[] = {"gun", "", "alt", "none"};
    // Each step takes three bytes after the file; one or two leftover bytes are ignored.
    for (size_t i = 2 + fileSize; i + 2 < size; i += 3) {
        const uint32_t bits = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        PlayerWeapon::Input in;
        in.fire = bits & 1;
        in.reload = bits & 2;
        in.ads = bits & 4;
        in.melee = bits & 8;
        in.fragGrenade = bits & 16;
        in.smokeGrenade = bits & 32;
        in.binoculars = bits & 64;
        in.binocularAttack = bits & 128;
        in.weapon = kRequests[(bits >> 8) & 3];
        in.noAutoReload = bits & (1 << 10);
        // Lowered and clearWeapon need all three of their bits set, so each occurs in one step in
        // eight.
        in.lowered = (bits & (7 << 11)) == (7 << 11);
        in.offhandBlocked = bits & (1 << 14);
        in.fireKeepsBinoculars = bits & (1 << 15);
        in.binocularToggle = bits & (1 << 16);
        in.clearWeapon = (bits & (7 << 17)) == (7 << 17);
        in.damaged = bits & (1 << 20);
        in.scopeExitOnDamage = bits & (1 << 21);
        in.adsExitDelay = (bits & (1 << 22)) ? 0.2f : 0.0f;
        // The step index shares bits 21..23 with scopeExitOnDamage, adsExitDelay and the
        // server-state bit. Index 6 (1.0 s), for example, always comes with a 0.2 exit delay and a
        // server state.
        w.update(kSteps[(bits >> 21) & 7], in);
        if (!knownState(w.state)) std::abort();
        // The clip bound is only checked while a weapon name is set.
        if (!w.weaponName.empty() && w.clip > clipSize) std::abort();
        // data[i] % 24 can yield 6, 8 or 23, which knownState rejects. The check that follows
        // demands the weapon never ends up in those states.
        if (bits & (1 << 23)) w.applyServer(static_cast<PlayerWeapon::State>(data[i] % 24), 0.05f);
        if (!knownState(w.state)) std::abort();
        // Sounds and events are cleared each step so they do not accumulate over the run.
        w.sounds.clear();
        w.events.clear();
    }
    return 0;
}
