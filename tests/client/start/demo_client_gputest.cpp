// The demo game on the real talmora program, headless: the README's picture of the demo map
// matches the committed one by structure, game mode plays the intro, both without one
// warning, tools/demo-server joins a client to the demo server, game mode's menus lead
// to the server browser and to a started server, the in-game menu shows its focus and the
// server setup the map's picture.

#include "assets/zki.hpp"
#include "support/child_process.hpp"
#include "support/demo_game_client.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace demo_client_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::runChild;
using tlm::test::TempDir;

std::string buildDir() { return std::string(TLM_TEST_BIN_DIR) + "/../.."; }

// A fresh user without a display: own data and state folders, SDL's headless drivers.
ChildOptions headless(const std::filesystem::path& root) {
    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["TLM_NAV_CACHE"] = tlm::test::sharedDemoGame().navCache.string();
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY", "TLM_SKIP_INTRO",
                        "TLM_PROF",  "TLM_MENU_KEYS",   "TLM_EXIT_AFTER"};
    options.timeout = std::chrono::seconds(120);
    return options;
}

// The user's stored settings name the shared demo game: talmora without a folder starts
// in game mode on it.
void storeDemoFolder(const std::filesystem::path& root) {
    const std::filesystem::path pref = root / "data" / "Talmora" / "Talmora";
    std::filesystem::create_directories(pref);
    tlm::test::writeFile(pref / "settings.cfg", "mainPath=" + tlm::test::sharedDemoGame().game.string() + "\n");
}

// The lines of the output that hold a warning word.
std::string warningLines(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("warning") != std::string::npos || line.find("WARNING") != std::string::npos ||
            line.find("Couldn't") != std::string::npos)
            out += line + "\n";
    return out;
}

// The mean colour of each cell of a 4 x 3 grid of the picture, as png_check's --rect checks
// with a tolerance of 40.
std::vector<std::string> gridChecks(const std::string& picture) {
    const char* const script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "w, h = im.width // 4, im.height // 3\n"
        "for j in range(3):\n"
        "    for i in range(4):\n"
        "        r = im.crop((i * w, j * h, i * w + w, j * h + h))\n"
        "        m = [round(sum(b.getdata()) / (w * h)) for b in r.split()]\n"
        "        print('--rect')\n"
        "        print('%d,%d,%d,%d:%d,%d,%d:40' % (i * w, j * h, w, h, m[0], m[1], m[2]))\n";
    const ChildResult run = runChild({"/usr/bin/python3", "-c", script, picture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> checks;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) checks.push_back(line);
    return checks;
}

// The largest difference of one colour channel between two neighbouring pixels of the
// rectangle "x,y,w,h" of the picture.
int largestStep(const std::string& picture, const std::string& rect) {
    const char* const script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "x0, y0, w, h = map(int, sys.argv[2].split(','))\n"
        "p = im.load()\n"
        "worst = 0\n"
        "for y in range(y0, y0 + h):\n"
        "    for x in range(x0, x0 + w):\n"
        "        for nx, ny in ((x + 1, y), (x, y + 1)):\n"
        "            if nx < x0 + w and ny < y0 + h:\n"
        "                worst = max(worst, max(abs(a - b) for a, b in zip(p[x, y], p[nx, ny])))\n"
        "print(worst)\n";
    const ChildResult run = runChild({"/usr/bin/python3", "-c", script, picture, rect});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::atoi(run.out.c_str());
}

TEST(DemoClientGpu, TheReadmeShotOfTheDemoMapMatchesTheCommittedPicture) {
    TempDir root;
    const std::string picture = (root / "demo-map.png").string();
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "3";
    const ChildResult run = runChild({buildDir() + "/talmora", tlm::test::privateDemoGame(root.path()).string(), "mp/mp_demo",
                                      "--shot", picture, "--size", "640x480", "--sim-seconds", "2"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("script errors: 0, live threads: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("effect particles: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wrote " + picture + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(warningLines(run.out + run.err), "") << run.out << run.err;

    std::vector<std::string> checks = gridChecks(std::string(TLM_SOURCE_DIR) + "/docs/images/demo-map.png");
    ASSERT_EQ(checks.size(), 24u);
    // The size, a sky band above the floor, and the gun's barrel at the right unlike the floor
    // left of it.
    for (const char* check : {"--size", "640x480", "--differ", "0,0,640,40:0,440,320,40:30", "--differ",
                              "520,380,60,40:120,380,120,100:20"})
        checks.push_back(check);
    const ChildResult checked = tlm::test::runPngCheck(picture, checks);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // The sky's faces meet without a seam: over the sky band (the score's corner left out) no
    // pixel differs from its neighbour by more than a gentle gradient does.
    EXPECT_LE(largestStep(picture, "40,0,600,30"), 12);
}

// A full-screen menu in a wide one-shot view: its backdrop spans the whole width, so neither
// the view nor the compass shows beside it, left or right.
TEST(DemoClientGpu, AFullScreenMenuCoversAWideShotsView) {
    TempDir root;
    const std::string picture = (root / "menu.png").string();
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_SHOT_MENU"] = "main";
    const ChildResult run = runChild({buildDir() + "/talmora", tlm::test::privateDemoGame(root.path()).string(), "mp/mp_demo",
                                      "--shot", picture, "--size", "960x540"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const ChildResult checked = tlm::test::runPngCheck(
        picture, {"--size", "960x540", "--rect", "10,420,100,100:45,52,45:15", "--rect", "850,100,100,100:45,52,45:15"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

// The lines of `text` that start with `prefix`.
int linesStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// The window's frames of a local match play the player's shots: the pass hands the world's
// effect events to the effect system and the draw list takes its sprites.
TEST(DemoClientGpu, ALocalMatchPlaysTheShotsEffectsInTheWindowsFrames) {
    TempDir root;
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "0";
    // Fires once the HUD draws the weapon, for a second and a half of the level's time.
    options.setEnv["TLM_HUD_DRAWN"] = "1";
    options.setEnv["TLM_MENU_KEYS"] = "until:drawn:ammo counter,cmd:+attack,until:time:+1500,quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    options.setEnv["TLM_EXIT_AFTER"] = "90";  // only guards the run: "quit" ends it
    options.setEnv["TLM_MARK_DEBUG"] = "1";
    options.setEnv["TLM_FX_DEBUG"] = "1";
    options.setEnv["LP_NUM_THREADS"] = "0";
    const ChildResult run = runChild({buildDir() + "/talmora", tlm::test::privateDemoGame(root.path()).string(), "mp/mp_demo",
                                      "--size", "320x240"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("menu key cmd:+attack\n"), std::string::npos) << run.out;
    EXPECT_GT(linesStartingWith(run.err, "fx event "), 0) << run.err;
    EXPECT_GT(linesStartingWith(run.err, "fx sprite "), 0) << run.err;
}

TEST(DemoClientGpu, GameModeOnAStoredFolderPlaysTheIntroWithoutAWarning) {
    TempDir root;
    storeDemoFolder(root.path());
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_PROF"] = "1";  // the loop ends after its second report
    const ChildResult run = runChild({buildDir() + "/talmora"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // All four intro videos play; none is missing.
    for (const char* line : {"cinematic legal (unskippable)\n", "cinematic wenk\n", "cinematic zk_logo\n",
                             "cinematic qyv_intro\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    EXPECT_EQ(run.err.find("cinematic: no "), std::string::npos) << run.err;
    EXPECT_EQ(warningLines(run.out + run.err), "") << run.out << run.err;
}

// The programs tools/demo-server runs: those of the folder TLM_DEMO_BUILD names, else this
// build's own.
std::filesystem::path demoPrograms() {
    const char* named = std::getenv("TLM_DEMO_BUILD");
    return named && *named ? std::filesystem::path(named) : std::filesystem::path(buildDir());
}

// Where a line of `out` first starts with `line` at or after `from`; npos when nowhere.
size_t lineAt(const std::string& out, const std::string& line, size_t from = 0) {
    for (size_t at = out.find(line, from); at != std::string::npos; at = out.find(line, at + 1))
        if (at == 0 || out[at - 1] == '\n') return at;
    return std::string::npos;
}

TEST(DemoClientGpu, TheDemoToolJoinsAClientToTheServerAndChecksBothPictures) {
    const std::filesystem::path programs = demoPrograms();
    SCOPED_TRACE(programs.string());
    // The tool's build folder: the programs and the shared demo game, and room for the pictures.
    TempDir root;
    const std::filesystem::path build = root / "build";
    std::filesystem::create_directories(build);
    std::filesystem::create_symlink(std::filesystem::absolute(programs / "talmora"), build / "talmora");
    std::filesystem::create_symlink(std::filesystem::absolute(programs / "tlmserver"), build / "tlmserver");
    std::filesystem::create_directory_symlink(tlm::test::sharedDemoGame().game, build / "demo-game");
    // The client's seconds are the match's time after it joined; the server's second is only
    // its least: it runs on until the client has ended, however long a loaded machine takes.
    ChildOptions options = headless(root.path());
    options.timeout = std::chrono::seconds(180);
    const ChildResult run = runChild({"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tools/demo-server",
                                      build.string(), "--seconds", "1", "--client-seconds", "4"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    // The README's lines ("..." where numbers vary): the picture, then the server's and the
    // client's lines, each in their order.
    const std::string b = build.string();
    const std::vector<std::vector<std::string>> chains = {
        {"script errors: 0, live threads: ", "effect particles: ", "wrote " + b + "/demo-map.png\n",
         "probe: getinfo: hostname Talmora demo, mapname mp_demo, gametype dm, clients 3, sv_maxclients 8\n",
         "probe: getstatus: 3 players: bot0, bot1, bot2\n", "[script] dm: demo connected",
         "[script] dm: demo spawned", "probe: getstatus: 4 players: bot0, bot1, bot2, demo\n",
         "demo: tlmserver stopped after "},
        {"wrote " + b + "/demo-map.png\n", "client: connecting to 127.0.0.1:",
         "client: connected as client 3, map mp_demo\n", "client: wrote " + b + "/demo-client.png\n",
         "demo: talmora stopped after 4 s, exit code 0\n"},
    };
    for (const std::vector<std::string>& chain : chains) {
        size_t at = 0;
        for (const std::string& line : chain) {
            const size_t found = lineAt(run.out, line, at);
            ASSERT_NE(found, std::string::npos) << "no line \"" << line << "\" in its order in\n" << run.out;
            at = found;
        }
    }
    EXPECT_EQ(run.out.find("disconnected:"), std::string::npos) << run.out;
    // The server outlives the client: the client's end is told before the server's.
    const std::string stopped = "demo: tlmserver stopped after ";
    const size_t at = lineAt(run.out, stopped);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_LT(lineAt(run.out, "demo: talmora stopped after 4 s, exit code 0\n"), at) << run.out;
    const std::string rest = run.out.substr(at + stopped.size(), run.out.find('\n', at) - at - stopped.size());
    EXPECT_NE(rest.find(" s, exit code 0"), std::string::npos) << rest;

    // The client's picture, in its window's size, shows the HUD: the compass's light outer ring
    // in the lower left corner, unlike the view beside it.
    const ChildResult checked = tlm::test::runPngCheck(
        b + "/demo-client.png",
        {"--size", "1600x900", "--rect", "20,760,16,40:196,196,188:40", "--differ", "20,760,16,40:200,760,16,40:40"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

// A stored game folder and game mode's first menus: Multiplayer switches to the multiplayer
// menus, Join Server opens the server browser, its Back returns to main, and Start New
// Server opens the server setup, where two clicks give the match two bots and Start loads
// the demo map.
TEST(DemoClientGpu, GameModeGoesThroughMultiplayerToTheBrowserAndAStartedServer) {
    TempDir root;
    storeDemoFolder(root.path());
    const std::string picture = (root / "join.png").string();
    const std::string setup = (root / "setup.png").string();
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    options.setEnv["TLM_MENU_KEYS"] = "until:menu:main,enter,wait,enter,until:menu:join,shot:" + picture +
                                      ",click:125/434,down,enter,until:menu:tlm_createserver_ext,click:200/127,"
                                      "click:200/127,shot:" + setup + ",click:500/396,until:menu:team_select,quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    options.setEnv["TLM_EXIT_AFTER"] = "100";  // only guards the run: "quit" ends it
    const ChildResult run = runChild({buildDir() + "/talmora"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(warningLines(run.out + run.err), "") << run.out << run.err;
    EXPECT_EQ(run.out.find("map not found"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("map not found"), std::string::npos) << run.err;

    // The single-player main's Multiplayer; the multiplayer main that the next pass loads,
    // focused on Join Server; the browser over it, which refreshes the list on opening; its
    // Back; Start New Server, which opens the setup with its page of bots and weapons over
    // main; two clicks on the bots' row; Start, whose map command comes two passes later; the
    // match's script opens its team menu for the joined player.
    const std::vector<std::string> blocks = {
        "menu key enter\n  focus multiplayer, menus 1\n",
        "menu key wait\n  focus join, menus 1\n",
        "menu key enter\nlan browser: refresh\n  focus source, menus 2\n",
        "menu key click:125/434\n  focus join, menus 1\n",
        "menu key down\n  focus start, menus 1\n",
        "menu key enter\n  focus tlm_bots, menus 4\n",
        "menu key click:500/396\nstart server: dm, mp_demo  bots 2 skill 1\n",
        "changing level to mp/mp_demo\n",
        "loaded mp/mp_demo: ",
        "menu key quit\n  focus allies, menus 1\n  cl_paused=0 clock=",
    };
    size_t at = 0;
    for (const std::string& block : blocks) {
        const size_t found = lineAt(run.out, block, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << block << "\" in its order in\n" << run.out;
        at = found + block.size();
    }
    EXPECT_NE(run.out.compare(at, 2, "-1"), 0) << "the level runs at quit";

    // The browser's source and gametype read "Local" and "All" after their labels: brighter
    // than the empty row beside them.
    const ChildResult checked = tlm::test::runPngCheck(
        picture, {"--size", "1024x768", "--differ", "140,144,60,28:760,144,112,28:15", "--differ",
                  "532,144,36,28:760,144,112,28:15"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // The setup (at 1.6 pixels a unit): the gametype's name after its label, brighter than the
    // empty row below the map list; the map list's first row highlighted; the bots' count.
    const ChildResult page = tlm::test::runPngCheck(
        setup, {"--size", "1024x768", "--differ", "720,164,100,24:720,320,100,24:15", "--differ",
                "620,232,100,24:620,280,100,24:30", "--differ", "368,192,24,20:440,192,24,20:10"});
    EXPECT_EQ(page.exitCode, 0) << page.err;
}

// The in-game menu of a local match shows which item has the focus: after Down the focused
// text moves from Resume Game to Change Weapon, and nothing else of the picture changes.
TEST(DemoClientGpu, TheInGameMenuShowsTheFocusMoving) {
    TempDir root;
    const std::string resume = (root / "resume.png").string();
    const std::string weapon = (root / "weapon.png").string();
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "0";
    options.setEnv["TLM_MENU_KEYS"] =
        "until:time:500,togglemenu,until:menu:ingame,shot:" + resume + ",down,shot:" + weapon + ",quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    options.setEnv["TLM_EXIT_AFTER"] = "100";  // only guards the run: "quit" ends it
    const ChildResult run = runChild({buildDir() + "/talmora", tlm::test::privateDemoGame(root.path()).string(), "mp/mp_demo",
                                      "--size", "640x480"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    size_t at = 0;
    for (const std::string& line : {"menu key shot:" + resume + "\n  focus resume, menus 1\n", "wrote " + resume + "\n",
                                    std::string("menu key down\n  focus weapon, menus 1\n"), "wrote " + weapon + "\n"}) {
        const size_t found = run.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" in its order in\n" << run.out;
        at = found;
    }
    // The panel at (160, 120): the two texts at x 208, baselines y 170 and 210, change; the
    // rest of the buttons, the panel and the view around it stay.
    const ChildResult checked = tlm::test::runPngCheck(
        weapon, {"--size", "640x480", "--against", resume, "--changed", "205,154,120,18:10", "--changed",
                 "205,194,120,18:10", "--same", "0,0,640,150:3", "--same", "0,150,200,210:3", "--same",
                 "330,150,310,80:3", "--same", "200,230,440,130:3", "--alike", resume + ":160,120,320,30:1",
                 "--alike", resume + ":200,230,240,70:1"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

// The mean colour of each cell of a 4 x 3 grid over the demo's picture of mp_demo, as
// png_check's --rect checks of the same cells of the box "x,y,w,h" it is drawn on.
std::vector<std::string> loadScreenChecks(int x, int y, int w, int h, int tolerance) {
    std::string zki;
    for (const tlm::test::ZipMember& member : tlm::test::demoClientPack())
        if (member.name == "images/loadscreen_mp_demo.zki") zki = member.data;
    EXPECT_FALSE(zki.empty());
    if (zki.empty()) return {};
    const tlm::assets::ZkiImage image = tlm::assets::parseZki(tlm::test::byteSpan(zki));
    const std::vector<uint8_t> rgba = tlm::assets::decodeToRgba(image, 0, 0);
    const int width = image.width, height = image.height;
    std::vector<std::string> checks;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            long sum[3] = {};
            for (int py = j * height / 3; py < (j + 1) * height / 3; ++py)
                for (int px = i * width / 4; px < (i + 1) * width / 4; ++px)
                    for (int k = 0; k < 3; ++k) sum[k] += rgba[(size_t(py) * size_t(width) + size_t(px)) * 4 + size_t(k)];
            const long n = long(width / 4) * long(height / 3);
            checks.push_back("--rect");
            checks.push_back(std::to_string(x + i * w / 4) + "," + std::to_string(y + j * h / 3) + "," +
                             std::to_string(w / 4) + "," + std::to_string(h / 3) + ":" + std::to_string(sum[0] / n) +
                             "," + std::to_string(sum[1] / n) + "," + std::to_string(sum[2] / n) + ":" +
                             std::to_string(tolerance));
        }
    return checks;
}

// Start New Server at 640x480: the preview box beside the map list shows the picture the
// demo writes for its map, a sky above the yard's floor.
TEST(DemoClientGpu, TheServerSetupShowsThePictureOfTheMap) {
    TempDir root;
    storeDemoFolder(root.path());
    const std::string setup = (root / "setup.png").string();
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    options.setEnv["TLM_MENU_KEYS"] =
        "until:menu:main,enter,wait,down,enter,until:menu:createserver,wait,shot:" + setup + ",quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    options.setEnv["TLM_EXIT_AFTER"] = "100";  // only guards the run: "quit" ends it
    const ChildResult run = runChild({buildDir() + "/talmora", "--size", "640x480"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("wrote " + setup + "\n"), std::string::npos) << run.out;

    // The preview's box is (420, 232) 140 x 105: each cell of it has the colour of the
    // picture's cell, and its sky is unlike its floor.
    std::vector<std::string> checks = loadScreenChecks(420, 232, 140, 105, 20);
    ASSERT_EQ(checks.size(), 24u);
    for (const char* check : {"--size", "640x480", "--differ", "425,237,130,20:425,310,130,20:40"})
        checks.push_back(check);
    const ChildResult checked = tlm::test::runPngCheck(setup, checks);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

}  // namespace demo_client_gputest
