// The single-player demo level through the talmora program, headless: the view from the
// player's start, a run that saves at the level's start, a run that loads the level's start
// save, and a damaged save that falls back to a fresh start of the level.

#include "game/combat/damage.hpp"
#include "game/save/save_file.hpp"
#include "game/save/state_digest.hpp"
#include "game/save/world_restore.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/world/world.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/demo_game_sp.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sp_demo_gputest {

using namespace tlm;
using test::ChildOptions;
using test::ChildResult;
using test::runChild;
using test::TempDir;

std::string talmoraProgram() { return std::string(TLM_TEST_BIN_DIR) + "/../../talmora"; }

// A run ends once it printed what the test waits for; its exit timer is only a guard.
constexpr const char* kLoadRunSeconds = "90";
constexpr std::chrono::seconds kLoadRunWait(80);

// Regions of the view from the start at 320 x 240 (x, y, w, h), and the guard's lit cloth.
const std::string kGuardTorso = "60,128,14,20";
const std::string kGuardLegs = "56,162,6,24";
const std::string kBrickBeside = "20,125,16,25";
const std::string kFloorBelow = "40,180,12,8";
const std::string kDoor = "140,100,30,40";
const std::string kGuardCloth = "128,165,68";
const std::string kGuardHead = "58,103,10,8";
const std::string kRifleBarrel = "248,196,20,10";

class SpDemoRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new TempDir;
        test::writeDemoGame(*home_ / "game");
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    ChildOptions user(const char* seconds) const {
        ChildOptions options;
        options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
        options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
        options.setEnv["TLM_SAVE_DIR"] = saveDir().string();
        options.setEnv["SDL_AUDIODRIVER"] = "dummy";
        options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
        options.setEnv["TLM_SKIP_INTRO"] = "1";
        options.setEnv["TLM_EXIT_AFTER"] = seconds;
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_OVERLAY", "TLM_MENU_KEYS", "TLM_PROF"};
        options.timeout = std::chrono::seconds(120);
        return options;
    }

    // The level started, its first menu key lets a loaded level go on without the pregame
    // click and the second loads `save`. The keys start 3 s after the first pass, and the
    // loop draws all the while: the software rasterizer draws on the loop's own thread
    // (LP_NUM_THREADS=0), so the wait costs one core rather than all of them.
    ChildOptions loading(const std::string& save) const {
        ChildOptions options = user(kLoadRunSeconds);
        options.setEnv["TLM_MENU_KEYS"] = "set:ui_autoContinue=1,exec:loadgame " + save;
        options.setEnv["TLM_MENU_KEY_MS"] = "1";
        options.setEnv["LP_NUM_THREADS"] = "0";
        return options;
    }

    // Plays until standard output holds `first`, then `then` after it, and ends the run with
    // a terminate signal, which the program takes as a quit.
    ChildResult playUntil(const ChildOptions& options, const std::string& first, const std::string& then) const {
        test::RunningChild child({talmoraProgram(), (*home_ / "game").string(), test::kSpDemoMap, "--size", "320x240",
                                  "--cvar", "developer_script=1"},
                                 options);
        const auto deadline = std::chrono::steady_clock::now() + kLoadRunWait;
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        };
        const size_t at = child.waitForLine(first, left());
        if (at != std::string::npos && child.waitForLine(then, left(), at) != std::string::npos)
            child.signal(SIGTERM);
        return child.finish(options.timeout);
    }

    // The README's way: the load opens the pregame menu and "esc" closes it. The level's own
    // pregame menu is closed first, so that the wait sees the one the load opens.
    ChildOptions loadingThroughThePregame(const std::string& save) const {
        ChildOptions options = loading(save);
        options.setEnv["TLM_MENU_KEYS"] = "until:menu:pregame,esc,exec:loadgame " + save + ",until:menu:pregame,esc";
        return options;
    }

    // Plays until standard output holds each of `lines` in order, then ends the run as
    // playUntil does.
    ChildResult playThrough(const ChildOptions& options, const std::vector<std::string>& lines) const {
        test::RunningChild child({talmoraProgram(), (*home_ / "game").string(), test::kSpDemoMap, "--size", "320x240",
                                  "--cvar", "developer_script=1"},
                                 options);
        const auto deadline = std::chrono::steady_clock::now() + kLoadRunWait;
        size_t at = 0;
        for (const std::string& line : lines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            at = child.waitForLine(line, left, at);
            if (at == std::string::npos) break;
        }
        if (at != std::string::npos) child.signal(SIGTERM);
        return child.finish(options.timeout);
    }

    // The save the level makes at its start, made in-process.
    static std::vector<uint8_t> levelStartSave() {
        auto world = freshWorld();
        world->runLevelMain();
        for (int frame = 0; frame < 5 && world->saves.finishedSaves.empty(); ++frame) world->frame(true);
        if (world->saves.finishedSaves.empty()) throw std::runtime_error("no save at the level's start");
        return std::move(world->saves.finishedSaves.front().bytes);
    }

    void writeSave(const std::filesystem::path& path, const std::vector<uint8_t>& file) const {
        test::writeFile(path, std::string(file.begin(), file.end()));
    }

    std::filesystem::path saveDir() const { return root / "saves"; }
    std::filesystem::path autosave() const { return saveDir() / "autosave" / "sp_demo.svg"; }

    static std::unique_ptr<game::World> freshWorld() {
        auto world = test::spDemoWorld();
        world->prepareStart();
        return world;
    }

    static std::unique_ptr<game::World> restored(const std::vector<uint8_t>& file) {
        game::LoadedSave save;
        const std::string error = game::parseSaveFile(file, save);
        if (!error.empty()) throw std::runtime_error(error);
        auto world = freshWorld();
        game::restoreSave(*world, save);
        return world;
    }

    static std::vector<uint8_t> bytesOf(const std::filesystem::path& path) {
        const std::string text = test::readFile(path);
        return {text.begin(), text.end()};
    }

    TempDir root;
    static TempDir* home_;
};

TempDir* SpDemoRun::home_ = nullptr;

TEST_F(SpDemoRun, TheViewFromTheStartShowsTheGuardsBody) {
    // The player faces north, to the door; the guard stands ahead on the left in olive, his
    // legs dark below, brick behind him and the door's crate wood in the middle. His head has
    // the skin's colour, short of the white that the glow would take; the rifle's barrel lies
    // in the player's hands at the lower right.
    const std::string out = (root.path() / "start.png").string();
    ChildOptions options = user(kLoadRunSeconds);
    options.setEnv["TLM_NO_HUD"] = "1";
    const ChildResult run = runChild({talmoraProgram(), (*home_ / "game").string(), test::kSpDemoMap, "--shot", out,
                                      "--size", "320x240"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const ChildResult check = test::runPngCheck(out, {"--size", "320x240", "--not-black",
                                                      "--rect", kGuardTorso + ":" + kGuardCloth + ":40",
                                                      "--differ", kGuardTorso + ":" + kBrickBeside + ":30",
                                                      "--differ", kGuardTorso + ":" + kGuardLegs + ":30",
                                                      "--differ", kGuardLegs + ":" + kFloorBelow + ":30",
                                                      "--differ", kGuardTorso + ":" + kDoor + ":30",
                                                      "--rect", kGuardHead + ":195,150,120:40",
                                                      "--rect", kRifleBarrel + ":105,105,113:15"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST_F(SpDemoRun, TheLevelSavesAtItsStart) {
    const ChildResult run = playUntil(user(kLoadRunSeconds), "[script] sp_demo: start, 2 objectives", "saved " + autosave().string());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[script] sp_demo: start, 2 objectives\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("saved " + autosave().string() + "\n"), std::string::npos) << run.out;
    ASSERT_TRUE(std::filesystem::exists(autosave()));

    // Python reads the header and the body as laid out.
    test::writeFile(root.path() / "sp_demo.d3dbsp", freshWorld()->mapBytes);
    const ChildResult check = runChild({"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/game/save/check_save.py",
                                        autosave().string(), (root.path() / "sp_demo.d3dbsp").string()});
    EXPECT_EQ(check.out, "ok\n") << check.err;

    // Restored, saved again and restored again, the world is the same.
    auto once = restored(bytesOf(autosave()));
    const std::string digest = once->stateDigest();
    game::SaveRequest request;
    request.name = "autosave/sp_demo";
    auto twice = restored(game::buildSaveFile(*once, request));
    EXPECT_EQ(twice->stateDigest(), digest);
}

TEST_F(SpDemoRun, TheLevelStartSaveLoadsBack) {
    writeSave(autosave(), levelStartSave());
    const ChildResult run = playUntil(loading("autosave/sp_demo"), "loading save ", "[script] sp_demo: restored at ");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("loading save autosave/sp_demo: sp_demo\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[script] sp_demo: restored at "), std::string::npos) << run.out;
}

TEST_F(SpDemoRun, ADamagedSaveRestartsTheLevel) {
    // The stream holds an entity numbered -1; the file around it has a matching header. It
    // has a name of its own: the level's start saves over autosave/sp_demo before the load.
    auto damaged = restored(levelStartSave());
    for (const auto& e : damaged->entities)
        if (e->classname == "script_brushmodel") e->number = -1;
    game::SaveRequest request;
    request.name = "damaged";
    writeSave(saveDir() / "damaged.svg", game::buildSaveFile(*damaged, request));

    const ChildResult run = playUntil(loading("damaged"), "loadgame failed: ", "[script] sp_demo: start, 2 objectives");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const size_t failed = run.out.find("loadgame failed: savegame: entity -1 number -1; restarting sp_demo\n");
    ASSERT_NE(failed, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[script] sp_demo: start, 2 objectives\n", failed), std::string::npos) << run.out;
}

// The level played in-process by its scripted player, saved by the test at four moments:
// before the yard (the level's own start save is loaded by TheLevelStartSaveLoadsBack), after
// the yard save point, at the road save point and with the player on the machine gun.
// The first two have the player standing in the next save point, so that the first frame
// after the load passes that point. Names of their own: the level's start saves over
// autosave/sp_demo before the load.
struct MidLevelSave {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string nextPoint;  // the label of the save point that the load passes, or empty
};

game::Entity* findNamed(game::World& world, const std::string& targetname) {
    for (const auto& e : world.entities)
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) return e.get();
    return nullptr;
}

bool madeSave(game::World& world, const std::string& name) {
    for (const game::SaveFile& save : world.saves.finishedSaves)
        if (save.name == name) return true;
    return false;
}

// Saved as the client saves: its world's settings hold the client's "cl_paused" of "0".
std::vector<uint8_t> saveNow(game::World& world, const std::string& name) {
    world.cvars["cl_paused"] = "0";
    game::SaveRequest request;
    request.name = name;
    return game::buildSaveFile(world, request);
}

std::vector<MidLevelSave> midLevelSaves() {
    const game::Vec3 yardPoint{test::kSpDemoSavePoint[0], test::kSpDemoSavePoint[1], 0.0f};
    const game::Vec3 roadPoint{-480.0f, 480.0f, 0.0f};
    auto world = test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    const auto play = [&world](const std::string& until, bool input) {
        for (int frame = 0; frame < 1200 && !madeSave(*world, until); ++frame) {
            if (input) test::spDemoInput(*world);
            world->frame(true);
        }
        if (!madeSave(*world, until)) throw std::runtime_error("no save " + until);
        world->saves.finishedSaves.clear();
    };
    // Each save is made two seconds before one of the level's reports, every ten seconds of
    // it, so that the load reaches the next report soon.
    const auto playTo = [](game::World& w, int64_t ms) {
        while (w.levelTime < ms) w.frame(true);
        if (!w.isAlive(*w.player)) throw std::runtime_error("the player died before " + std::to_string(ms));
    };
    std::vector<MidLevelSave> saves;
    {
        auto early = test::spDemoWorld();
        early->prepareStart();
        early->runLevelMain();
        playTo(*early, 8000);
        early->player->object->set("origin", yardPoint);
        saves.push_back({"sp_early", saveNow(*early, "sp_early"), "yard"});
    }
    play("autosave/sp_demo", false);
    play("autosave/sp_demo-yard", true);
    playTo(*world, 8000);
    if (madeSave(*world, "autosave/sp_demo-road")) throw std::runtime_error("the road's save before sp_yard");
    world->player->object->set("origin", roadPoint);
    saves.push_back({"sp_yard", saveNow(*world, "sp_yard"), "road"});
    play("autosave/sp_demo-road", false);
    saves.push_back({"sp_road", saveNow(*world, "sp_road"), ""});

    // The gunner falls, when he still lives; the player takes his gun and is saved on it.
    if (game::Entity* gunner = findNamed(*world, "gunner"); gunner && world->isAlive(*gunner))
        game::damage(*world, *gunner, world->player, 100000, {0, 1, 0}, {0, 0, 40}, "MOD_RIFLE_BULLET", "none", 0,
                     nullptr);
    for (int frame = 0; frame < 40; ++frame) world->frame(true);
    game::Entity* gun = findNamed(*world, "yard_mg");
    if (!gun) throw std::runtime_error("no machine gun");
    world->player->object->set("origin", game::Vec3{160.0f, 560.0f, 0.0f});
    world->localInput.onGround = true;
    game::playerUseTurret(*world, *gun);
    playTo(*world, 18000);
    if (!world->turrets.player.onTurret()) throw std::runtime_error("the player is not on the gun");
    saves.push_back({"sp_turret", saveNow(*world, "sp_turret"), ""});
    return saves;
}

// One save per test, so that the program runs spread over the shards; each process plays
// the level for the saves once.
class SpDemoSaveRun : public SpDemoRun, public ::testing::WithParamInterface<std::string> {
protected:
    static const MidLevelSave& named(const std::string& name) {
        static const std::vector<MidLevelSave> saves = midLevelSaves();
        for (const MidLevelSave& save : saves)
            if (save.name == name) return save;
        throw std::runtime_error("no save " + name);
    }
};

TEST_P(SpDemoSaveRun, LoadsAndPlaysOn) {
    const MidLevelSave& save = named(GetParam());
    writeSave(saveDir() / (save.name + ".svg"), save.bytes);
    // Loaded, the level passes the next save point and saves there, and the level time
    // passes on: the report comes every 10 s of it, with the soldiers alive.
    const std::string loaded = "loading save " + save.name + ": sp_demo\n";
    std::vector<std::string> lines = {loaded};
    if (!save.nextPoint.empty())
        lines.push_back("saved " + (saveDir() / "autosave" / ("sp_demo-" + save.nextPoint + ".svg")).string() + "\n");
    lines.push_back(" axis alive\n");
    const ChildResult run = playThrough(loadingThroughThePregame(save.name), lines);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const size_t from = run.out.find(loaded);
    ASSERT_NE(from, std::string::npos) << run.out;
    // The threads of the save run: the one that watches for a load, the save point's.
    std::vector<std::string> after = {"[script] sp_demo: restored at "};
    if (!save.nextPoint.empty()) after.push_back("[script] sp_demo: save point " + save.nextPoint + "\n");
    for (const std::string& line : lines) after.push_back(line);
    for (const std::string& line : after) EXPECT_NE(run.out.find(line, from), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("loadgame failed"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(EverySaveOfTheLevel, SpDemoSaveRun,
                         ::testing::Values("sp_early", "sp_yard", "sp_road", "sp_turret"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace sp_demo_gputest
