// A fixed gametype calls the multiplayer client built-ins on the local and a remote client
// with argument values decoded from the input (any kind, any bytes). Every command queued
// for a client stays one line with balanced double quotes.
#include "fuzz.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using tlm::fuzz::check;

namespace {

using tlm::script::Value;

// main stores the team menu name and precaches two menus. Each other function passes its
// parameters unchanged to one built-in; the ones that use self call it on the calling player.
const char* const kGametype =
    "main()\n{\n"
    "    game[\"menu_team\"] = \"team\";\n"
    "    precachemenu(\"team\");\n"
    "    precachemenu(\"Weapon_German\");\n"
    "}\n"
    "cvar(a, b, c)\n{\n    self setclientcvar(a, b, c);\n}\n"
    "cvarvalue(a, b)\n{\n    self setclientcvar(a, b);\n}\n"
    "menu(a)\n{\n    self openmenu(a);\n}\n"
    "menunomouse(a)\n{\n    self openmenunomouse(a);\n}\n"
    "say(a, b)\n{\n    self iprintln(a, b);\n}\n"
    "sayall(a)\n{\n    iprintlnbold(a);\n}\n"
    "info(a, b)\n{\n    makecvarserverinfo(a, b);\n}\n"
    "respawn(a, b)\n{\n    self spawn(a, b);\n}\n";

// One callable gametype function and the number of argument values to decode for it.
struct Call {
    const char* function;
    size_t argc;
};

// Each argc equals the parameter count of that function in kGametype; cvar(a, b, c) takes 3.
constexpr Call kCalls[] = {
    {"cvar", 3}, {"cvarvalue", 2}, {"menu", 1}, {"menunomouse", 1},
    {"say", 2},  {"sayall", 1},    {"info", 2}, {"respawn", 2},
};

constexpr const char* kScript = "maps/mp/gametypes/fz.gsc";

// Built once for all runs: map "m" with a player start, the multiplayer scripts, and the gametype
// at kScript.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool ready = [] {
        f.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        tlm::test::addMpScripts(f);
        f.add(kScript, kGametype);
        return true;
    }();
    (void)ready;
    return f;
}

// 0..15 characters of raw bytes, which can include 0, quotes and line breaks.
std::string bytes(tlm::fuzz::Reader& r) {
    std::string text(r.byte() % 16, ' ');
    for (char& c : text) c = static_cast<char>(r.byte());
    return text;
}

// A tag byte modulo 7 picks the kind: undefined, int, float, string, localized string, vector, or
// an object. For an object, a further byte picks one of the two players or level; tag 6 then byte
// 5 gives objects[2], the level.
Value decode(tlm::fuzz::Reader& r, const std::vector<Value>& objects) {
    switch (r.byte() % 7) {
        case 0: return {};
        case 1: return r.raw<int32_t>();
        case 2: return r.raw<float>();
        case 3: return bytes(r);
        case 4: return tlm::script::LocalizedString{bytes(r)};
        case 5: return tlm::script::Vec3{r.raw<float>(), r.raw<float>(), r.raw<float>()};
        default: return objects[r.byte() % objects.size()];
    }
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // Calls: function, self (even: the local client, odd: the remote one), then tagged
    // arguments.
    return {
        {"cvar", std::string("\0\1\3\4Na\"e\3\3a\nb\4\4GAME", 20)},
        {"menu", std::string("\2\0\3\4TEAM\3\1\3\3nop", 15)},
        {"spawn", std::string("\7\1\5\0\0\200\77\0\0\0\0\0\0\0\0\5\0\0\0\0\0\0\264\102\0\0\0\0", 28)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any std::exception from setup or from a script ends this input without a failure.
    try {
        // The names the scripts call, scanned once by the first world.
        static std::shared_ptr<tlm::game::World::ScriptNames> names;
        tlm::game::World world(folder().vfs(), "m", true, names);
        // The first world's names are kept and handed to every later world.
        if (!names) names = world.scriptNames;
        // Four slots let both connects below find a free slot.
        world.cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(world, "fz");
        const int32_t local = tlm::game::mpConnect(world, "Ann");
        // The remote name contains a double quote and a backslash, so commands that carry player
        // names meet both characters.
        const int32_t remote = tlm::game::mpConnect(world, "Bob\"\\");
        // A negative slot means the connect failed, and the input then runs no calls.
        if (local < 0 || remote < 0) return 0;
        const tlm::game::MpState& mp = *world.mpState;
        const Value players[] = {Value(mp.clients[static_cast<size_t>(local)].player->object),
                                 Value(mp.clients[static_cast<size_t>(remote)].player->object)};
        const std::vector<Value> objects = {players[0], players[1], Value(world.vm.level)};

        tlm::fuzz::Reader r(tlm::fuzz::input(data, size));
        // Each of at most 32 calls reads a function byte, a self byte and then that function's
        // arguments.
        for (int calls = 0; calls < 32 && !r.done(); ++calls) {
            const Call& call = kCalls[r.byte() % std::size(kCalls)];
            const Value self = players[r.byte() % 2];
            std::vector<Value> args(call.argc);
            for (Value& a : args) a = decode(r, objects);
            world.vm.start(kScript, call.function, args, self);
        }
        // After all calls, every queued command has no carriage return or line feed and an even
        // number of double quotes.
        for (const auto& [slot, text] : mp.clientCommands) {
            check(text.find_first_of("\r\n") == std::string::npos);
            check(std::count(text.begin(), text.end(), '"') % 2 == 0);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
