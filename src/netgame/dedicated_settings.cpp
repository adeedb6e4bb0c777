/*
 * Turns the server's command line, or the create-server menu's values, into DedicatedSettings.
 * parseServerArgs takes the main folder, an optional map and gametype, then options and +commands.
 * Options go through takeOption, which checks whole-number options against their table's ranges,
 * reads the time limit as minutes, passes weapon classes to the weapon-list parser and splits
 * --cvar into name and value. Once the first +command appears, every later word belongs to
 * commands: each +word starts a new console line and the words after it join that line.
 * serverLimitCvars later turns the limits into per-gametype cvar pairs once the gametype in effect
 * is known.
 */
#include "netgame/dedicated_settings.hpp"

#include "game/bots/weapon_classes.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tlm::netgame {
namespace {

const char* const kUsage = R"(usage: tlmserver <main-dir> [<map> [<gametype>]] [options] [+command args ...]

  <main-dir>           folder with the game's .zkd files
  <map>                first map, e.g. mp_harbour (without it +map_rotate must load one)
  <gametype>           dm, tdm, sd, ctf or hq (default: g_gametype of the configuration, else dm)

options:
  --port N             UDP port 0..65535 (default 28960; 0 picks a free one)
  --maxclients N       player slots 1..20 including bots (default 8)
  --bots N             add N bots on every map, 0..19 (default 0)
  --bot-skill N        bot skill 0..3: recruit, regular, hardened, veteran (default 3)
  --weapons LIST       allowed weapon classes, comma separated: rifle, bolt, sniper, smg, mg, shotgun,
                       grenades, or all (default: all). At least one weapon class is needed and every
                       nation must keep a weapon, e.g. --weapons bolt,sniper,grenades
  --scorelimit N       score limit of the gametype, 0..100000 (0: none)
  --timelimit MIN      time limit in minutes, 0..1440 (0: none)
  --roundlimit N       rounds per map, 0..1000 (sd only; 0: none)
  --cvar name=value    set a cvar before the first map
  --seconds N          stop after N seconds, 0..31536000 (default 0: run until quit or Ctrl+C)
  --no-console         do not read commands from stdin
  --help               this text
  +command args       console commands run at start-up in order, e.g. +exec server.cfg +map_rotate

Options on the command line win over server.cfg. See docs/dedicated-server.md.
)";

// An empty word is not an option, so it may still fill the map or gametype check below.
bool startsOption(const std::string& arg) { return !arg.empty() && (arg[0] == '-' || arg[0] == '+'); }

bool isGametype(std::string_view name) {
    for (const auto& g : serverGametypes()) {
        if (g == name) return true;
    }
    return false;
}

std::string gametypeList() {
    std::string joined;
    for (const auto& g : serverGametypes()) {
        if (!joined.empty()) joined += ", ";
        joined += g;
    }
    return joined;
}

// strtol over the whole text; empty, trailing characters and range errors fail.
bool readWhole(const std::string& text, long& value) {
    // errno is cleared first because strtol only sets it on failure. Example: "12x" fails on
    // trailing text, "" fails at once, and a value past long's range fails on ERANGE.
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtol(begin, &end, 10);
    return errno != ERANGE && end != begin && end == begin + text.size();
}

bool readMinutes(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Like readWhole but with strtod: "1.5" reads as 1.5 minutes and "nan" is refused; an infinity
    // passes here and is refused by the caller's range check.
    value = std::strtod(begin, &end);
    return errno != ERANGE && end != begin && end == begin + text.size() && !std::isnan(value);
}

// The member pointer lets each table row write its own field of the settings.
struct WholeOption {
    const char* name;
    long min;
    long max;
    int32_t DedicatedSettings::*field;
};

// Both ends of each range are allowed.
const WholeOption kWholeOptions[] = {
    {"--port", 0, 65535, &DedicatedSettings::port},
    {"--maxclients", 1, 20, &DedicatedSettings::maxClients},
    {"--bots", 0, 19, &DedicatedSettings::bots},
    {"--bot-skill", 0, 3, &DedicatedSettings::botSkill},
    {"--seconds", 0, 31536000, &DedicatedSettings::seconds},
    {"--scorelimit", 0, 100000, &DedicatedSettings::scoreLimit},
    {"--roundlimit", 0, 1000, &DedicatedSettings::roundLimit},
};

// "--weapons" joins the options with the weapon-class list parser.
std::string takeOption(const std::string& option, const std::vector<std::string>& args, size_t& i,
                       DedicatedSettings& settings) {
    // The one option that takes no value.
    if (option == "--no-console") {
        settings.console = false;
        return {};
    }
    const WholeOption* whole = nullptr;
    for (const auto& o : kWholeOptions) {
        if (option == o.name) whole = &o;
    }
    if (whole == nullptr && option != "--timelimit" && option != "--cvar" && option != "--weapons") {
        return "unknown option " + option;
    }
    // The value is the next argument; advancing i here makes the caller's loop step past it.
    if (i + 1 >= args.size()) return option + " needs a value";
    const std::string& value = args[++i];

    if (whole != nullptr) {
        long n = 0;
        if (!readWhole(value, n)) return option + " needs a whole number, got '" + value + "'";
        if (n < whole->min || n > whole->max) {
            return option + " must be " + std::to_string(whole->min) + ".." + std::to_string(whole->max) + ", got " +
                   value;
        }
        // The range check above keeps n within int32_t.
        settings.*(whole->field) = static_cast<int32_t>(n);
        return {};
    }
    if (option == "--timelimit") {
        double minutes = 0;
        if (!readMinutes(value, minutes)) return option + " needs a number, got '" + value + "'";
        if (minutes < 0 || minutes > 1440) return option + " must be 0..1440, got " + value;
        settings.timeLimit = minutes;
        return {};
    }
    if (option == "--weapons") {
        game::MpWeaponSelection selection;
        const std::string error = game::mpParseWeaponList(value, selection);
        if (!error.empty()) return "--weapons: " + error;
        // One grenade flag drives both the frag and the smoke grenade settings.
        const char* grenades = selection.grenades ? "1" : "0";
        settings.weaponCvars.emplace_back("tlm_weaponclasses", selection.list);
        settings.weaponCvars.emplace_back("scr_allow_fraggrenades", grenades);
        settings.weaponCvars.emplace_back("scr_allow_smokegrenades", grenades);
        return {};
    }
    // Only the first '=' splits: "a=b=c" gives name "a" and value "b=c", "a=" gives an empty
    // value, and "=x" is refused.
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return "--cvar needs name=value, got '" + value + "'";
    settings.cvars.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    return {};
}

// A line break would start another console command and a double quote would end a quoted word.
bool safeCommandWord(const std::string& arg) { return arg.find_first_of("\n\r\"") == std::string::npos; }

bool fail(ServerArgs& out, std::string error) {
    out.error = std::move(error);
    return false;
}

}  // namespace

const std::string& serverUsage() {
    // Built once, on first use.
    static const std::string usage(kUsage);
    return usage;
}

const std::vector<std::string>& serverGametypes() {
    static const std::vector<std::string> gametypes{"dm", "tdm", "sd", "ctf", "hq"};
    return gametypes;
}

bool parseServerArgs(const std::vector<std::string>& args, ServerArgs& out) {
    DedicatedSettings& settings = out.settings;
    // Reset on every parse, so a reused ServerArgs starts from the default skill.
    settings.botSkill = 3;
    if (args.empty()) return fail(out, "missing <main-dir>");
    // Help is recognized only as the first argument.
    if (args[0] == "--help" || args[0] == "-h") {
        out.help = true;
        return true;
    }
    out.mainDir = args[0];
    if (startsOption(args[0])) return fail(out, "the first argument must be the main folder, got '" + args[0] + "'");

    size_t i = 1;
    // Example: "main mp_x tdm --port 0" gives map mp_x and gametype tdm; a gametype word is read
    // only after a map word.
    if (i < args.size() && !args[i].empty() && !startsOption(args[i])) settings.map = args[i++];
    if (!settings.map.empty() && i < args.size() && !args[i].empty() && !startsOption(args[i])) {
        settings.gametype = args[i++];
        if (!isGametype(settings.gametype)) {
            return fail(out, "unknown gametype '" + settings.gametype + "' (valid: " + gametypeList() + ")");
        }
    }

    std::string pending;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool command = !arg.empty() && arg[0] == '+';
        if (command || !pending.empty()) {
            if (!safeCommandWord(arg)) {
                return fail(out, "a +command argument must not hold a line feed, a carriage return or a double quote");
            }
            if (command) {
                // The '+' is dropped and the command starts a new line: "+set", "sv_hostname", "My
                // Server" becomes "\nset sv_hostname \"My Server\"".
                pending += '\n';
                pending.append(arg, 1);
            } else if (arg.find_first_of(" \t;") != std::string::npos) {
                pending += " \"" + arg + "\"";
            } else {
                pending += ' ' + arg;
            }
            continue;
        }
        std::string error = takeOption(arg, args, i, settings);
        if (!error.empty()) return fail(out, std::move(error));
    }

    // Checked here only when a gametype was given; serverLimitCvars repeats the check against the
    // configured gametype.
    if (settings.roundLimit >= 0 && !settings.gametype.empty() && settings.gametype != "sd") {
        return fail(out, "--roundlimit only applies to the gametype sd, not " + settings.gametype);
    }
    size_t start = 0;
    // Splits the joined commands at each line break and skips empty pieces, so "\nexec
    // a\nmap_rotate" gives ["exec a", "map_rotate"] and a bare "+" adds nothing.
    while (start <= pending.size()) {
        size_t nl = pending.find('\n', start);
        if (nl == std::string::npos) nl = pending.size();
        if (nl > start) settings.commands.push_back(pending.substr(start, nl - start));
        start = nl + 1;
    }
    return true;
}

std::string serverLimitCvars(const DedicatedSettings& settings, std::string_view gametype, CvarList& out) {
    const bool score = settings.scoreLimit >= 0;
    const bool time = settings.timeLimit >= 0;
    const bool rounds = settings.roundLimit >= 0;
    // With no limits given, nothing is appended and even an unknown gametype passes.
    if (!score && !time && !rounds) return {};
    const std::string type(gametype);
    if (!isGametype(type)) return "unknown gametype '" + type + "'";
    if (rounds && type != "sd") return "--roundlimit only applies to the gametype sd, not " + type;
    if (score) out.emplace_back("scr_" + type + "_scorelimit", std::to_string(settings.scoreLimit));
    if (time) {
        char text[64];
        // %g drops needless digits: 15 prints as "15" and 2.5 as "2.5".
        std::snprintf(text, sizeof text, "%g", settings.timeLimit);
        out.emplace_back("scr_" + type + "_timelimit", text);
    }
    if (rounds) out.emplace_back("scr_sd_roundlimit", std::to_string(settings.roundLimit));
    return {};
}

DedicatedSettings dedicatedFromMenu(const std::map<std::string, std::string>& cvars, std::string_view mapCommand,
                                    int bots, int botSkill, int port) {
    DedicatedSettings settings;
    // Trailing whitespace is trimmed, then the last space-separated word is taken: "map mp_harbour
    // \n" gives "mp_harbour". Whitespace-only text leaves the map empty.
    const size_t last = mapCommand.find_last_not_of(" \t\n\r");
    if (last != std::string_view::npos) {
        const std::string_view text = mapCommand.substr(0, last + 1);
        const size_t space = text.rfind(' ');
        settings.map = std::string(space == std::string_view::npos ? text : text.substr(space + 1));
    }
    // Every menu cvar is copied in the map's key order; g_gametype also fills the gametype.
    for (const auto& [name, value] : cvars) settings.cvars.emplace_back(name, value);
    if (auto it = cvars.find("g_gametype"); it != cvars.end()) settings.gametype = it->second;
    settings.bots = bots;
    settings.botSkill = botSkill;
    settings.port = port;
    // A menu start never reads standard input.
    settings.console = false;
    return settings;
}

bool menuStartIsDedicated(std::string_view value) {
    const std::string text(value);
    // strtol reads only a leading number: "1" and "2x" are true, "0" and "abc" are false.
    return std::strtol(text.c_str(), nullptr, 10) != 0;
}

}  // namespace tlm::netgame
