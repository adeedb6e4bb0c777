/*
 * Tests the dedicated server's command-line parsing and the helpers around it. parseServerArgs
 * fills a ServerArgs with the main folder, optional map and gametype, option values, cvars and '+'
 * commands. On the first fault it stops and puts a complete message in `error`. The cases pin
 * exact messages and range ends, check that fields read before a fault stay set and that help as
 * the first word overrides everything after it, and check that DedicatedSettings defaults mean
 * "not given". Later tests cover the usage text, the shared gametype list, serverLimitCvars
 * turning limits into per-gametype cvars, and the menu-start helpers dedicatedFromMenu and
 * menuStartIsDedicated.
 */
#include "netgame/dedicated_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dedicated_settings_test {

using tlm::netgame::CvarList;
using tlm::netgame::DedicatedSettings;
using tlm::netgame::ServerArgs;

// Runs parseServerArgs and checks its return value against expectOk. The ServerArgs comes back
// even when parsing failed, so callers can compare `error` and whatever fields were already
// filled.
ServerArgs parse(const std::vector<std::string>& args, bool expectOk) {
    ServerArgs out;
    out.settings.botSkill = 0;  // parsing resets it to 3
    // EXPECT rather than ASSERT, so a wrong return value still lets the caller inspect the fields.
    EXPECT_EQ(tlm::netgame::parseServerArgs(args, out), expectOk);
    return out;
}

// Wraps each argument in brackets so empty or blank arguments are visible in failure traces. For
// example {"main", "", " "} gives "[main][][ ]".
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

// Every bad command line must return false, put exactly the listed text in `error`, and never set
// `help`.
TEST(ServerArgs, FaultsGiveTheirWholeMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The cases probe one step past each bound: port 65536 and -1, 21 clients, 20 bots, skill 4.
    // They also cover numbers with trailing text or blanks. An overflowing port literal is
    // reported as not a whole number rather than as out of range, and "nan" and "1e999" are
    // refused as timelimit numbers. Gametypes match case-sensitively, so "DM" fails.
    const Case cases[] = {
        {{}, "missing <main-dir>"},
        {{"-x"}, "the first argument must be the main folder, got '-x'"},
        {{"+map"}, "the first argument must be the main folder, got '+map'"},
        {{"main", "mp_a", "DM"}, "unknown gametype 'DM' (valid: dm, tdm, sd, ctf, hq)"},
        {{"main", "mp_a", "war"}, "unknown gametype 'war' (valid: dm, tdm, sd, ctf, hq)"},
        {{"main", "--port", "65536"}, "--port must be 0..65535, got 65536"},
        {{"main", "--port", "-1"}, "--port must be 0..65535, got -1"},
        {{"main", "--port", "80x"}, "--port needs a whole number, got '80x'"},
        {{"main", "--port", ""}, "--port needs a whole number, got ''"},
        {{"main", "--port", " "}, "--port needs a whole number, got ' '"},
        {{"main", "--port", "99999999999999999999"}, "--port needs a whole number, got '99999999999999999999'"},
        {{"main", "--port"}, "--port needs a value"},
        {{"main", "--maxclients", "0"}, "--maxclients must be 1..20, got 0"},
        {{"main", "--maxclients", "21"}, "--maxclients must be 1..20, got 21"},
        {{"main", "--bots", "20"}, "--bots must be 0..19, got 20"},
        {{"main", "--bot-skill", "4"}, "--bot-skill must be 0..3, got 4"},
        {{"main", "--seconds", "31536001"}, "--seconds must be 0..31536000, got 31536001"},
        {{"main", "--scorelimit", "100001"}, "--scorelimit must be 0..100000, got 100001"},
        {{"main", "--roundlimit", "1001"}, "--roundlimit must be 0..1000, got 1001"},
        {{"main", "--timelimit", "nan"}, "--timelimit needs a number, got 'nan'"},
        {{"main", "--timelimit", "2.5m"}, "--timelimit needs a number, got '2.5m'"},
        {{"main", "--timelimit", "1e999"}, "--timelimit needs a number, got '1e999'"},
        {{"main", "--timelimit", ""}, "--timelimit needs a number, got ''"},
        {{"main", "--timelimit", "1440.5"}, "--timelimit must be 0..1440, got 1440.5"},
        {{"main", "--timelimit", "-0.5"}, "--timelimit must be 0..1440, got -0.5"},
        {{"main", "--timelimit"}, "--timelimit needs a value"},
        {{"main", "--cvar", "=x"}, "--cvar needs name=value, got '=x'"},
        {{"main", "--cvar", "name"}, "--cvar needs name=value, got 'name'"},
        {{"main", "--cvar"}, "--cvar needs a value"},
        {{"main", "--weapons"}, "--weapons needs a value"},
        {{"main", "--weapons", "mg"},
         "--weapons: the russian weapon menu would have no weapon for the list 'mg' (the russian menu offers: "
         "bolt,rifle,smg,sniper,shotgun)"},
        {{"main", "--weapons", "grenades"},
         "--weapons: grenades alone leave a player no weapon to choose in the weapon menu: list at least one of "
         "rifle, bolt, sniper, smg, mg, shotgun"},
        {{"main", "--help"}, "unknown option --help"},
        {{"main", "-h"}, "unknown option -h"},
        {{"main", "mp_a", "dm", "mp_b"}, "unknown option mp_b"},
        {{"main", "", "dm"}, "unknown option "},  // an empty argument is no map
        {{"main", "mp_a", "", "--port", "7"}, "unknown option "},
        {{"main", "--no-console", "--verbose", "--port", "x"}, "unknown option --verbose"},
        {{"main", "mp_a", "tdm", "--roundlimit", "5"}, "--roundlimit only applies to the gametype sd, not tdm"},
        // Reported after every option was read.
        {{"main", "mp_a", "ctf", "--roundlimit", "5", "--port", "1"},
         "--roundlimit only applies to the gametype sd, not ctf"},
        {{"main", "+say", "a\nquit"},
         "a +command argument must not hold a line feed, a carriage return or a double quote"},
        {{"main", "+say\rquit"}, "a +command argument must not hold a line feed, a carriage return or a double quote"},
        {{"main", "+say", "\"; quit"},
         "a +command argument must not hold a line feed, a carriage return or a double quote"},
    };
    // SCOPED_TRACE tags any failure with the bracketed argument list of the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ServerArgs out = parse(c.args, false);
        EXPECT_EQ(out.error, c.error);
        // `help` stays false even for "--help" or "-h" after the main folder, because only the
        // first word is checked for help.
        EXPECT_FALSE(out.help);
    }
}

// Parsing stops at "--bots x". Main folder, map, gametype and port read earlier keep their values,
// maxClients after the fault keeps its default -1, and botSkill reads 3 rather than the 0 set by
// `parse`, which shows the reset happens before the first fault.
TEST(ServerArgs, FieldsParsedBeforeAFaultStay) {
    const ServerArgs out = parse({"main", "mp_a", "sd", "--port", "5", "--bots", "x", "--maxclients", "4"}, false);
    EXPECT_EQ(out.mainDir, "main");
    EXPECT_EQ(out.settings.map, "mp_a");
    EXPECT_EQ(out.settings.gametype, "sd");
    EXPECT_EQ(out.settings.port, 5);
    EXPECT_EQ(out.settings.maxClients, -1);
    EXPECT_EQ(out.settings.botSkill, 3);
}

// "--help" or "-h" as the first word returns success with `help` set. mainDir stays empty and
// later words are ignored, including an invalid port value and a '+' command.
TEST(ServerArgs, HelpFirstIgnoresTheRest) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--help", "--port", "x"}, {"-h", "+map"}}) {
        SCOPED_TRACE(joined(args));
        const ServerArgs out = parse(args, true);
        EXPECT_TRUE(out.help);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.mainDir, "");
    }
}

// Map and gametype are optional positionals. The port accepts a leading '+' or blank ("+28961" →
// 28961, " 65535" → 65535) and stays -1 when not given.
TEST(ServerArgs, PositionalsOptionsAndCommands) {
    struct Case {
        std::vector<std::string> args;
        std::string map, gametype;
        std::vector<std::string> commands;
        int32_t port;
    };
    // A '+' word starts a command that takes every later word up to the next '+word', so "--port
    // 1" after "+map" is part of the command. Words holding a space, ';' or tab are wrapped in
    // double quotes, and a lone "+" produces no command.
    const Case cases[] = {
        {{"main"}, "", "", {}, -1},
        {{"main", "mp_a"}, "mp_a", "", {}, -1},
        {{"main", "mp_a", "hq"}, "mp_a", "hq", {}, -1},
        {{"main", "--port", "0"}, "", "", {}, 0},
        {{"main", "--port", "+28961"}, "", "", {}, 28961},
        {{"main", "--port", " 65535"}, "", "", {}, 65535},
        // Words after a '+' command belong to it, options included.
        {{"main", "+map", "mp_a", "--port", "1"}, "", "", {"map mp_a --port 1"}, -1},
        {{"main", "+set", "sv_hostname", "my server"}, "", "", {"set sv_hostname \"my server\""}, -1},
        {{"main", "+say", "a;b", "tab\there"}, "", "", {"say \"a;b\" \"tab\there\""}, -1},
        {{"main", "--port", "5", "+exec", "server.cfg", "+map_rotate"}, "", "", {"exec server.cfg", "map_rotate"}, 5},
        {{"main", "+"}, "", "", {}, -1},
        {{"main", "+", "+status"}, "", "", {"status"}, -1},
        // An option's value is taken whatever it looks like.
        {{"main", "--cvar", "+x=1"}, "", "", {}, -1},
    };
    // The port column also shows which options were read as options rather than as command words.
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ServerArgs out = parse(c.args, true);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.mainDir, "main");
        EXPECT_EQ(out.settings.map, c.map);
        EXPECT_EQ(out.settings.gametype, c.gametype);
        EXPECT_EQ(out.settings.commands, c.commands);
        EXPECT_EQ(out.settings.port, c.port);
    }
}

// Each option at its largest accepted value is stored in its field, with bot skill at 0. --cvar
// splits at the first '=', so "g_a=x=y" gives value "x=y", and "g_b=" keeps an empty value. Cvars
// stay in command-line order, and weaponCvars stays empty without --weapons.
TEST(ServerArgs, EveryOptionSetsItsField) {
    const ServerArgs out =
        parse({"main",   "mp_a",         "sd",   "--port",       "28961",    "--maxclients", "20",     "--bots",
               "19",     "--bot-skill",  "0",    "--seconds",    "31536000", "--scorelimit", "100000", "--timelimit",
               "2.5",    "--roundlimit", "1000", "--no-console", "--cvar",   "g_a=x=y",      "--cvar", "g_b=",
               "+status"},
              true);
    const DedicatedSettings& s = out.settings;
    EXPECT_EQ(s.port, 28961);
    EXPECT_EQ(s.maxClients, 20);
    EXPECT_EQ(s.bots, 19);
    EXPECT_EQ(s.botSkill, 0);
    EXPECT_EQ(s.seconds, 31536000);
    EXPECT_EQ(s.scoreLimit, 100000);
    EXPECT_DOUBLE_EQ(s.timeLimit, 2.5);
    EXPECT_EQ(s.roundLimit, 1000);
    EXPECT_FALSE(s.console);
    EXPECT_EQ(s.cvars, (CvarList{{"g_a", "x=y"}, {"g_b", ""}}));
    EXPECT_TRUE(s.weaponCvars.empty());
    EXPECT_EQ(s.commands, std::vector<std::string>{"status"});
}

// Weapon names match regardless of case, separators can be ';', ',' or blanks, and a repeated name
// appears once. "SMG; Rifle smg" becomes "rifle,smg" in the order of the "all" list, with both
// grenade cvars "0". The derived cvars always go to weaponCvars, never to cvars.
TEST(ServerArgs, WeaponListBecomesTheWeaponSettings) {
    const std::pair<const char*, CvarList> cases[] = {
        {"SMG; Rifle smg",
         {{"tlm_weaponclasses", "rifle,smg"}, {"scr_allow_fraggrenades", "0"}, {"scr_allow_smokegrenades", "0"}}},
        {"all",
         {{"tlm_weaponclasses", "rifle,bolt,sniper,smg,mg,shotgun"},
          {"scr_allow_fraggrenades", "1"},
          {"scr_allow_smokegrenades", "1"}}},
    };
    for (const auto& [list, cvars] : cases) {
        const ServerArgs out = parse({"main", "--weapons", list}, true);
        EXPECT_EQ(out.settings.weaponCvars, cvars) << list;
        EXPECT_TRUE(out.settings.cvars.empty()) << list;
    }
}

// With no gametype given, a round limit passes parsing. The sd-only check waits until the gametype
// is known, as in the serverLimitCvars cases.
TEST(ServerArgs, RoundLimitWithoutGametypeIsLeftToTheHost) {
    const ServerArgs out = parse({"main", "--roundlimit", "3"}, true);
    EXPECT_EQ(out.settings.roundLimit, 3);
    EXPECT_EQ(out.settings.gametype, "");
}

// Defaults mean "not set": -1 for port, maxClients, scoreLimit and roundLimit, a negative
// timeLimit, bot skill 3 and console input on.
TEST(ServerArgs, DefaultsMatchTheRecord) {
    const DedicatedSettings s;
    EXPECT_EQ(s.port, -1);
    EXPECT_EQ(s.maxClients, -1);
    EXPECT_EQ(s.seconds, 0);
    EXPECT_EQ(s.bots, 0);
    EXPECT_EQ(s.botSkill, 3);
    EXPECT_TRUE(s.console);
    EXPECT_EQ(s.scoreLimit, -1);
    EXPECT_LT(s.timeLimit, 0);
    EXPECT_EQ(s.roundLimit, -1);
}

// The usage text is compared character for character, and its byte count is pinned as well.
TEST(ServerArgs, UsageIsTheWholeText) {
    const std::string expected = R"(usage: tlmserver <main-dir> [<map> [<gametype>]] [options] [+command args ...]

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
    EXPECT_EQ(tlm::netgame::serverUsage(), expected);
    EXPECT_EQ(tlm::netgame::serverUsage().size(), 1543u);
}

// serverGametypes returns a reference to one list, so two calls give the same address. Its order
// matches the "valid:" list in the unknown-gametype message.
TEST(ServerArgs, GametypesAreOneSharedList) {
    EXPECT_EQ(tlm::netgame::serverGametypes(), (std::vector<std::string>{"dm", "tdm", "sd", "ctf", "hq"}));
    EXPECT_EQ(&tlm::netgame::serverGametypes(), &tlm::netgame::serverGametypes());
}

// serverLimitCvars appends to `out` without clearing it, so "kept" stays first. It returns an
// error text, empty on success, and appends nothing on error. A negative limit adds no cvar, while
// 0 is a real value. The gametype is only checked when some limit is set: "nonsense" with all
// limits at -1 passes, but "koth" with a score limit fails. Names follow scr_<gametype>_<limit>,
// and doubles print as "2.5" and "30".
TEST(ServerLimitCvars, LimitsBecomeGametypeSettings) {
    struct Case {
        int32_t score;
        double time;
        int32_t rounds;
        std::string gametype, error;
        CvarList cvars;
    };
    const Case cases[] = {
        {-1, -1, -1, "nonsense", "", {}},
        {-1, -1, -1, "", "", {}},
        {50, -1, -1, "tdm", "", {{"scr_tdm_scorelimit", "50"}}},
        {-1, 2.5, -1, "dm", "", {{"scr_dm_timelimit", "2.5"}}},
        {-1, 30, -1, "hq", "", {{"scr_hq_timelimit", "30"}}},
        {0, 0, 0, "sd", "", {{"scr_sd_scorelimit", "0"}, {"scr_sd_timelimit", "0"}, {"scr_sd_roundlimit", "0"}}},
        {10, -1, -1, "koth", "unknown gametype 'koth'", {}},
        {10, -1, -1, "TDM", "unknown gametype 'TDM'", {}},
        {-1, -1, 3, "ctf", "--roundlimit only applies to the gametype sd, not ctf", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gametype);
        DedicatedSettings s;
        s.scoreLimit = c.score;
        s.timeLimit = c.time;
        s.roundLimit = c.rounds;
        CvarList out{{"kept", "1"}};
        EXPECT_EQ(tlm::netgame::serverLimitCvars(s, c.gametype, out), c.error);
        CvarList expected{{"kept", "1"}};
        expected.insert(expected.end(), c.cvars.begin(), c.cvars.end());
        EXPECT_EQ(out, expected);
    }
}

// The map is the last space-separated word after trailing spaces, tabs, CR and LF are stripped. A
// tab does not split words, so "map\tmp_a" stays whole.
TEST(DedicatedFromMenu, MapIsTheLastWordBeforeTrailingBlanks) {
    struct Case {
        std::string command, map;
    };
    const Case cases[] = {
        {"map mp_harbour", "mp_harbour"},
        {"devmap mp_harbour\n", "mp_harbour"},
        {"map mp_harbour  \t\r\n", "mp_harbour"},
        {"mp_town", "mp_town"},
        {"", ""},
        {" \t\r\n", ""},
        {"map\tmp_a", "map\tmp_a"},  // only spaces part words
    };
    // Only the exact key "g_gametype" sets the gametype ("G_gametype" is ignored). Every menu cvar
    // is copied in the std::map's key order, which puts upper-case names first.
    const std::map<std::string, std::string> cvars{{"g_gametype", "ctf"}, {"G_gametype", "dm"}, {"sv_hostname", "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Bots, bot skill and port pass straight through, console input is always off, and
        // maxClients keeps its default -1.
        const DedicatedSettings s = tlm::netgame::dedicatedFromMenu(cvars, c.command, 4, 1, 28962);
        EXPECT_EQ(s.map, c.map);
        EXPECT_EQ(s.gametype, "ctf");
        EXPECT_EQ(s.cvars, (CvarList{{"G_gametype", "dm"}, {"g_gametype", "ctf"}, {"sv_hostname", "x"}}));
        EXPECT_EQ(s.bots, 4);
        EXPECT_EQ(s.botSkill, 1);
        EXPECT_EQ(s.port, 28962);
        EXPECT_FALSE(s.console);
        EXPECT_EQ(s.maxClients, -1);
    }
    // An upper-case "G_GAMETYPE" alone leaves the gametype empty.
    EXPECT_EQ(tlm::netgame::dedicatedFromMenu({{"G_GAMETYPE", "sd"}}, "map a", 0, 3, -1).gametype, "");
}

// The value counts as dedicated when it starts with a nonzero whole number. Leading blanks are
// skipped and trailing text is ignored, so " 1x" and "-1" are true. "0.9" reads as 0, while "" and
// "yes" hold no number and give false.
TEST(DedicatedFromMenu, DedicatedValueReadsAsAWholeNumber) {
    struct Case {
        std::string value;
        bool dedicated;
    };
    const Case cases[] = {{"1", true},  {"2", true}, {"-1", true},   {" 1x", true},
                          {"0", false}, {"", false}, {"yes", false}, {"0.9", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(tlm::netgame::menuStartIsDedicated(c.value), c.dedicated);
    }
}

}  // namespace dedicated_settings_test
