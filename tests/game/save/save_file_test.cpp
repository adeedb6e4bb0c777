/*
 * Builds whole save files from a started world and checks that they parse back: a 1240-byte header
 * followed by the compressed body. The fixture's build turns the world into bytes with
 * buildSaveFile. The tests read those bytes back with parseSaveFile, saveHeaderInfo and
 * readSaveFile, and also with an external Python checker. ParseSaveFile.Cases instead edits a
 * known-good file from saveFileAround, one field at a time, to reach each error. Errors are
 * compared as whole strings against the constants below.
 */
#include "save_fixture.hpp"

#include "game/save/state_stream.hpp"
#include "game/world/world.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::peekU32;
using tlm::test::pokeU32;
using tlm::test::saveBody;
using tlm::test::saveFileAround;

namespace save_file_test {

// These are the exact texts that parseSaveFile and readSaveFile return. Each comparison uses
// string equality, so any change in wording must be matched here.
const char* const kBadRead = "G_LoadGame: bad read";
const char* const kWrongVersion = "G_LoadGame: wrong version";
const char* const kTooLarge = "G_LoadGame: savegame is larger than the maximum allowed save file";
const char* const kDecompress = "SaveMemory_DecompressLoad: decompress failed.";
const char* const kNotASave = "not an talmora save";

class SaveFileTest : public tlm::test::SaveFixture {
protected:
    // Uses fixed request fields that later tests check. The id 4 is stored as a u32 at offset 12,
    // and notAutosave 0 is stored as the single byte at 1192.
    std::vector<uint8_t> build(const std::string& description = "At the gate") {
        SaveRequest request;
        request.name = "autosave/m";
        request.description = description;
        request.extraText = "$default";
        request.id = 4;
        request.notAutosave = 0;
        return buildSaveFile(*world, request);
    }
    // If the header can't be read, EXPECT_TRUE marks the failure, but the default-constructed info
    // is still returned so the caller can keep comparing fields.
    tlm::ui::SaveInfo infoOf(const std::vector<uint8_t>& file) {
        tlm::ui::SaveInfo info;
        EXPECT_TRUE(tlm::ui::saveHeaderInfo(file, info));
        return info;
    }
    // Reads the zero-ended text of one fixed-size header field, for example the campaign field of
    // 256 bytes at offset 544.
    std::string text(const std::vector<uint8_t>& file, size_t offset, size_t size) {
        return tlm::ui::saveHeaderText(file, offset, size);
    }
};

// An independent Python reader must accept the file. The map's bytes are written beside it because
// the script takes both paths. On failure, the script's output and error text are printed.
TEST_F(SaveFileTest, PythonReadsTheFileAsLaidOut) {
    started();
    const std::vector<uint8_t> file = build();
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "m.svg", std::string(file.begin(), file.end()));
    tlm::test::writeFile(dir / "m.d3dbsp", world->mapBytes);
    const auto result = tlm::test::runChild({"/usr/bin/python3",
                                             std::string(TLM_SOURCE_DIR) + "/tests/game/save/check_save.py",
                                             (dir / "m.svg").string(), (dir / "m.d3dbsp").string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "ok\n");
}

TEST_F(SaveFileTest, TheFileParsesBackToItsHeaderAndBody) {
    started();
    // Skill comes from the g_gameskill cvar, so "2" must come back as info.skill 2.
    world->cvars["g_gameskill"] = "2";
    const std::vector<uint8_t> file = build();
    EXPECT_EQ(peekU32(file, 12), 4u);
    EXPECT_EQ(file[1192], 0);
    // This test never sets ui_campaign, yet the 256-byte campaign field at 544 still reads
    // "american".
    EXPECT_EQ(text(file, 544, 256), "american");
    LoadedSave loaded;
    ASSERT_EQ(parseSaveFile(file, loaded), "");
    EXPECT_EQ(loaded.name, "autosave/m");
    EXPECT_EQ(loaded.info.mapName, "m");
    EXPECT_EQ(loaded.info.description, "At the gate");
    EXPECT_EQ(loaded.info.extraText, "$default");
    EXPECT_EQ(loaded.info.skill, 2);
    // The length stored at 1232 is the size of the decompressed body, not the size of the
    // compressed bytes that follow the header.
    EXPECT_EQ(loaded.body.size(), peekU32(file, 1232));
    // The body is the magic, the version and the world's state stream.
    tlm::script::StateWriter stream;
    saveState(*world, stream);
    // The 12 bytes are the 8-byte magic plus the 4-byte version. Asserting this first keeps the
    // slices below inside the vector.
    ASSERT_GE(loaded.body.size(), 12u);
    EXPECT_EQ(std::string(loaded.body.begin(), loaded.body.begin() + 8), "TALMSAVE");
    EXPECT_EQ(peekU32(loaded.body, 8), 17u);
    EXPECT_EQ(std::vector<uint8_t>(loaded.body.begin() + 12, loaded.body.end()), stream.bytes);
}

TEST_F(SaveFileTest, HealthPercentComesFromThePlayersFields) {
    // Rules shown by the cases: 0 of 100 gives 1, so there is a floor of 1, and 150 of 100 is
    // capped at 100. 1 of 200 is half a percent, which is raised to 1. Floats 50.9 of 100.5 give
    // 50. A string "50" or an undefined health gives 1, not a parsed number.
    const struct {
        Value health, maxHealth;
        int32_t percent;
    } cases[] = {
        {Value(0), Value(100), 1},          {Value(150), Value(100), 100}, {Value(1), Value(200), 1},
        {Value(50), Value(100), 50},        {Value(50.9f), Value(100.5f), 50},
        {Value("50"), Value(100), 1},       {Value(), Value(100), 1},
    };
    started();
    for (const auto& c : cases) {
        world->player->object->set("health", c.health);
        world->player->object->set("maxhealth", c.maxHealth);
        EXPECT_EQ(infoOf(build()).healthPercent, c.percent) << c.health.toString() << " of " << c.maxHealth.toString();
    }
    // Without a player there are no fields to read, and the header still gets 1.
    world->player = nullptr;
    EXPECT_EQ(infoOf(build()).healthPercent, 1) << "no player";
}

TEST_F(SaveFileTest, CampaignAndSkillSettings) {
    started();
    // An empty ui_campaign writes an empty field, and a missing g_gameskill gives skill 0.
    world->cvars["ui_campaign"] = "";
    world->cvars.erase("g_gameskill");
    std::vector<uint8_t> file = build();
    EXPECT_EQ(text(file, 544, 256), "");
    EXPECT_EQ(infoOf(file).skill, 0);
    world->cvars["ui_campaign"] = "russian";
    // Only the leading digits count, so "3x" gives skill 3.
    world->cvars["g_gameskill"] = "3x";
    file = build();
    EXPECT_EQ(text(file, 544, 256), "russian");
    EXPECT_EQ(infoOf(file).skill, 3);
}

TEST_F(SaveFileTest, LongDescriptionKeeps255BytesAndEmptyListsTheMap) {
    started();
    // A 300-byte description keeps 255 bytes, so the 256-byte field still ends in zero. An empty
    // description is listed as the map name "m".
    EXPECT_EQ(infoOf(build(std::string(300, 'd'))).description, std::string(255, 'd'));
    EXPECT_EQ(infoOf(build("")).description, "m");
}

TEST_F(SaveFileTest, BuildingClearsTheRecentlyLoadedMark) {
    started();
    // Building a save must clear this mark, which scripts read through issaverecentlyloaded.
    world->saves.saveRecentlyLoaded = true;
    build();
    EXPECT_FALSE(world->saves.saveRecentlyLoaded);
}

TEST(ParseSaveFile, Cases) {
    // A known-good file whose body has version 17 and stream text "stream". Each case below copies
    // it and changes one thing.
    const std::vector<uint8_t> good = saveFileAround(saveBody(17, "stream"));
    const auto withU32 = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> file = good;
        pokeU32(file, offset, value);
        return file;
    };
    // Keeps only the 1240 header bytes, with a chosen compressed length at 1236 and a chosen body
    // length at 1232. The size checks therefore run with no compressed data following.
    const auto headerOnly = [&](uint32_t compressed, uint32_t body) {
        std::vector<uint8_t> file(good.begin(), good.begin() + 1240);
        pokeU32(file, 1236, compressed);
        pokeU32(file, 1232, body);
        return file;
    };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), 100, 0xEE);
    std::vector<uint8_t> corrupt = good;
    // Flips byte 1245, which lies five bytes into the compressed data. The header still passes,
    // and decompression fails.
    corrupt[1245] ^= 0xFF;
    // Announces 2621441 compressed bytes and really holds them. That is one above 2621440, the
    // largest size accepted in "compressed at the cap, absent". The refusal therefore comes from
    // the size itself, not from missing bytes.
    std::vector<uint8_t> tooMuchPresent = good;
    tooMuchPresent.resize(1240 + 2621441, 0);
    pokeU32(tooMuchPresent, 1236, 2621441);

    // Order of the checks, traced through the cases. Fewer than 1240 bytes is a bad read, and only
    // header version 153 passes. A compressed length above 2621440 or a body length above 67108864
    // is refused before anything is read. Missing compressed bytes are a bad read. A body length
    // that differs from what the data expands to, in either direction, fails decompression. Then
    // the body needs 12 bytes and the magic, and only body versions 1, 3 and 17 load. Trailing
    // bytes are ignored.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        std::string error;
    } cases[] = {
        {"1239 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 1239), kBadRead},
        {"empty", {}, kBadRead},
        {"version 152", withU32(0, 152), kWrongVersion},
        {"version 116", withU32(0, 116), kWrongVersion},
        {"version 154", withU32(0, 154), kWrongVersion},
        {"10 compressed bytes announced, none present", headerOnly(10, 12), kBadRead},
        {"compressed above the cap", headerOnly(2621441, 12), kTooLarge},
        {"compressed above the cap and present", tooMuchPresent, kTooLarge},
        {"compressed at the cap, absent", headerOnly(2621440, 12), kBadRead},
        {"body above the cap", headerOnly(10, 67108865), kTooLarge},
        {"body beyond what the bytes expand to", withU32(1232, 67108864), kDecompress},
        {"body length larger than the stream", withU32(1232, peekU32(good, 1232) + 1), kDecompress},
        {"body length smaller than the stream", withU32(1232, peekU32(good, 1232) - 1), kDecompress},
        {"corrupt stream", corrupt, kDecompress},
        {"bad magic", saveFileAround(saveBody(17, "", "TALMSAV!")), kNotASave},
        {"body of 11 bytes", saveFileAround(std::vector<uint8_t>(11, 'T')), kNotASave},
        {"empty body", saveFileAround({}), kNotASave},
        {"body version 0", saveFileAround(saveBody(0)), "talmora save format 0, expected 17"},
        {"body version 1", saveFileAround(saveBody(1)), ""},
        {"body version 2", saveFileAround(saveBody(2)), "talmora save format 2, expected 17"},
        {"body version 3", saveFileAround(saveBody(3)), ""},
        {"body version 17", good, ""},
        {"body version 18", saveFileAround(saveBody(18)), "talmora save format 18, expected 17"},
        {"body version 4294967295", saveFileAround(saveBody(0xFFFFFFFF)),
         "talmora save format 4294967295, expected 17"},
        {"bytes after the body", trailing, ""},
    };
    for (const auto& c : cases) {
        LoadedSave loaded;
        EXPECT_EQ(parseSaveFile(c.file, loaded), c.error) << c.what;
        // Every accepted file from saveFileAround carries the name "hand".
        if (c.error.empty()) EXPECT_EQ(loaded.name, "hand") << c.what;
    }
}

TEST(ParseSaveFile, ARefusedSizeKeepsTheHeadersFacts) {
    std::vector<uint8_t> file = saveFileAround(saveBody(17));
    // A body length one above 67108864 is refused only after the header is read. So the name and
    // map name are already filled, while the body stays empty.
    pokeU32(file, 1232, 67108865);
    LoadedSave loaded;
    EXPECT_EQ(parseSaveFile(file, loaded), kTooLarge);
    EXPECT_EQ(loaded.name, "hand");
    EXPECT_EQ(loaded.info.mapName, "m");
    EXPECT_TRUE(loaded.body.empty());
}

TEST_F(SaveFileTest, EveryTruncationGivesOneOfTheTexts) {
    started();
    const std::vector<uint8_t> file = build();
    // Every prefix of a valid file, including the empty one, must give one of these two texts. It
    // must never succeed or return any other text.
    const std::set<std::string> texts = {kBadRead, kDecompress};
    for (size_t n = 0; n < file.size(); ++n) {
        LoadedSave loaded;
        // The span lets each prefix be parsed without copying the file.
        const std::string error = parseSaveFile(std::span<const uint8_t>(file.data(), n), loaded);
        ASSERT_TRUE(texts.count(error)) << n << ": " << error;
    }
    LoadedSave loaded;
    // The uncut file parses without error, so the failures above come only from the cuts.
    EXPECT_EQ(parseSaveFile(file, loaded), "");
}

TEST_F(SaveFileTest, ReadingFromDisk) {
    started();
    const std::vector<uint8_t> file = build();
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "a.svg", std::string(file.begin(), file.end()));
    // Anything after the announced body is neither needed nor read.
    tlm::test::writeFile(dir / "b.svg", std::string(file.begin(), file.end()) + std::string(1 << 20, 'x'));
    tlm::test::writeFile(dir / "empty.svg", "");
    tlm::test::writeFile(dir / "short.svg", std::string(file.begin(), file.begin() + 1300));
    std::filesystem::create_directory(dir / "folder.svg");
    // A missing file, an empty file and a directory all give the same not-found text, which
    // includes the display name passed in. A file cut at 1300 bytes has a header but lacks its
    // compressed bytes. /dev/zero gives header version 0.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {dir / "a.svg", ""},
        {dir / "b.svg", ""},
        {dir / "missing.svg", "Can't find savegame my save"},
        {dir / "empty.svg", "Can't find savegame my save"},
        {dir / "folder.svg", "Can't find savegame my save"},
        {dir / "short.svg", kBadRead},
        // An endless file of zeros: its header is read and refused, nothing more.
        {"/dev/zero", kWrongVersion},
    };
    for (const auto& c : cases) {
        LoadedSave loaded;
        EXPECT_EQ(readSaveFile(c.path, "my save", loaded), c.error) << c.path;
        // For files that load, the body must match what parsing the same bytes from memory gives,
        // so the extra bytes in b.svg change nothing.
        if (c.error.empty()) {
            LoadedSave direct;
            ASSERT_EQ(parseSaveFile(file, direct), "");
            EXPECT_EQ(loaded.body, direct.body) << c.path;
        }
    }
}

}  // namespace save_file_test
