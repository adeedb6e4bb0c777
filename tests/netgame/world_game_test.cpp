/*
 * Exercises WorldGame, the layer between numbered server slots and a multiplayer World. It covers
 * connecting and dropping clients, handling client text commands and building the configstring
 * table. It also covers forwarding queued world output (prints, chat, sounds, weapon changes,
 * events) to clients as short server commands. The fixture loads a room with two script models and
 * a brush model, starts a match of four world clients, and binds a WorldGame with server id 5 and
 * 8 slots. Every server command goes through serverCommandHook into sent, where slot −1 marks a
 * command for every client; takeSent and takeCalls empty their sources so each check sees only new
 * output.
 */
#include "netgame/world_game.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "script/value.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using tlm::netgame::Configstrings;
using tlm::netgame::WorldGame;

namespace world_game_test {

using Commands = std::vector<std::pair<int32_t, std::string>>;

// A multiplayer match over a room whose map entities name a weapon and models, and a server
// game bound to it with server id 5 and 8 slots.
class WorldGameTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        using tlm::test::weaponFile;
        // dropHintString is empty, so only the use hint lands in the hint range of the table.
        folder.add("weapons/mp/rifle_mp", weaponFile({{"loopFireSound", "rifle_loop"},
                                                      {"stopFireSound", "rifle_stop"},
                                                      {"useHintString", "PLATFORM_PICKUP_RIFLE"},
                                                      {"dropHintString", ""}}));
        folder.add("weapons/mp/frag_mp", weaponFile({{"offhandClass", "frag"}}));
        tlm::test::MapBuilder map;
        map.room({-256, -256, 0}, {256, 256, 128}, 16);
        map.beginModel();
        map.box({100, 100, 0}, {120, 120, 20});
        map.endModel();
        load(map,
             {{{"classname", "worldspawn"}, {"message", "Test Room"}, {"ambienttrack", "amb_rain"}},
              {{"classname", "info_player_start"}, {"origin", "0 0 16"}},
              {{"classname", "script_model"}, {"origin", "32 0 16"}, {"model", "xmodel/crate"},
               {"weaponinfo", "rifle_mp"}},
              {{"classname", "script_model"}, {"origin", "64 0 16"}, {"model", "xmodel/barrel"}},
              {{"classname", "script_brushmodel"}, {"model", "*1"}}},  // no model name to register
             true);
        tlm::test::addMpScripts(folder);
        // Four world clients against eight server slots: a connect beyond the world's four is
        // refused even with slots free.
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        // Server id 5 is the one menu responses must name.
        game = std::make_unique<WorldGame>(world.get(), "m", "tiny", 5, 8);
        game->serverCommandHook = [this](int32_t slot, const std::string& text) { sent.emplace_back(slot, text); };
    }

    tlm::game::MpState& mp() { return *world->mpState; }

    // level.calls as texts, taken out of the level.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        const tlm::script::Value calls = world->vm.level->get("calls");
        // Without a calls array nothing has been recorded yet.
        if (!calls.is<tlm::script::ArrayPtr>()) return out;
        for (const auto& [key, value] : calls.get<tlm::script::ArrayPtr>()->entries) out.push_back(value.toString());
        // Replacing the array makes the next takeCalls return only later calls.
        world->vm.level->set("calls", std::make_shared<tlm::script::Array>());
        return out;
    }

    Commands takeSent() {
        Commands out;
        out.swap(sent);
        return out;
    }

    // Connects and begins the slot; the client index it got.
    int32_t join(int32_t slot, const std::string& name) {
        EXPECT_TRUE(game->clientConnect(slot, "\\name\\" + name));
        game->clientBegin(slot);
        // The world's client index, which need not equal the slot.
        return game->clientNumber(slot);
    }

    // The published value of a synced setting; "(absent)" without a name entry, "(no value)"
    // for a name entry without a value.
    static std::string synced(const Configstrings& table, const std::string& name) {
        // Names sit at 142..237 and their values at the same offset in 238..333, 96 pairs.
        for (int i = 0; i < 96; ++i) {
            const auto it = table.find(142 + i);
            if (it == table.end() || it->second != name) continue;
            const auto value = table.find(238 + i);
            return value == table.end() ? "(no value)" : value->second;
        }
        return "(absent)";
    }

    std::unique_ptr<WorldGame> game;
    Commands sent;
};

TEST_F(WorldGameTest, ConnectTakesTheNameOrPlayerAndShowsControlBytesEscapedAndNoQuotes) {
    const struct {
        const char* userinfo;
        const char* kept;     // the world's client name
        const char* printed;  // the name on the connect line
    } cases[] = {
        {"\\name\\bob", "bob", "bob"},
        {"\\name\\", "player", "player"},
        {"\\rate\\25000", "player", "player"},
        {"\\name\\eve\nclient 9 connected as \"admin\"\x7f", "eveclient 9 connected as admin",
         "eve\\x0Aclient 9 connected as admin\\x7F"},
    };
    // A missing or empty name becomes player; the world's name drops control bytes and quotes,
    // while the console line shows control bytes as \xNN escapes and drops only the quotes.
    int32_t slot = 0;
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(game->clientConnect(slot, c.userinfo)) << c.userinfo;
        const std::string out = testing::internal::GetCapturedStdout();
        const int32_t index = game->clientNumber(slot);
        EXPECT_EQ(mp().clients.at(size_t(index)).name, c.kept);
        EXPECT_EQ(out, "client " + std::to_string(slot) + " connected as \"" + c.printed + "\" (mp client " +
                           std::to_string(index) + ")\n");
        // Each accepted slot also gets a movement entry.
        EXPECT_EQ(game->moves.count(slot), 1u);
        ++slot;
    }
    // The world has four client slots: a fifth connect is refused and changes nothing.
    EXPECT_FALSE(game->clientConnect(9, "\\name\\late"));
    EXPECT_EQ(game->clients.size(), 4u);
    EXPECT_EQ(game->moves.count(9), 0u);
}

TEST_F(WorldGameTest, APrintHookTakesTheClientLines) {
    std::vector<std::string> lines;
    // With a print hook set, client lines go to the hook and nothing reaches stdout.
    game->printHook = [&lines](const std::string& line) { lines.push_back(line); };
    testing::internal::CaptureStdout();
    join(1, "bob");
    game->clientCommand(1, "wave");
    game->clientDisconnect(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"client 1 connected as \"bob\" (mp client 0)\n", "client 1 command: wave\n",
                                               "client 1 disconnected\n"}));
}

TEST_F(WorldGameTest, ClientNumberIsTheSlotUntilConnected) {
    // Before connecting, the slot number itself is returned; afterwards bob's world index 0,
    // though the slot is 7.
    EXPECT_EQ(game->clientNumber(7), 7);
    EXPECT_EQ(join(7, "bob"), 0);
    EXPECT_EQ(game->clientNumber(7), 0);
    game->clientDisconnect(7);
    EXPECT_EQ(game->clientNumber(7), 7);
}

TEST(WorldGameWithoutWorld, AnswersNothingUntilBound) {
    // Unbound: connects fail, frames and forwarding do nothing, and asking for the server time
    // throws.
    WorldGame game(nullptr, "", "", 0, 64);
    EXPECT_FALSE(game.clientConnect(0, "\\name\\bob"));
    EXPECT_EQ(game.clientNumber(0), 0);
    game.runFrame(50);
    game.forwardToClients();
    EXPECT_TRUE(game.dynamicConfigstrings().empty());
    EXPECT_THROW(game.serverTime(), std::logic_error);
    EXPECT_EQ(game.configstrings().count(7), 0u);  // names are registered by setWorld
    // Index 8 is present even before a world is bound.
    EXPECT_EQ(game.configstrings().at(8), "100000000000000000000000000000000");
}

// An mr response carries the server id, the menu and the answer; a number in range picks a
// precached menu, anything else passes on as written.
TEST_F(WorldGameTest, MenuResponsesNameAPrecachedMenuByNumberOnlyInRange) {
    world->ui.precachedMenus = {"team_select", "shop", "weapon_american"};
    join(2, "bob");
    takeCalls();
    const struct {
        const char* command;
        const char* call;  // empty: no response reaches the world
    } cases[] = {
        {"mr 5 0 yes", "menu bob team_select yes"},  // no team: the later answers still arrive
        {"mr 5 2 yes", "menu bob weapon_american yes"},
        {"mr 5 0 axis", "menu bob team_select axis"},
        {"mr 5 shop yes", "menu bob shop yes"},
        {"mr 4 2 yes", ""},                          // stale server id
        {"mr 5 3 yes", "menu bob 3 yes"},            // one past the list
        {"mr 5 4294967295 no", "menu bob 4294967295 no"},  // would wrap to -1 as an int
        {"mr 5 99999999999999999999999 no", "menu bob 99999999999999999999999 no"},
        {"mr 5 -1 no", "menu bob -1 no"},
        {"mr 5 2", ""},                              // three words: an other command
        {"mr 5 1x 1", "menu bob shop 1"},     // the leading number counts
    };
    // Each accepted response reaches the scripts as one call: menu, the player's name, the menu
    // and the answer.
    for (const auto& c : cases) {
        game->clientCommand(2, c.command);
        const std::vector<std::string> calls = takeCalls();
        if (*c.call) EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.command;
        else EXPECT_TRUE(calls.empty()) << c.command;
    }
    // The earlier axis answer to team_select left bob's session team as axis.
    EXPECT_EQ(mp().clients.at(size_t(game->clientNumber(2))).player->object->get("sessionteam").toString(), "axis");
    // No response, out-of-range ones included, raised a script error.
    EXPECT_TRUE(world->vm.errors.empty()) << world->vm.errors.front();
}

TEST_F(WorldGameTest, SayTakesTheRawTextAfterTheFirstBlank) {
    join(0, "bob");
    join(1, "ann");
    const std::pair<const char*, const char*> cases[] = {
        {"say", "^7\""},
        {"say  hi", "^7 hi\""},
    };
    // Everything after the first blank is the message: a bare say sends empty text, and a double
    // blank leaves a leading blank in the message.
    for (const auto& [command, ending] : cases) {
        game->clientCommand(0, command);
        // Chat is delivered on forwardToClients, not when the command arrives.
        game->forwardToClients();
        const Commands commands = takeSent();
        ASSERT_EQ(commands.size(), 2u) << command;  // both players hear it
        for (const auto& [slot, text] : commands) {
            // Each chat command is h followed by a quoted text ending in ^7.
            EXPECT_EQ(text.rfind("h \"", 0), 0u) << text;
            EXPECT_TRUE(text.ends_with(ending)) << command << ": " << text;
        }
    }
}

TEST_F(WorldGameTest, OtherCommandsArePrintedEscapedAndScoreIsSilent) {
    join(3, "bob");
    // Dropping the hook means score has no output at all, neither printed nor sent.
    game->serverCommandHook = nullptr;
    const std::pair<const char*, const char*> cases[] = {
        {"score", ""},
        {"kill", "client 3 command: kill\n"},
        {"mr 5 2", "client 3 command: mr 5 2\n"},
        {"say_teams x", "client 3 command: say_teams x\n"},
        {"gg\nclient 3 disconnected\r", "client 3 command: gg\\x0Aclient 3 disconnected\\x0D\n"},
    };
    // Newlines and carriage returns are printed as \x0A and \x0D, so each command prints as one
    // console line.
    for (const auto& [command, printed] : cases) {
        testing::internal::CaptureStdout();
        game->clientCommand(3, command);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), printed) << command;
    }
    // A slot without a client: nothing at all.
    testing::internal::CaptureStdout();
    game->clientCommand(6, "kill");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(WorldGameTest, ScoreAnswersTheAskingClientWithTheScoresText) {
    // Both players are put on allies with deaths 1 and ping 30 plus their index.
    const int32_t bob = join(3, "bob");
    const int32_t ann = join(5, "ann");
    mp().teamScores = {6, 2};  // allies, axis
    const std::pair<int32_t, int32_t> scores[] = {{bob, 4}, {ann, 9}};
    for (const auto& [index, score] : scores) {
        tlm::script::Object& o = *mp().clients.at(size_t(index)).player->object;
        o.set("score", score);
        o.set("deaths", int32_t{1});
        o.set("sessionteam", "allies");
        mp().clients.at(size_t(index)).ping = 30 + index;
    }
    takeSent();
    game->clientCommand(3, "score");
    const auto row = [&](int32_t index, int32_t score) {
        return " " + std::to_string(index) + " " + std::to_string(score) + " " + std::to_string(30 + index) + " 1 0";
    };
    // Only slot 3 gets the reply. It holds b, the player count, then the two team scores with
    // teamScores' second entry first. Then comes one row per player sorted by score, ann's 9
    // before bob's 4. Each row holds index, score, ping, deaths and 0.
    EXPECT_EQ(takeSent(), (Commands{{3, "b 2 2 6" + row(ann, 9) + row(bob, 4)}}));
}

TEST_F(WorldGameTest, DisconnectDropsTheSlotOnce) {
    const int32_t index = join(1, "bob");
    // replayFrames is keyed by client index, sentWeapon by slot; disconnect clears both.
    game->replayFrames[index] = 12;
    game->sentWeapon[1] = 3;
    testing::internal::CaptureStdout();
    game->clientDisconnect(1);
    // The second disconnect finds no client and prints nothing.
    game->clientDisconnect(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "client 1 disconnected\n");
    EXPECT_TRUE(game->clients.empty());
    EXPECT_TRUE(game->moves.empty());
    EXPECT_TRUE(game->replayFrames.empty());
    EXPECT_TRUE(game->sentWeapon.empty());
    // The world client is marked free with state 0.
    EXPECT_EQ(mp().clients.at(size_t(index)).state, 0);
}

TEST_F(WorldGameTest, RunFrameStepsTheWorldUnlessTheOwnerDoes) {
    join(0, "bob");
    // Pings come from the hook, so slot 0 gets 40.
    game->pingHook = [](int32_t slot) { return 40 + slot; };
    const int64_t start = world->levelTime;
    // With external frames the owner steps the world: runFrame only forwards output and records
    // the msec.
    game->externalFrames = true;
    takeSent();
    mp().printLines.push_back("iprintln[0] stepped");
    game->runFrame(30);
    EXPECT_EQ(takeSent(), (Commands{{0, "f \"stepped\""}}));  // the frame step still runs
    EXPECT_EQ(world->levelTime, start);
    EXPECT_EQ(game->frameMsec, 30);
    // notedTime stays −1 because no frame was noted.
    EXPECT_EQ(game->notedTime, -1);
    EXPECT_EQ(mp().clients[0].ping, 40);

    game->externalFrames = false;
    // Now the world steps 50 ms and the frame is noted, recording each client's place.
    game->runFrame(50);
    EXPECT_EQ(world->levelTime, start + 50);
    EXPECT_EQ(game->serverTime(), start + 50);
    EXPECT_EQ(game->notedTime, start + 50);
    ASSERT_EQ(game->currentPlaces.count(0), 1u);
    EXPECT_EQ(game->currentPlaces[0].spawnCount, mp().clients[0].spawnCount);
    EXPECT_TRUE(game->previousPlaces.empty());
    // A second noted frame moves the first places into previousPlaces.
    game->runFrame(50);
    EXPECT_EQ(game->previousPlaces.count(0), 1u);
}

TEST_F(WorldGameTest, NoteFrameRecordsPlacesOncePerLevelTime) {
    join(0, "bob");
    tlm::script::Object& player = *mp().clients[0].player->object;
    player.set("origin", tlm::script::Vec3{1, 2, 3});
    player.set("angles", tlm::script::Vec3{10, 90, 0});
    // Places read origin and yaw from the player's script object: angles 10 90 0 give yaw 90.
    game->noteFrame();
    ASSERT_EQ(game->currentPlaces.count(0), 1u);
    EXPECT_EQ(game->currentPlaces[0].origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(game->currentPlaces[0].yaw, 90.0f);
    player.set("origin", "not a vector");
    game->noteFrame();  // same level time: nothing changes
    EXPECT_EQ(game->currentPlaces[0].origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(game->previousPlaces.empty());
    world->levelTime += 50;
    // At a new level time the old places move to previous, and the non-vector origin reads as 0 0
    // 0.
    game->noteFrame();
    EXPECT_EQ(game->previousPlaces[0].origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(game->currentPlaces[0].origin, (std::array<float, 3>{0, 0, 0}));
}

TEST_F(WorldGameTest, TheFixtureTableIsWhole) {
    world->ui.precachedMenus = {"team_select", "shop"};
    mp().statusIcons = {"hud_dead"};
    game->hostName = "Host \"one\"";
    world->assetLists.usedAssets.clear();
    world->noteAsset("precacheshader", "HUD/Icon_A");
    world->noteAsset("precachestring", "MP_WAITING");
    world->noteAsset("loadfx", "fx/smoke");
    world->noteAsset("precacheheadicon", "headicon_allies");
    world->noteAsset("sound", "step_dirt");
    // precacheitem appends frag_mp to the weapon list at index 7, after the default and the map
    // weapon.
    world->noteAsset("precacheitem", "frag_mp");
    game->syncNames();
    // Both cvars are emptied first; jump_height then gets 45 while g_TeamName_Allies stays empty,
    // so its name appears at 163 with no value at 259.
    for (const char* name : {"jump_height", "g_TeamName_Allies"}) world->cvars[name] = "";
    world->cvars["jump_height"] = "45";

    // Host name quotes are stripped and shader names lower-cased. Each asset kind fills its own
    // range: models from 335, sounds from 591, effects from 847, menus from 1246, hints from 1278,
    // strings from 1311 and shaders from 1567.
    const Configstrings expected = {
        {0, "\\g_antilag\\1\\g_gametype\\tiny\\gamename\\Varrowfield 2\\mapname\\m\\protocol\\118"
            "\\scr_friendlyfire\\0\\scr_killcam\\1\\shortversion\\1.3\\sv_allowAnonymous\\0\\sv_floodProtect\\1"
            "\\sv_hostname\\Host one\\sv_maxclients\\8\\sv_maxPing\\0\\sv_maxRate\\0\\sv_minPing\\0"
            "\\sv_privateClients\\0\\sv_pure\\0\\sv_voice\\0"},
        {1, "\\bg_fallDamageMaxHeight\\480\\bg_fallDamageMinHeight\\256\\g_synchronousClients\\0\\sv_cheats\\0"
            "\\sv_disableClientConsole\\0\\sv_pure\\0\\sv_serverid\\5\\sv_voice\\0\\sv_voiceQuality\\1\\timescale\\1"},
        {2, "qyv"},
        {3, "n\\amb_rain"},
        {4, "Test Room"},
        {7, "defaultweapon_mp rifle_mp frag_mp"},
        {8, "f00000000000000000000000000000000"},
        {11, "0"},
        {13, "0"},
        {22, "\\winner\\0"},
        {23, "hud_dead"},
        {31, "headicon_allies"},
        {142, "bg_aimSpreadMoveSpeedThreshold"}, {238, "11"},
        {143, "bg_bobAmplitudeDucked"}, {239, "0.0075"},
        {144, "bg_bobAmplitudeProne"}, {240, "0.03"},
        {145, "bg_bobAmplitudeStanding"}, {241, "0.007"},
        {146, "bg_bobMax"}, {242, "8"},
        {147, "bg_fallDamageMaxHeight"}, {243, "480"},
        {148, "bg_fallDamageMinHeight"}, {244, "256"},
        {149, "bg_foliagesnd_fastinterval"}, {245, "500"},
        {150, "bg_foliagesnd_maxspeed"}, {246, "180"},
        {151, "bg_foliagesnd_minspeed"}, {247, "40"},
        {152, "bg_foliagesnd_resetinterval"}, {248, "500"},
        {153, "bg_foliagesnd_slowinterval"}, {249, "1500"},
        {154, "bg_ladder_yawcap"}, {250, "100"},
        {155, "bg_prone_yawcap"}, {251, "85"},
        {156, "friction"}, {252, "5.5"},
        {157, "g_ScoresBanner_Allies"},
        {158, "g_ScoresBanner_Axis"},
        {159, "g_ScoresBanner_None"}, {255, "mpflag_none"},
        {160, "g_ScoresBanner_Spectators"}, {256, "mpflag_spectator"},
        {161, "g_TeamColor_Allies"},
        {162, "g_TeamColor_Axis"},
        {163, "g_TeamName_Allies"},
        {164, "g_TeamName_Axis"},
        {165, "inertiaAngle"}, {261, "0"},
        {166, "inertiaDebug"}, {262, "0"},
        {167, "inertiaMax"}, {263, "50"},
        {168, "jump_height"}, {264, "45"},
        {169, "jump_ladderPushVel"}, {265, "128"},
        {170, "jump_slowdownEnable"}, {266, "1"},
        {171, "jump_spreadAdd"}, {267, "64"},
        {172, "jump_stepSize"}, {268, "18"},
        {173, "mantle_check_angle"}, {269, "60"},
        {174, "mantle_check_radius"}, {270, "0.1"},
        {175, "mantle_check_range"}, {271, "20"},
        {176, "mantle_debug"}, {272, "0"},
        {177, "mantle_enable"}, {273, "1"},
        {178, "mantle_view_yawcap"}, {274, "60"},
        {179, "player_adsExitDelay"}, {275, "0"},
        {180, "player_backSpeedScale"}, {276, "0.7"},
        {181, "player_breath_fire_delay"}, {277, "0"},
        {182, "player_breath_gasp_lerp"}, {278, "6"},
        {183, "player_breath_gasp_scale"}, {279, "4.5"},
        {184, "player_breath_gasp_time"}, {280, "1"},
        {185, "player_breath_hold_lerp"}, {281, "4"},
        {186, "player_breath_hold_time"}, {282, "4.5"},
        {187, "player_breath_snd_delay"}, {283, "1"},
        {188, "player_breath_snd_lerp"}, {284, "2"},
        {189, "player_dmgtimer_flinchTime"}, {285, "500"},
        {190, "player_dmgtimer_maxTime"}, {286, "750"},
        {191, "player_dmgtimer_minScale"}, {287, "0"},
        {192, "player_dmgtimer_stumbleTime"}, {288, "500"},
        {193, "player_dmgtimer_timePerPoint"}, {289, "100"},
        {194, "player_footstepsThreshhold"}, {290, "0"},
        {195, "player_moveThreshhold"}, {291, "10"},
        {196, "player_scopeExitOnDamage"}, {292, "0"},
        {197, "player_spectateSpeedScale"}, {293, "2"},
        {198, "player_strafeSpeedScale"}, {294, "0.8"},
        {199, "player_toggleBinoculars"}, {295, "1"},
        {200, "player_turnAnims"}, {296, "0"},
        {201, "player_view_pitch_down"}, {297, "85"},
        {202, "player_view_pitch_up"}, {298, "85"},
        {203, "stopspeed"}, {299, "100"},
        {335, "xmodel/defaultweapon"},
        {336, "xmodel/crate"},
        {337, "xmodel/barrel"},
        {591, "rifle_loop"},
        {592, "rifle_stop"},
        {593, "step_dirt"},
        {847, "fx/smoke"},
        {1246, "team_select"},
        {1247, "shop"},
        {1278, "PLATFORM_PICKUP_RIFLE"},
        {1311, "MP_WAITING"},
        {1567, "hud/icon_a"},
    };
    // The table must match exactly, so an extra entry fails as well as a missing one.
    EXPECT_EQ(game->configstrings(), expected);
}

TEST_F(WorldGameTest, TeamColoursArePublishedAsFourRoundedComponents) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 0.5 0", "1 0.501961 0 0"},
        {"2 -1 0.5 1", "1 0 0.501961 1"},
        {"red", "red"},
        {"1 2", "1 2"},
        {"", "(no value)"},
    };
    // Three or four numbers are clamped to 0..1, written as byte fractions, with 0 added as a
    // fourth when only three are given: 0.5 becomes 128/255, 0.501961. Other text is published
    // unchanged, and an empty value leaves no value entry.
    for (const auto& [value, published] : cases) {
        world->cvars["g_TeamColor_Allies"] = value;
        world->cvars["g_TeamColor_Axis"] = value;
        const Configstrings table = game->dynamicConfigstrings();
        EXPECT_EQ(synced(table, "g_TeamColor_Allies"), published) << value;
        EXPECT_EQ(synced(table, "g_TeamColor_Axis"), published) << value;
    }
}

TEST_F(WorldGameTest, AtMost96SyncedSettingsAndNoPasswords) {
    std::vector<std::string>& visible = mp().serverInfoCvars;
    // 35 extra names, zero-padded so they sort by number.
    for (int i = 1; i <= 35; ++i) {
        const std::string name = "zz_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        visible.push_back(name);
        world->cvars[name] = "v" + std::to_string(i);
    }
    // Names containing password in any case are never published, nor is their value anywhere in
    // the table.
    visible.push_back("G_PassWord");
    visible.push_back("rcon_password");
    visible.push_back("a_unset");
    world->cvars["G_PassWord"] = "secret";
    world->cvars["rcon_password"] = "secret";
    const Configstrings table = game->dynamicConfigstrings();
    EXPECT_EQ(synced(table, "a_unset"), "(no value)");
    EXPECT_EQ(synced(table, "zz_33"), "v33");
    EXPECT_EQ(synced(table, "zz_34"), "(absent)");  // the 97th by lower-cased name
    EXPECT_EQ(synced(table, "zz_35"), "(absent)");
    EXPECT_EQ(synced(table, "G_PassWord"), "(absent)");
    EXPECT_EQ(synced(table, "rcon_password"), "(absent)");
    // Index 238, the value slot paired with the first name, stays empty here.
    EXPECT_EQ(table.count(142 + 96), 0u);
    for (const auto& [index, text] : table) EXPECT_EQ(text.find("secret"), std::string::npos) << index;
}

TEST_F(WorldGameTest, TheFirstFrameStepAnnouncesOnlyChanges) {
    join(0, "bob");
    takeSent();
    // The first forward after the join finds no change and sends nothing.
    game->forwardToClients();
    EXPECT_TRUE(takeSent().empty());

    world->fog.fogCommand = "0 1000 0.5 0.5 0.5 0";
    // A changed restart count calls restartHook once and announces the level time at index 13.
    mp().restartCount += 1;
    int calls = 0;
    game->restartHook = [&calls] { ++calls; };
    world->noteAsset("precacheshader", "HUD/New");
    world->noteAsset("loadfx", "fx/fire");  // effects are never announced
    game->forwardToClients();
    const std::string now = std::to_string(world->levelTime);
    // Changes go to all clients as d, the index and the text: the new shader at 1567, fog at 12
    // and the restart time at 13.
    EXPECT_EQ(takeSent(), (Commands{{-1, "d 1567 hud/new"}, {-1, "d 12 0 1000 0.5 0.5 0.5 0"}, {-1, "d 13 " + now}}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(game->restartTime, world->levelTime);

    world->fog.fogCommand.clear();
    game->forwardToClients();
    // Clearing fog is a change too, announced with an empty value; the restart hook is not called
    // again.
    EXPECT_EQ(takeSent(), (Commands{{-1, "d 12 "}}));
    EXPECT_EQ(calls, 1);
}

TEST_F(WorldGameTest, SetWorldRegistersSilentlyAndSkipsEarlierOutput) {
    // Bound later through setWorld, the game registers what the world already holds but sends none
    // of it.
    WorldGame fresh(nullptr, "", "", 0, 64);
    Commands quiet;
    fresh.serverCommandHook = [&quiet](int32_t slot, const std::string& text) { quiet.emplace_back(slot, text); };
    mp().printLines.push_back("iprintln[-1] before");
    world->noteAsset("precachestring", "MP_EARLY");
    fresh.setWorld(world.get(), "m", "tiny", 7);
    EXPECT_EQ(fresh.localizedStrings.names, std::vector<std::string>{"MP_EARLY"});
    // frag_mp has not been used here, so the weapon list holds only the default and the map
    // weapon.
    EXPECT_EQ(fresh.weapons.joinedText(), "defaultweapon_mp rifle_mp");
    ASSERT_TRUE(fresh.clientConnect(0, "\\name\\bob"));
    fresh.forwardToClients();
    EXPECT_TRUE(quiet.empty());
    EXPECT_TRUE(mp().printLines.empty());  // read, and dropped from the world
}

TEST_F(WorldGameTest, PrintLinesGoToTheirTargets) {
    for (int32_t slot : {10, 11, 12, 13}) join(slot, "p" + std::to_string(slot));  // clients 0..3
    takeSent();
    // A bold line for −1 reaches every client as g; a target index names a world client, so [3]
    // reaches slot 13. Lines with no index, or with text right after the bracket, send nothing. A
    // blank before the bracket, or extra letters after bold, still sends the line as a plain f.
    mp().printLines = {"iprintlnbold[-1] Round over", "iprintln[3] hello", "iprintln hi", "iprintln[1]x",
                       "iprintlnbold [2] spaced", "iprintlnboldx[0] plain"};
    game->forwardToClients();
    EXPECT_EQ(takeSent(), (Commands{{10, "g \"Round over\""},
                                    {11, "g \"Round over\""},
                                    {12, "g \"Round over\""},
                                    {13, "g \"Round over\""},
                                    {13, "f \"hello\""},
                                    {12, "f \"spaced\""},
                                    {10, "f \"plain\""}}));
    EXPECT_TRUE(mp().printLines.empty());
    // printPosition returns to 0 once the queue is emptied.
    EXPECT_EQ(game->printPosition, 0u);
}

TEST_F(WorldGameTest, ChatCommandsAndSoundsGoToTheirClient) {
    join(4, "bob");  // client 0
    join(5, "ann");  // client 1
    takeSent();
    // Client commands go first, then local sounds, then chat. A sound name is registered at 593
    // and sent as s 3, its place after rifle_loop and rifle_stop. A chat line is split at its
    // first blank into a command word and a quoted rest, so hello gets an empty quoted argument,
    // and chat for −1 is dropped.
    mp().chatLines = {{1, "hello"}, {0, "h \x15[bob]: hi there"}, {-1, "lost"}};
    mp().clientCommands = {{0, "I \"1\""}, {1, "cvar x"}};
    mp().localSounds = {{1, "beep"}, {0, "beep"}};
    game->forwardToClients();
    EXPECT_EQ(takeSent(), (Commands{{4, "I \"1\""},
                                    {5, "cvar x"},
                                    {-1, "d 593 beep"},  // after the rifle's two sounds
                                    {5, "s 3"},
                                    {4, "s 3"},
                                    {5, "hello \"\""},
                                    {4, "h \"\x15[bob]: hi there\""}}));
    EXPECT_TRUE(mp().chatLines.empty());
    EXPECT_TRUE(mp().clientCommands.empty());
    EXPECT_TRUE(mp().localSounds.empty());

    // Without the hook the queues are read and dropped all the same.
    game->serverCommandHook = nullptr;
    mp().chatLines = {{1, "later"}};
    game->forwardToClients();
    EXPECT_TRUE(mp().chatLines.empty());
}

TEST_F(WorldGameTest, OffhandWeaponIsSentWhenItChanges) {
    const int32_t index = join(2, "bob");
    takeSent();
    // The inventory is keyed by the player's entity number, not by the client index.
    tlm::game::Inventory& inventory = world->weapons.inventories[mp().clients[size_t(index)].player->number];
    inventory.offhand = "frag_mp";
    game->forwardToClients();
    // frag_mp is registered first, extending index 7; then the client gets C with the weapon's
    // 1-based place in that list, 3.
    EXPECT_EQ(takeSent(), (Commands{{-1, "d 7 defaultweapon_mp rifle_mp frag_mp"}, {2, "C 3"}}));
    game->forwardToClients();
    EXPECT_TRUE(takeSent().empty());
    inventory.offhand = "none";
    game->forwardToClients();
    // Switching to none sends nothing but resets the remembered weapon to 0, so the next frag_mp
    // is sent again.
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(game->sentWeapon[2], 0);
    inventory.offhand = "frag_mp";
    game->forwardToClients();
    EXPECT_EQ(takeSent(), (Commands{{2, "C 3"}}));
}

TEST_F(WorldGameTest, ClientsWithoutASlotSendEventsThroughPlayerRings) {
    join(0, "bob");  // client 0 has a server slot
    // Only world clients without a server slot, here 1, 2 and 3 of the four, get player rings.
    tlm::game::MpEventRing& ring = mp().clients[2].events;
    ring.sequence = 6;
    ring.events = {11, 12, 13, 14};
    ring.texts = {"rifle_mp", "", "none", "newgun_mp"};
    mp().clients[0].events.sequence = 9;
    game->forwardToClients();
    EXPECT_EQ(game->playerRings.count(0), 0u);
    ASSERT_EQ(game->playerRings.count(2), 1u);
    const auto& [seen, copied] = game->playerRings[2];
    // The ring's sequence is copied and remembered as seen.
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(copied.sequence, 6);
    EXPECT_EQ(copied.events, (std::array<int32_t, 4>{11, 12, 13, 14}));
    // Ring texts become weapon numbers: rifle_mp is 2, empty and none are 0, and the unknown
    // newgun_mp is registered as 3.
    EXPECT_EQ(copied.parms, (std::array<int32_t, 4>{2, 0, 0, 3}));
    EXPECT_EQ(game->playerRings.size(), 3u);  // clients 1, 2 and 3
}

// A match with no client to send snapshots to still gives its event numbers back.
TEST_F(WorldGameTest, EventEntitiesExpireWithoutSnapshots) {
    // Each obituary makes an event entity lasting 1000 ms, so at 50 ms frames up to 21 are alive
    // at once.
    game->runFrame(50);
    const auto used = [this] { return std::count(game->usedNumbers.begin(), game->usedNumbers.end(), true); };
    const auto before = used();
    for (int frame = 0; frame < 100; ++frame) {
        tlm::game::MpObituary obituary;
        obituary.victim = 0;
        mp().netObituaries.push_back(obituary);
        game->runFrame(50);
        ASSERT_LE(game->events.size(), 21u) << frame;  // a life of 1000 ms
    }
    EXPECT_EQ(game->events.size(), 21u);
    // After 21 more frames every event has expired and its wire number is free again.
    for (int frame = 0; frame < 21; ++frame) game->runFrame(50);
    EXPECT_TRUE(game->events.empty());
    EXPECT_EQ(used(), before);
}

TEST_F(WorldGameTest, WireNumbersFollowHintsAndSkipReservedOnes) {
    // With no map index there are no hints, so the first unhinted entity gets the lowest number,
    // 72.
    for (const auto& e : world->entities) e->mapEntityIndex = -1;
    auto& hinted = *world->spawnEntity("script_model");
    hinted.mapEntityIndex = 5;
    auto& scripted = *world->spawnEntity("script_model");
    // A hint h maps to 71 + h: hint 5 gives 76.
    EXPECT_EQ(game->wireNumber(hinted), 76);
    EXPECT_EQ(game->wireNumber(scripted), 72);
    EXPECT_EQ(game->wireNumber(scripted), 72);  // kept by key

    WorldGame other(world.get(), "m", "tiny", 5, 8);
    hinted.mapEntityIndex = 1;
    EXPECT_EQ(other.wireNumber(scripted), 73);  // 72 belongs to the map entity with hint 1
    other.events.push_back({74, 0, {}});
    // 72 is held by hint 1, 73 by scripted and 74 by the event, so 75 is the lowest free.
    EXPECT_EQ(other.freeNumber(), 75);
    EXPECT_EQ(other.wireNumber(1000, 5), 76);
    EXPECT_EQ(other.wireNumber(1001, 5), 77);  // 76 is taken: the lowest free one

    // freeNumber returns −1 once numbers run out; the count shows the range ends at 1007.
    int32_t given = 0;
    while (other.freeNumber() != -1) ++given;
    EXPECT_EQ(given, 1007 - 78 + 1);  // 78..1007; 72 and 74 stay reserved
    // With nothing free the request fails and no key is stored, while a key already held still
    // returns its number.
    EXPECT_EQ(other.wireNumber(2000, -1), -1);
    EXPECT_EQ(other.wireNumbers.count(2000), 0u);
    EXPECT_EQ(other.wireNumber(1000, 5), 76);
}


TEST_F(WorldGameTest, ChatNeedsABegunSenderAndTakesOneMessagePerSenderAndFrame) {
    struct Case {
        bool begun;
        int32_t messages;  // sent between two frame steps
        size_t heard;      // chat commands the listener gets
    };
    int32_t slot = 0;
    // An unbegun sender is never heard. A begun one is heard once per frame however many say
    // commands it sends, and the one heard is the first, x0.
    for (const Case& k : {Case{false, 1, 0}, Case{true, 1, 1}, Case{true, 150, 1}}) {
        SCOPED_TRACE(std::to_string(k.begun) + " " + std::to_string(k.messages));
        // The listener joins again at slot 7 each round, and the sender takes a fresh slot.
        join(7, "ann");
        ASSERT_TRUE(game->clientConnect(slot, "\\name\\bob"));
        if (k.begun) game->clientBegin(slot);
        takeSent();
        for (int i = 0; i < 2; ++i) {  // two frames alike
            for (int32_t m = 0; m < k.messages; ++m) game->clientCommand(slot, "say x" + std::to_string(m));
            game->forwardToClients();
            const Commands commands = takeSent();
            EXPECT_EQ(size_t(std::count_if(commands.begin(), commands.end(),
                                           [](const auto& c) { return c.first == 7 && c.second.rfind("h ", 0) == 0; })),
                      k.heard);
            if (k.heard > 0) EXPECT_TRUE(commands.back().second.ends_with("x0\"")) << commands.back().second;
        }
        game->clientDisconnect(slot);
        game->clientDisconnect(7);
        ++slot;
    }
}

TEST_F(WorldGameTest, PrintedCommandsOfOneClientAreLimitedAndTheRestCounted) {
    join(3, "bob");
    join(4, "ann");
    int64_t clock = 5000;
    game->lineClock = [&clock] { return clock; };
    testing::internal::CaptureStdout();
    // Of the 100 commands 20 are printed; client 4's kill has its own share, giving 21 lines.
    for (int i = 0; i < 100; ++i) game->clientCommand(3, "team axis");
    game->clientCommand(4, "kill");  // another client keeps its own share
    const std::string burst = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(burst.begin(), burst.end(), '\n'), 21);
    EXPECT_TRUE(burst.ends_with("client 3 command: team axis\nclient 4 command: kill\n")) << burst;

    // A frame a second later says how many were left out, once.
    clock += 1000;
    testing::internal::CaptureStdout();
    game->runFrame(50);
    game->runFrame(50);
    std::string later = testing::internal::GetCapturedStdout();
    // 80 is the 100 commands less the 20 printed; only one of the two frames may report it.
    EXPECT_NE(later.find("client 3: 80 lines left out\n"), std::string::npos) << later;
    EXPECT_EQ(later.find("lines left out"), later.rfind("lines left out")) << later;

    // Lines left out when the client leaves are counted on its way out.
    testing::internal::CaptureStdout();
    // Of these 25, 6 are left out and reported when the client disconnects.
    for (int i = 0; i < 25; ++i) game->clientCommand(3, "team allies");
    game->clientDisconnect(3);
    later = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(later.ends_with("client 3: 6 lines left out\nclient 3 disconnected\n")) << later;
}

}  // namespace world_game_test
