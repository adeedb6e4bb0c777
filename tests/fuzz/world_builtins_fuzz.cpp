// Families of world built-ins called with argument values decoded from the input, on a world
// with a player, another entity and a few weapon files. A new family is one more table row.
#include "fuzz.hpp"

#include "game/world/world.hpp"
#include "script/vm.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tlm::script::Value;

// A named row of built-in names. A call picks the row with one byte modulo the row count, then the
// built-in with the next byte modulo that row's length.
struct Family {
    const char* name;
    std::vector<const char*> builtins;
};

// The table is built once as a function-local static. Rows and names are chosen by position, so
// reordering them changes what every seed calls.
const std::vector<Family>& families() {
    static const std::vector<Family> table = {
        {"inventory",
         {"setorigin", "setplayerangles", "giveweapon", "setautopickup", "takeweapon", "takeallweapons", "hasweapon",
          "getcurrentweapon", "switchtoweapon", "switchtooffhand", "getcurrentoffhand", "givemaxammo",
          "getfractionmaxammo", "getfractionstartammo", "getweaponslotweapon", "setweaponslotweapon",
          "getweaponslotammo", "setweaponslotammo", "getweaponslotclipammo", "setweaponslotclipammo", "getammocount",
          "setweaponclipammo"}},
        {"shellshock", {"precacheshellshock", "shellshock", "stopshellshock"}},
        {"combat",
         {"gettagorigin", "gettagangles", "geteye", "cansee", "dodamage", "setaimanims", "aimatpos", "isstanceallowed",
          "allowedstances", "localtoworldcoords", "getmovedelta", "allowstand", "allowcrouch", "allowprone",
          "allowleanleft", "allowleanright", "getstance", "bullettracer", "magicbullet", "setcontents", "setsunlight",
          "resetsunlight", "setsoundblend", "isfiring", "ismeleeing", "isthrowinggrenade", "bulletspread",
          "dontinterpolate", "earthquake", "viewkick", "setlookattext", "bullettrace", "getfxvisibility",
          "bullettracepassed", "sighttracepassed", "physicstrace", "dropweapon", "setstablemissile",
          "enablegrenadetouchdamage", "setnormalhealth", "getnormalhealth"}},
        {"movers",
         {"moveto", "movex", "rotatepitch", "movey", "rotateyaw", "movez", "rotateroll", "rotateto", "rotatevelocity",
          "vibrate", "movegravity", "launch", "solid", "setcandamage", "notsolid", "linkto", "unlink", "enablelinkto",
          "istouching", "playerlinktodelta", "playerlinktoabsolute"}},
    };
    return table;
}

// Texts the built-ins know, and a few they don't.
constexpr const char* kTexts[] = {"rifle", "SMG", "mg", "frag", "binoculars", "huge", "none", "primary",
                                  "PrimaryB", "secondary", "", "ghost", "../x", "grp", "heavy", "HEAVY",
                                  "left", "right", "stand", "rocket", "tag_origin", "%s%n"};

// Built once: map "m" with one player start at the origin, plus the weapon and shock files the
// built-ins look up by name.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool ready = [] {
        using tlm::test::weaponFile;
        f.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        // rifle and smg name each other as altWeapon and share ammoName "a". rifle and frag share
        // the "grp" ammo cap with different cap values.
        f.add("weapons/sp/rifle", weaponFile({{"weaponSlot", "primary"}, {"ammoName", "a"}, {"clipName", "c"},
                                              {"clipSize", "10"}, {"maxAmmo", "120"}, {"startAmmo", "30"},
                                              {"altWeapon", "smg"}, {"sharedAmmoCapName", "grp"},
                                              {"sharedAmmoCap", "50"}}));
        f.add("weapons/sp/smg", weaponFile({{"weaponSlot", "primaryb"}, {"ammoName", "a"}, {"clipName", "s"},
                                            {"altWeapon", "rifle"}, {"slotStackable", "1"}}));
        // mg, rocket and huge carry negative counts or 2147483647, so ammo arithmetic meets both
        // extremes.
        f.add("weapons/sp/mg", weaponFile({{"weaponSlot", "primary"}, {"maxAmmo", "-5"}, {"clipSize", "-1"}}));
        f.add("weapons/sp/frag", weaponFile({{"offhandClass", "frag"}, {"clipOnly", "1"}, {"clipSize", "3"},
                                             {"startAmmo", "3"}, {"ammoName", "f"}, {"clipName", "f"},
                                             {"sharedAmmoCapName", "grp"}, {"sharedAmmoCap", "2"}}));
        f.add("weapons/sp/binoculars", weaponFile({{"weaponClass", "item"}}));
        f.add("weapons/sp/rocket", weaponFile({{"weaponType", "projectile"}, {"dropAmmoMin", "-3"},
                                               {"dropAmmoMax", "2147483647"}, {"clipSize", "-7"}}));
        // "heavy" and "HEAVY" in kTexts name this shock in two cases.
        f.add("shock/heavy.shock", "viewKickRadius 0.5\nsoundLoopEndDelay -20\n");
        f.add("weapons/sp/huge", weaponFile({{"weaponSlot", "primary"}, {"maxAmmo", "2147483647"},
                                             {"clipSize", "2147483647"}, {"startAmmo", "2147483647"}}));
        return true;
    }();
    (void)ready;
    return f;
}

// A tag byte modulo 8 picks the kind of value. For example, tag 11 gives 11 % 8 = 3, and the next
// byte modulo the kTexts count picks the text. Tags 6 and 7 give the two entities, so built-ins
// also receive objects as arguments and as self.
Value decode(tlm::fuzz::Reader& r, const Value& player, const Value& other) {
    switch (r.byte() % 8) {
        case 0: return {};
        case 1: return r.raw<int32_t>();
        case 2: return r.raw<float>();
        case 3: return std::string(kTexts[r.byte() % std::size(kTexts)]);
        case 4: {
            // Raw text is 0 to 7 arbitrary bytes, including 0 bytes and bytes outside ASCII.
            std::string text(r.byte() % 8, ' ');
            for (char& ch : text) ch = static_cast<char>(r.byte());
            return text;
        }
        // A braced initializer evaluates its elements in order, so the three floats are read as x,
        // y and z.
        case 5: return tlm::script::Vec3{r.raw<float>(), r.raw<float>(), r.raw<float>()};
        case 6: return player;
        default: return other;
    }
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // Calls: family, built-in, self kind, argument count, then tagged arguments.
    return {
        {"give rifle", std::string("\0\2\6\1\3\0", 6)},
        {"slot weapon", std::string("\0\17\6\2\3\10\3\1", 8)},
        {"huge ammo", std::string("\0\2\6\1\3\5\0\13\6\1\3\5\0\24\6\1\3\5", 18)},
        {"shell shock", std::string("\1\0\0\1\3\16\1\1\6\2\3\16\2\0\0\0\0", 17)},
        {"drop weapon", std::string("\2\44\7\3\3\0\3\20\2\0\0\310\102", 13)},
        {"earthquake", std::string("\2\34\0\3\2\0\0\0\77\2\0\0\200\77\5\0\0\0\0\0\0\0\0\0\0\0\0", 27)},
        {"linked mover", std::string("\3\17\7\1\6\3\0\7\2\5\0\0\0\0\0\0\0\0\0\0\310\102\1\1\0\0\0", 27)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::GameFolder& f = folder();
    try {
        tlm::game::World world(f.vfs(), "m", false, nullptr);
        world.cvars["g_player_maxhealth"] = "100";
        world.spawnMapEntities();
        // Without a player no calls are made, and the run ends.
        if (world.player == nullptr) return 0;
        const Value player(world.player->object);
        const Value other(world.spawnEntity("script_origin")->object);
        tlm::fuzz::Reader r(tlm::fuzz::input(data, size));
        bool moved = false;
        // A run makes at most 64 calls and stops early when the input runs out.
        for (int calls = 0; calls < 64 && !r.done(); ++calls) {
            const Family& family = families()[r.byte() % families().size()];
            // Once any call comes from the movers row, the flag stays set for the frames after the
            // loop.
            moved = moved || std::string_view(family.name) == "movers";
            const char* name = family.builtins[r.byte() % family.builtins.size()];
            const Value self = decode(r, player, other);
            // Each call gets 0 to 3 arguments. The vector owns them while the context points into
            // it.
            std::vector<Value> args(r.byte() % 4);
            for (Value& a : args) a = decode(r, player, other);
            // Each call runs on a new, empty thread, so no wait or notify state carries over
            // between calls.
            tlm::script::Thread thread;
            tlm::script::CallContext c{world.vm, thread, self, args.data(), args.size()};
            try {
                // An exception from one built-in ends only that call, and the loop goes on with
                // the next.
                world.vm.builtin(name)(c);
            } catch (const std::exception&) {
            }
        }
        // Movers and links act in the frames that follow.
        for (int frames = 0; moved && frames < 3; ++frames) world.frame(true);
    } catch (const std::exception&) {
    }
    return 0;
}
