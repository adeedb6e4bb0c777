// A weapon item whose script fields come from the input, picked up by touch and by use by a
// player with a fuzzed inventory, then moved for 50 frames. The player's rounds of a weapon
// with sane limits stay within its clip size and maximum.
#include "fuzz.hpp"

#include "game/weapons/items.hpp"
#include "game/weapons/pickup.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <string>

namespace {

// Includes a weapon class with no weapon file and a non-weapon class.
const char* const kItemClasses[] = {"weapon_rifle", "weapon_smoke", "weapon_frag", "weapon_nosuch", "playercorpse"};
// Each of these script fields on the spawned item is overwritten with a fuzzed value, of any kind.
const char* const kItemFields[] = {"$ammoStock", "$ammoClip", "$notouch", "$owner", "$ownerUntil", "origin",
                                   "angles", "spawnflags", "$trtype", "$trtime", "$trduration", "$trbase",
                                   "$trdelta", "$groundent", "$itemsettled", "$arate", "$abase", "$atime",
                                   "$bodyheight", "model"};

// The folder is filled once, on the first call, by the lambda that initialises the static flag.
tlm::test::GameFolder& itemsFuzzFolder() {
    static tlm::test::GameFolder f;
    static const bool filled = [] {
        using tlm::test::weaponFile;
        // The same four weapon files are written under both the sp and mp directories.
        for (const char* dir : {"weapons/sp/", "weapons/mp/"}) {
            const std::string d(dir);
            f.add(d + "rifle", weaponFile({{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                                           {"clipSize", "10"}, {"maxAmmo", "120"}, {"worldModel", "xmodel/rifle"}}));
            // The drop amounts run from -3 to 9, past both ends of the 0 to 5 stock limit.
            f.add(d + "smoke", weaponFile({{"offhandClass", "smoke"}, {"ammoName", "smokeammo"},
                                           {"clipName", "smokeclip"}, {"clipSize", "2"}, {"maxAmmo", "5"},
                                           {"dropAmmoMin", "-3"}, {"dropAmmoMax", "9"}}));
            // Clip-only weapon whose ammo and clip share the name "frag".
            f.add(d + "frag", weaponFile({{"offhandClass", "frag"}, {"clipOnly", "1"}, {"ammoName", "frag"},
                                          {"clipName", "frag"}, {"clipSize", "3"}, {"maxAmmo", "3"}}));
            f.add(d + "pistol", weaponFile({{"weaponSlot", "primaryb"}, {"ammoName", "pistolammo"},
                                            {"clipName", "pistolclip"}, {"clipSize", "8"}, {"maxAmmo", "40"}}));
        }
        // A floor with a ramp and a block on it, plus one player start at the origin.
        const std::string map = tlm::test::MapBuilder()
                                    .box({-512, -512, -16}, {512, 512, 0})
                                    .ramp({64, -64, 0}, {96, 64, 128})
                                    .box({200, -64, 0}, {240, 64, 128})
                                    .entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}))
                                    .build();
        // Both maps have the same geometry: "items" is loaded as single player and "items_mp" as
        // multiplayer.
        f.addMap("items", map, false);
        f.addMap("items_mp", map, true);
        return true;
    }();
    (void)filled;
    return f;
}

// byte % 6 picks the kind. 0 gives an empty value, 1 a raw int32, 2 a raw float, and 3 a vector
// read as x, y, then z. 4 gives a sign-extended byte, so 0xFF becomes -1. Any other case gives a
// string of 1 to 4 copies of one byte.
tlm::script::Value fuzzValue(tlm::fuzz::Reader& in) {
    switch (in.byte() % 6) {
    case 0: return {};
    case 1: return tlm::script::Value(in.raw<int32_t>());
    case 2: return tlm::script::Value(in.raw<float>());
    case 3: {
        const float x = in.raw<float>();
        const float y = in.raw<float>();
        return tlm::script::Value(tlm::game::Vec3{x, y, in.raw<float>()});
    }
    case 4: return tlm::script::Value(static_cast<int32_t>(static_cast<int8_t>(in.byte())));
    default: return tlm::script::Value(std::string(1 + in.byte() % 4, static_cast<char>(in.byte())));
    }
}

// operator[] inserts zero for a name that is absent, so a missing count passes as 0.
void checkRounds(tlm::game::Inventory& inv, const char* stock, int32_t maxAmmo, const char* clip, int32_t clipSize) {
    const int32_t s = inv.stock[stock];
    const int32_t c = inv.clip[clip];
    if (s < 0 || s > maxAmmo || c < 0 || c > clipSize) std::abort();
}

// The world byte comes first, then the class byte, then eight 0x07 bytes for the inventory reads,
// one 0x04 per field, and sixteen 0x05 bytes.
std::string itemsSeed(uint8_t classIndex, uint8_t world) {
    std::string s;
    s += static_cast<char>(world);
    s += static_cast<char>(classIndex);
    s += std::string(8, '\x07');  // inventory bytes
    for (size_t i = 0; i < std::size(kItemFields); ++i) s += '\x04';
    return s + std::string(16, '\x05');
}

}  // namespace

// World byte 0 is single player and 1 is multiplayer. Class indexes 0, 1, 2 and 4 are rifle,
// smoke, frag and playercorpse.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"rifle sp", itemsSeed(0, 0)}, {"smoke mp", itemsSeed(1, 1)}, {"frag", itemsSeed(2, 0)},
            {"corpse", itemsSeed(4, 0)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::GameFolder& f = itemsFuzzFolder();
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    const bool mp = (in.byte() & 1) != 0;
    const char* classname = kItemClasses[in.byte() % std::size(kItemClasses)];
    try {
        // Built inside the try, because loading and script conversions can throw for odd fields.
        tlm::game::World world(f.vfs(), mp ? "items_mp" : "items", mp, nullptr);
        world.spawnMapEntities();
        // Nothing is tested without a player spawned from the map start.
        if (!world.player) return 0;
        tlm::game::Entity& player = *world.player;
        player.object->set("health", int32_t{100});
        tlm::game::Inventory& inv = world.inventory(player);
        // Each bit grants one weapon or slot. For example, 0x07 owns rifle, smoke and frag and
        // fills no slot.
        const uint8_t owned = in.byte();
        if (owned & 1) inv.owned.insert("rifle");
        if (owned & 2) inv.owned.insert("smoke");
        if (owned & 4) inv.owned.insert("frag");
        if (owned & 8) inv.owned.insert("pistol");
        if (owned & 16) inv.primary = "rifle";
        if (owned & 32) inv.primaryb = "pistol";
        // Taking each count modulo its limit plus one keeps the starting rounds within the bounds
        // that checkRounds enforces.
        inv.stock["rifleammo"] = in.byte() % 121;
        inv.clip["rifleclip"] = in.byte() % 11;
        inv.stock["smokeammo"] = in.byte() % 6;
        inv.clip["smokeclip"] = in.byte() % 3;
        inv.clip["frag"] = in.byte() % 4;
        player.object->set("$weapon", (owned & 64) ? "rifle" : "pistol");
        // The level time starts between 0 and 12,750 ms, in 50 ms steps.
        world.levelTime = static_cast<int64_t>(in.byte()) * 50;

        tlm::game::Entity* item = world.spawnEntity(classname);
        // Values of the wrong kind can make later script reads throw, and the catch below ends
        // such inputs.
        for (const char* key : kItemFields) item->object->set(key, fuzzValue(in));

        tlm::game::touchItems(world);
        // Pickup by use runs only if touch did not already free the item, and only for weapon
        // classes.
        if (!item->object->freed && item->classname.rfind("weapon_", 0) == 0) tlm::game::pickUpWeaponItem(world, *item);
        checkRounds(inv, "rifleammo", 120, "rifleclip", 10);
        checkRounds(inv, "smokeammo", 5, "smokeclip", 2);
        // A clip-only weapon taken by touch keeps its extra rounds in the stock.
        checkRounds(inv, "frag", std::numeric_limits<int32_t>::max(), "frag", 3);
        // Fifty 50 ms frames move the level time forward by 2,500 ms.
        for (int i = 0; i < 50; ++i) {
            world.levelTime += 50;
            // The live list's size is re-read on every pass, so the loop follows the list as it
            // stands after each runItem.
            for (size_t k = 0; k < world.entityIndex.live.size(); ++k) tlm::game::runItem(world, *world.entityIndex.live[k]);
        }
    } catch (const std::exception&) {
        // Script conversion errors of fields of the wrong kind.
    }
    // Returns 0 both after the checks pass and after the early return for a missing player.
    return 0;
}
