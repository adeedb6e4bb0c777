/*
 * Tests the sound alias table. CSV rows from every alias file become variants under a lowercased
 * name, and the loadspec column filters rows per map and pass. Volume groups and falloff curves
 * are read from side files, and the field splitter is checked against Python's csv module. Most
 * tests write files into a GameFolder, load them through `loaded` or `only`, and read the results
 * with `variants` and `count`.
 */
#include "audio/sound_aliases.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"

namespace sound_aliases_test {

using tlm::audio::SoundAlias;
using tlm::audio::SoundAliases;
using Curve = std::vector<std::pair<float, float>>;

const char* const kHeader = "name,file,loadspec\n";

// Looks up the exact stored key and falls back to a static empty vector, so callers can hold a
// reference even when the name is absent. Stored keys are lowercase, as "shot" for a row named
// "Shot" shows.
const std::vector<SoundAlias>& variants(const SoundAliases& aliases, const std::string& name) {
    static const std::vector<SoundAlias> none;
    const auto it = aliases.table().find(name);
    return it == aliases.table().end() ? none : it->second;
}

size_t count(const SoundAliases& aliases, const std::string& name) { return variants(aliases, name).size(); }

// Loads every alias file visible through the folder's file system for one map, pass and all-name,
// returning the table by value.
SoundAliases loaded(const tlm::test::GameFolder& game, const std::string& map, bool menuPass,
                    const std::string& allName) {
    SoundAliases aliases;
    aliases.load(game.vfs(), map, menuPass, allName);
    return aliases;
}

// The one variant of "a" in a table whose second row is the given columns.
SoundAlias only(const std::string& header, const std::string& row, const std::string& extraName = {},
                const std::string& extra = {}) {
    tlm::test::GameFolder game;
    game.add("soundaliases/t.csv", header + "\n" + row + "\n");
    if (!extraName.empty()) game.add(extraName, extra);
    const SoundAliases aliases = loaded(game, "mp_a", false, "all_mp");
    EXPECT_EQ(count(aliases, "a"), 1u);
    // When the count is not one the EXPECT has already failed, and a default SoundAlias is
    // returned instead of indexing an empty or longer list.
    return count(aliases, "a") == 1 ? variants(aliases, "a")[0] : SoundAlias{};
}

TEST(SoundAliases, RowsInTwoFilesAndBothPassesBecomeTwoVariants) {
    tlm::test::GameFolder game;
    const std::string table = std::string(kHeader) + "Shot,weapons/shot.wav,mp_a menu\n";
    // The ".CSV" file is read as well, so the extension check ignores case. The same row in two
    // files yields two variants rather than one replacing the other.
    game.add("soundaliases/one.csv", table).add("soundaliases/two.CSV", table);
    EXPECT_EQ(count(loaded(game, "mp_a", false, "all_mp"), "shot"), 2u);

    game.remove("soundaliases/two.CSV");
    SoundAliases level;
    // The map name is given in uppercase yet still matches the loadspec word "mp_a". The one
    // remaining file gives two variants, one from each pass as the test's name says, because the
    // loadspec names both the map and menu.
    level.loadLevel(game.vfs(), "MP_A", "all_mp");
    ASSERT_EQ(count(level, "shot"), 2u);

    const auto& both = variants(level, "shot");
    EXPECT_EQ(both[0].file, both[1].file);
    std::mt19937 rng(7);
    std::set<const SoundAlias*> picked;
    // With a fixed seed, 64 picks must reach both variants. pick and exists ignore the name's
    // case, and an unknown name gives nullptr.
    for (int i = 0; i < 64; ++i) picked.insert(level.pick("SHOT", rng));
    EXPECT_EQ(picked, (std::set<const SoundAlias*>{&both[0], &both[1]}));
    EXPECT_TRUE(level.exists("Shot"));
    EXPECT_FALSE(level.exists("shots"));
    EXPECT_EQ(level.pick("shots", rng), nullptr);
}

TEST(SoundAliases, LoadSpecificationDecidesPerPass) {
    tlm::test::GameFolder game;
    game.add("soundaliases/t.csv", std::string(kHeader) +
                                       "not_a,x.wav,!menu mp_a\n"
                                       "only_menu,x.wav,menu\n"
                                       "sp_all,x.wav,all_sp\n"
                                       "plain,x.wav,\n");
    struct Case {
        std::string map;
        bool menuPass;
        std::string allName;
        std::set<std::string> names;
    };
    // An empty loadspec loads on level passes but not on a menu pass. Under all_mp, "menu" loads
    // nothing outside the menu pass. An all_sp row loads only when the all-name is all_sp and the
    // map is not the menu.
    const Case cases[] = {
        {"mp_a", false, "all_mp", {"plain"}},
        {"mp_b", false, "all_mp", {"not_a", "plain"}},
        {"menu", true, "all_mp", {"not_a", "only_menu"}},
        {"menu", false, "all_sp", {"not_a", "only_menu", "plain"}},
        {"sp_town", false, "all_sp", {"not_a", "sp_all", "plain"}},
        {"menu", true, "all_sp", {"not_a", "only_menu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map + (c.menuPass ? " menu pass " : " ") + c.allName);
        std::set<std::string> names;
        const SoundAliases aliases = loaded(game, c.map, c.menuPass, c.allName);
        for (const auto& [name, list] : aliases.table()) names.insert(name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(SoundAliases, LoadspecWordsAndGroups) {
    struct Case {
        std::string loadspec, map, allName;
        bool allowed;
    };
    // Words compare without case and only as whole words split by spaces or tabs; a comma does not
    // separate them. The negated cases keep the outcomes listed, including "!mp_a" refusing the
    // menu map and "!menu" allowing it. An empty map matches nothing.
    const Case cases[] = {
        {"", "mp_a", "all_mp", true},
        {"mp_a", "mp_a", "all_mp", true},
        {"MP_A mp_b", "Mp_B", "all_mp", true},
        {"mp_ab", "mp_a", "all_mp", false},  // whole words only
        {"xmp_a", "mp_a", "all_mp", false},
        {"mp_a,mp_b", "mp_a", "all_mp", false},
        {"!mp_a", "mp_a", "all_mp", false},
        {"!mp_a", "mp_b", "all_mp", true},
        {"!mp_a", "menu", "all_mp", false},
        {"!menu", "menu", "all_mp", true},
        {"mp_a\tmp_b", "mp_b", "all_mp", true},
        {"menu", "menu", "all_sp", true},
        {"menu", "sp_a", "all_sp", false},
        {"all_sp", "sp_a", "all_sp", true},
        {"all_sp", "sp_a", "all_mp", false},
        {"all_sp", "menu", "all_sp", false},
        {"all_mp sp_a", "mp_b", "all_mp", false},  // allName must be the whole loadspec
        {"mp_a", "", "all_mp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadspec + " / " + c.map + " / " + c.allName);
        EXPECT_EQ(tlm::audio::loadspecAllows(c.loadspec, c.map, c.allName), c.allowed);
    }
}

TEST(SoundAliases, CurvesKeepInnerPointsAndRejectBadFiles) {
    struct Case {
        std::string text;
        Curve curve;
    };
    const Curve fallback{{0.0f, 1.0f}, {1.0f, 0.0f}};
    // The header must be exactly "SNDCURVE", followed by a count and that many x y pairs, and line
    // breaks may fall anywhere between numbers. In the first case (0.2,0.9) and (0.9,0.1) become
    // the fixed ends (0,1) and (1,0) while the inner (0.5,0.5) is kept. A value outside 0..1, too
    // few pairs, a non-number, a count of 1 or 9, a lowercase header or an empty file all give the
    // two-point fallback.
    const Case cases[] = {
        {"SNDCURVE 3\n0.2 0.9\n0.5 0.5\n0.9 0.1\n", {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}}},
        {"SNDCURVE\n2 0.5 0.5 0.5 0.5 junk", {{0.0f, 1.0f}, {1.0f, 0.0f}}},
        {"SNDCURVE 3\n0.2 0.9\n1.5 0.5\n0.9 0.1\n", fallback},
        {"SNDCURVE 3\n-0.1 0.9\n0.5 0.5\n0.9 0.1\n", fallback},
        {"SNDCURVE 3\n0.2 0.9\n0.5 0.5\n", fallback},
        {"SNDCURVE 3\n0.2 0.9\n0.5 0.5\n0.9 x\n", fallback},
        {"SNDCURVE 1\n0.5 0.5\n", fallback},
        {"SNDCURVE 9\n0 1 0.1 1 0.2 1 0.3 1 0.4 1 0.5 1 0.6 1 0.7 1 1 0\n", fallback},
        {"sndcurve 2\n0 1 1 0\n", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The row names "Steep" while the file is STEEP.vfcurve under a curves folder, so curve
        // names are matched without case.
        EXPECT_EQ(only("name,file,volumefalloffcurve", "a,x.wav,Steep", "soundaliases/curves/STEEP.vfcurve", c.text)
                      .falloffCurve,
                  c.curve);
    }
}

TEST(SoundAliases, LaterCurveFileOfTheSameNameWins) {
    tlm::test::GameFolder game;
    // Two files share the name in different folders; the curve from b, the later one, is the one
    // used.
    game.add("soundaliases/a/steep.vfcurve", "SNDCURVE 3 0 1 0.3 0.3 1 0")
        .add("soundaliases/b/steep.vfcurve", "SNDCURVE 3 0 1 0.7 0.7 1 0")
        .add("soundaliases/t.csv", "name,file,volumefalloffcurve\na,x.wav,steep\n");
    const SoundAliases aliases = loaded(game, "mp_a", false, "all_mp");
    const auto& a = variants(aliases, "a");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].falloffCurve, (Curve{{0.0f, 1.0f}, {0.7f, 0.7f}, {1.0f, 0.0f}}));
}

TEST(SoundAliases, VolumeGroupsScaleAndClamp) {
    const std::string groups =
        "// comment 3\n"
        "Loud 1.5\n"
        "same 1\n"
        "half 0.25\n"
        "broken x\n"
        "half 0.5\n";
    struct Case {
        std::string row;
        float volMin, volMax;
    };
    // Group names ignore case (LOUD finds Loud), and the later "half 0.5" replaces "half 0.25",
    // giving 0.8·0.5 = 0.4 and 1.2·0.5 = 0.6. Loud gives 0.8·1.5 = 1.2, clamped to 1. A group with
    // a bad value or an unknown group silences the variant. An empty or missing group column
    // leaves the volume unchanged, and a missing vol_max takes vol_min.
    const Case cases[] = {
        {"a,x.wav,0.8,,LOUD", 1.0f, 1.0f},   {"a,x.wav,1.3,,same", 1.3f, 1.3f},    {"a,x.wav,0.8,1.2,half", 0.4f, 0.6f},
        {"a,x.wav,0.8,,broken", 0.0f, 0.0f}, {"a,x.wav,0.8,,nogroup", 0.0f, 0.0f}, {"a,x.wav,0.8,,", 0.8f, 0.8f},
        {"a,x.wav,0.8", 0.8f, 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const SoundAlias a =
            only("name,file,vol_min,vol_max,vol_mod", c.row, "soundaliases/volumemodgroups.def", groups);
        EXPECT_FLOAT_EQ(a.volMin, c.volMin);
        EXPECT_FLOAT_EQ(a.volMax, c.volMax);
    }
    // Without the groups file any group silences the variant.
    const SoundAlias silent = only("name,file,vol_min,vol_mod", "a,x.wav,0.8,loud");
    EXPECT_EQ(silent.volMin, 0.0f);
    EXPECT_EQ(silent.volMax, 0.0f);
}

TEST(SoundAliases, EveryColumnIsRead) {
    // Headers ignore case, and of the two "file" columns the first one is used. Name, channel and
    // secondary alias are lowercased, while file and subtitle keep their case. A numeric
    // masterslave becomes slaveLevel rather than master. The delay -250.9 truncates to -250, lfe 3
    // clamps to 1, and one reverb cell can set both flags.
    const SoundAlias a = only(
        "Name,FILE,vol_min,vol_max,pitch_min,pitch_max,dist_min,dist_max,channel,loop,masterslave,reverb,type,"
        "startdelay,lfe percentage,secondaryaliasname,subtitle,loadspec,file",
        "A,Weapons/Shot.WAV,0.5,0.7,0.9,1.1,50,2000,Weapon,LOOPING,0.25,NoWetLevel FullDryLevel,Streamed,"
        "-250.9,3,Shot_Tail,SUB_Shot,,other.wav");
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.file, "Weapons/Shot.WAV");
    EXPECT_FLOAT_EQ(a.volMin, 0.5f);
    EXPECT_FLOAT_EQ(a.volMax, 0.7f);
    EXPECT_FLOAT_EQ(a.pitchMin, 0.9f);
    EXPECT_FLOAT_EQ(a.pitchMax, 1.1f);
    EXPECT_FLOAT_EQ(a.distMin, 50.0f);
    EXPECT_FLOAT_EQ(a.distMax, 2000.0f);
    EXPECT_EQ(a.channel, "weapon");
    EXPECT_TRUE(a.looping);
    EXPECT_FALSE(a.master);
    EXPECT_FLOAT_EQ(a.slaveLevel, 0.25f);
    EXPECT_TRUE(a.noWetLevel);
    EXPECT_TRUE(a.fullDryLevel);
    EXPECT_TRUE(a.streamed);
    EXPECT_EQ(a.startDelayMs, -250);
    EXPECT_FLOAT_EQ(a.lfe, 1.0f);
    EXPECT_EQ(a.secondaryAlias, "shot_tail");
    EXPECT_EQ(a.subtitle, "SUB_Shot");
}

TEST(SoundAliases, MissingAndOddValuesTakeTheirDefaults) {
    // An unparsable vol_min reads as 1, and a blank or spaces-only pitch reads as 1. dist_min
    // defaults to 120 and distMax to 0. "loop" and "stream" are not the accepted words,
    // masterslave 2 leaves slaveLevel at -1, and lfe -3 clamps to 0. A delay of 1e20 saturates at
    // the int32 maximum, while "nan" gives 0.
    const SoundAlias d = only("name,file,vol_min,pitch_min,dist_min,loop,masterslave,type,startdelay,lfe percentage",
                              "a,x.wav,loud,,  ,loop,2,stream,1e20,-3");
    EXPECT_EQ(d.volMin, 1.0f);
    EXPECT_EQ(d.volMax, 1.0f);
    EXPECT_EQ(d.pitchMin, 1.0f);
    EXPECT_EQ(d.pitchMax, 1.0f);
    EXPECT_EQ(d.distMin, 120.0f);
    EXPECT_EQ(d.distMax, 0.0f);
    EXPECT_FALSE(d.looping);
    EXPECT_FALSE(d.master);
    EXPECT_EQ(d.slaveLevel, -1.0f);
    EXPECT_FALSE(d.streamed);
    EXPECT_EQ(d.startDelayMs, 2147483647);
    EXPECT_EQ(d.lfe, 0.0f);
    EXPECT_EQ(d.falloffCurve, (Curve{{0.0f, 1.0f}, {1.0f, 0.0f}}));

    EXPECT_TRUE(only("name,file,masterslave", "a,x.wav,Master").master);
    EXPECT_EQ(only("name,file,vol_min", "a,x.wav,0.3").volMax, 0.3f);
    EXPECT_EQ(only("name,file,startdelay", "a,x.wav,nan").startDelayMs, 0);
}

TEST(SoundAliases, PitchesNotAboveZeroReadAsOne) {
    struct Case {
        std::string row;
        float pitchMin, pitchMax;
    };
    // Each pitch at or below zero becomes 1 on its own. A blank pitch_max takes the corrected
    // pitch_min, as in the "0," row giving 1 and 1 and the "0.001," row giving 0.001 twice.
    const Case cases[] = {
        {"a,x.wav,0,", 1.0f, 1.0f},    {"a,x.wav,-0.5,0.8", 1.0f, 0.8f},   {"a,x.wav,0.5,0", 0.5f, 1.0f},
        {"a,x.wav,-2,-3", 1.0f, 1.0f}, {"a,x.wav,0.001,", 0.001f, 0.001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const SoundAlias a = only("name,file,pitch_min,pitch_max", c.row);
        EXPECT_FLOAT_EQ(a.pitchMin, c.pitchMin);
        EXPECT_FLOAT_EQ(a.pitchMax, c.pitchMax);
    }
}

TEST(SoundAliases, RowsWithoutNameOrFileAndHeaderOnlyFilesAddNothing) {
    tlm::test::GameFolder game;
    // Lines starting with '#' are skipped, even before the header. Rows with an empty name or
    // file, or with too few fields, add nothing. A quoted file keeps its inner comma, and the
    // trailing carriage return is dropped. rows.txt is not read because only .csv files are
    // loaded, so exactly one entry remains.
    game.add("soundaliases/header.csv", "# comment\n,skipped\nname,file\n")
        .add("soundaliases/rows.csv",
             "#first,comment\n"
             "name,file\n"
             "#b,x.wav\n"
             ",x.wav\n"
             "nofile,\n"
             "short\n"
             "quoted,\"sound/a,b.wav\"\r\n")
        .add("soundaliases/rows.txt", "name,file\nnot_a_table,x.wav\n");
    const SoundAliases aliases = loaded(game, "mp_a", false, "all_mp");
    ASSERT_EQ(aliases.table().size(), 1u);
    EXPECT_EQ(variants(aliases, "quoted").at(0).file, "sound/a,b.wav");
}

TEST(SoundAliases, FieldsSplitAtCommasOutsideQuotes) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // Quotes switch quoting on and off anywhere in a field, and a doubled quote inside quotes
    // gives one literal quote. A carriage return at the line's end is dropped outside quotes but
    // kept inside them. An unclosed quote runs to the end of the line, and spaces are kept.
    const Case cases[] = {
        {"no comma here", {"no comma here"}},
        {"", {""}},
        {"a,,b,", {"a", "", "b", ""}},
        {"\"x, \"\"y\"\" z\",b", {"x, \"y\" z", "b"}},
        {" a , b\r", {" a ", " b"}},
        {"\"in\rside\"\r", {"in\rside"}},
        {"ab\"c,d\"e,f", {"abc,de", "f"}},
        {"\"open,to end", {"open,to end"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(tlm::audio::splitAliasFields(c.line), c.fields);
    }
}

// Lines that the csv module and the alias reader read alike: quoted fields may hold commas,
// carriage returns and doubled quotes; unquoted fields hold none of those.
std::vector<std::string> generatedLines() {
    // The fixed seed makes the 300 lines, each of 2 to 7 fields, the same on every run.
    std::mt19937 rng(2024);
    auto draw = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::string> lines;
    for (int l = 0; l < 300; ++l) {
        std::string line;
        const int fields = 2 + draw(6);
        for (int f = 0; f < fields; ++f) {
            if (f > 0) line += ',';
            const bool quoted = draw(2) == 0;
            if (quoted) line += '"';
            for (int n = draw(8); n > 0; --n) {
                // draw(255) gives 0..254, so bytes run from 1 to 255 and a zero byte never
                // appears. A newline is replaced because each line must stay a single record for
                // both readers.
                char c = static_cast<char>(1 + draw(255));
                if (c == '\n') c = 'n';
                // Inside quotes about one character in six is forced to a comma, a carriage return
                // or a quote, and the next line doubles any quote.
                if (quoted && draw(6) == 0) c = ",\r\""[draw(3)];
                if (!quoted && (c == '"' || c == ',' || c == '\r')) c = 'u';
                if (quoted && c == '"') line += '"';
                line += c;
            }
            if (quoted) line += '"';
        }
        // A quarter of the lines end in a bare carriage return, which exercises the line-end rule.
        if (draw(4) == 0) line += '\r';
        lines.push_back(line);
    }
    return lines;
}

// The same lines go to Python's csv reader on stdin, decoded as latin-1 so each byte maps to one
// character. Fields are compared as hex on both sides, so commas and carriage returns in the data
// cannot blur the row text.
TEST(SoundAliases, FieldSplittingMatchesPythonCsv) {
    const char* script =
        "import csv, io, sys\n"
        "text = sys.stdin.buffer.read().decode('latin-1')\n"
        "for row in csv.reader(io.StringIO(text, newline='')):\n"
        "    print(','.join(f.encode('latin-1').hex() for f in row))\n";
    const std::vector<std::string> lines = generatedLines();
    tlm::test::ChildOptions options;
    std::string expected;
    for (const auto& line : lines) {
        options.input += line + "\n";
        const auto fields = tlm::audio::splitAliasFields(line);
        for (size_t f = 0; f < fields.size(); ++f) expected += (f > 0 ? "," : "") + tlm::test::hexBytes(fields[f]);
        expected += "\n";
    }
    // Needs /usr/bin/python3; a nonzero exit fails the test and shows its stderr.
    const auto result = tlm::test::runChild({"/usr/bin/python3", "-c", script}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

}  // namespace sound_aliases_test
