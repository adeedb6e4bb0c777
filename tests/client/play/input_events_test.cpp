// Routing of window events to the chat field, the menus and the key bindings, the keys the
// client handles itself, text input and the view turned by keys and mouse.

#include "client/commands/menu_script.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/create_world.hpp"
#include "client/play/input_events.hpp"
#include "client/state/client_app.hpp"
#include "game/hud/screen_message.hpp"
#include "game/move/move_recorder.hpp"
#include "game/world/world.hpp"
#include "netgame/usercmd_move.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace input_events_test {

using namespace tlm::client;
using tlm::platform::Event;
using tlm::platform::EventKind;

// "main" is full screen with a shortcut, an edit field and a bind item; "overlay" is not.
constexpr const char* kMenus = R"(menuDef {
name main
rect 0 0 640 480
fullscreen 1
execKey s { play shortcut }
itemDef {
name nick
type 4
visible 1
rect 10 10 100 20
dvar name
}
itemDef {
name fire
type 14
visible 1
rect 10 40 100 20
dvar +attack
}
}
menuDef {
name overlay
rect 100 100 200 200
execKey s { play overlay }
}
)";

// SDL's scancode and key code numbers.
constexpr int kScanA = 4, kScanL = 15, kScanP = 19, kScanW = 26, kScanReturn = 40, kScanEscape = 41;
// The raw scancodes used below follow the same SDL table: 17 is N, 22 is S, 68 and 69 are F11 and
// F12, 225 and 226 are left Shift and left Alt.
constexpr int kScanBackspace = 42, kScanHome = 74, kScanLeft = 80, kScanUp = 82;
// Character keys use their lowercase ASCII code as the key code.
constexpr int kCodeA = 'a', kCodeS = 's', kCodeW = 'w';
// SDL key codes for keys with no character are their scancode with bit 30 set. So Home is 74 |
// 0x40000000 = 0x4000004A, and Left and Up follow the same way.
constexpr int kCodeHome = 0x4000004A, kCodeLeft = 0x40000050, kCodeUp = 0x40000052;

// repeat marks an auto-repeated key down while the key is held.
Event key(bool down, int scancode, int keycode, bool repeat = false) {
    Event e;
    e.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
    e.scancode = scancode;
    e.keycode = keycode;
    e.repeat = repeat;
    return e;
}

// Numbers follow SDL: 1 is left, 2 middle, 3 right. The bindings name them differently, as the
// mouse-button test shows.
Event button(bool down, int number, float x = 0, float y = 0) {
    Event e;
    e.kind = down ? EventKind::MouseButtonDown : EventKind::MouseButtonUp;
    e.button = number;
    e.x = x;
    e.y = y;
    return e;
}

// A positive wheelY scrolls up, and the router drops a zero amount.
Event wheel(float amount) {
    Event e;
    e.kind = EventKind::MouseWheel;
    e.wheelY = amount;
    return e;
}

// dx and dy are the relative motion summed for turning; x and y are the window position used for
// the menu cursor.
Event motion(float dx, float dy, float x = 0, float y = 0) {
    Event e;
    e.kind = EventKind::MouseMotion;
    e.dx = dx;
    e.dy = dy;
    e.x = x;
    e.y = y;
    return e;
}

Event text(const std::string& utf8) {
    Event e;
    e.kind = EventKind::Text;
    e.text = utf8;
    return e;
}

// A default-constructed Event is routed as a quit request, which stops app.loop.running unless a
// bind item is waiting.
Event quit() { return Event{}; }

class InputRouting : public ::testing::Test {
protected:
    // "box" serves the single-player tests and "duel" is reached as "mp/duel". The menu env's
    // sound and bind hooks are replaced by recorders before the menus are parsed from kMenus and a
    // stack is built over them. The loop starts running so that a quit can be seen to stop it.
    InputRouting() {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        folder.addEntityMap("duel", {{{"classname", "worldspawn"}}}, true);
        tlm::test::mountClient(app, folder.path());
        installMenuEnv(app);
        app.ui.env.playSound = [this](const std::string& alias) { played.push_back(alias); };
        app.ui.env.bind = [this](const std::string& command, const std::string& keyName) {
            bound.push_back(command + " " + keyName);
        };
        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        app.ui.menus->parseSource(kMenus, "ui/test.menu");
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
        app.loop.running = true;
    }

    // Routing uses the fixture's window size, which a test may change before routing.
    Routed route(const Event& event) { return routeEvent(app, event, size); }

    // Stores the new world in the app, where routing and turning look for it. Creation output is
    // discarded.
    void makeWorld(const std::string& map) {
        testing::internal::CaptureStdout();
        app.world.world = createWorld(app, map, nullptr);
        testing::internal::GetCapturedStdout();
    }

    // Finds an item of the "main" menu by name, or returns null if there is none.
    const tlm::ui::Item* item(const std::string& name) const {
        for (const auto& entry : app.ui.menus->find("main")->items)
            if (entry->name == name) return entry.get();
        return nullptr;
    }

    tlm::test::GameFolder folder;
    ClientApp app;
    // Mouse positions are mapped against the first two numbers, as the mapping cases show.
    tlm::platform::WindowSize size{640, 480, 640, 480};
    std::vector<std::string> played;
    std::vector<std::string> bound;
};

// Once the chat field is open it takes every key down, even a bound one, so W no longer starts
// +forward. Key ups still go to the bindings, so a key held before the field opened can be
// released.
TEST_F(InputRouting, ChatFieldTakesKeyDownsButNotKeyUps) {
    app.input.keys.loadConfig("bind w +forward\n");
    EXPECT_EQ(route(key(true, kScanW, kCodeW)), Routed::Bindings);
    app.input.chat.open = true;
    EXPECT_EQ(route(key(true, kScanA, kCodeA)), Routed::Consumed);
    EXPECT_EQ(route(key(false, kScanW, kCodeW)), Routed::Bindings);
    EXPECT_FALSE(app.input.keys.forward.active);
    EXPECT_EQ(route(key(true, kScanW, kCodeW)), Routed::Consumed);
    EXPECT_FALSE(app.input.keys.forward.active);
}

TEST_F(InputRouting, ChatTextIsKeptInTheCodePageAndSentOnReturn) {
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    app.input.chat.open = true;
    // The control byte 0x01 and DEL are dropped. The two UTF-8 bytes of e acute become the single
    // byte 0xE9, its Latin-1 code.
    route(text("a\x01" "b\x7f" "\xc3\xa9"));  // a control byte, DEL and e acute
    EXPECT_EQ(app.input.chat.text, "ab\xe9");
    // Backspace removes one byte, here the 0xE9.
    route(key(true, kScanBackspace, tlm::platform::kKeyBackspace));
    EXPECT_EQ(app.input.chat.text, "ab");
    // Text past ChatField::kMaxText is cut off, so 300 bytes added after "ab" leave exactly
    // kMaxText.
    route(text(std::string(300, 'x')));
    EXPECT_EQ(app.input.chat.text.size(), ChatField::kMaxText);

    app.input.chat.text = "hi";
    app.input.chat.team = true;
    // Return sends the line as a team say, since team is set, through the client's reliable
    // commands. It is the first one, so it sits at sequence 1.
    route(key(true, kScanReturn, tlm::platform::kKeyReturn));
    const tlm::net::GameClient& client = *app.connection.client;
    EXPECT_EQ(client.reliableSequence, 1);
    EXPECT_EQ(client.reliableCommands[1], tlm::netgame::sayCommand(true, "hi"));
    EXPECT_FALSE(app.input.chat.open);
    EXPECT_TRUE(app.input.chat.text.empty());

    app.input.chat.open = true;  // an empty line is not sent
    route(key(true, kScanReturn, tlm::platform::kKeyReturn));
    // Nothing new was queued, yet the field still closes.
    EXPECT_EQ(client.reliableSequence, 1);
    EXPECT_FALSE(app.input.chat.open);
}

TEST_F(InputRouting, MouseButtonsAndWheelReachTheBindings) {
    // MOUSE2 names platform button 3 and MOUSE3 names button 2, while MOUSE4 stays 4.
    app.input.keys.loadConfig("bind MOUSE2 +attack\nbind MOUSE3 +melee\nbind MOUSE4 +reload\nbind MWHEELUP weapnext\n");
    const std::pair<int, const tlm::game::ClientInput::KButton*> cases[] = {
        {3, &app.input.keys.attack}, {2, &app.input.keys.melee}, {4, &app.input.keys.reload}};
    for (const auto& [number, held] : cases) {
        EXPECT_EQ(route(button(true, number)), Routed::Bindings);
        EXPECT_TRUE(held->active) << number;
        route(button(false, number));
        EXPECT_FALSE(held->active) << number;
    }
    // One wheel notch up runs weapnext once, raising weaponCycle to 1, and the wheel key is not
    // left held afterwards.
    EXPECT_EQ(route(wheel(1.0f)), Routed::Bindings);
    EXPECT_EQ(app.input.keys.weaponCycle, 1);
    EXPECT_FALSE(app.input.keys.keyDown("MWHEELUP"));
    EXPECT_EQ(route(wheel(0.0f)), Routed::Dropped);
}

// While a bind item waits, a quit is dropped and the loop keeps running. The next wheel, button or
// key goes to the bind hook as the item's dvar followed by the key name, and a wheel of -2 counts
// as one notch down.
TEST_F(InputRouting, WaitingBindItemTakesTheNextKeyAndDropsQuit) {
    app.ui.stack->open("main");
    struct Case {
        Event event;
        std::string key;
    };
    const Case cases[] = {{wheel(1.0f), "MWHEELUP"}, {wheel(-2.0f), "MWHEELDOWN"}, {button(true, 3), "MOUSE2"},
                          {key(true, kScanL, 'l'), "L"}};
    for (const Case& c : cases) {
        // bindItem is set again for each case because a finished bind leaves nothing waiting,
        // which the last quit below shows by stopping the loop.
        app.ui.stack->bindItem = item("fire");
        EXPECT_EQ(route(quit()), Routed::Dropped);
        EXPECT_TRUE(app.loop.running);
        bound.clear();
        EXPECT_EQ(route(c.event), Routed::Menus);
        EXPECT_EQ(bound, (std::vector<std::string>{"+attack " + c.key}));
    }
    EXPECT_EQ(route(quit()), Routed::Consumed);
    EXPECT_FALSE(app.loop.running);
}

// Typing "abc" puts the cursor at 3. A repeated Left still moves it, but a repeated Home is
// ignored, and only a fresh Home press takes it to 0.
TEST_F(InputRouting, HeldKeysRepeatOnlyTheEditingKeysInMenus) {
    app.ui.stack->open("main");
    app.ui.stack->startEdit(item("nick"));
    route(text("abc"));
    ASSERT_EQ(app.ui.stack->cursor, 3);
    EXPECT_EQ(route(key(true, kScanLeft, kCodeLeft, true)), Routed::Menus);
    EXPECT_EQ(app.ui.stack->cursor, 2);
    route(key(true, kScanHome, kCodeHome, true));  // not a repeating menu key
    EXPECT_EQ(app.ui.stack->cursor, 2);
    route(key(true, kScanHome, kCodeHome));
    EXPECT_EQ(app.ui.stack->cursor, 0);
    // An active edit field asks for text input.
    EXPECT_TRUE(textInputWanted(app));
}

TEST_F(InputRouting, MenusTakeShortcutsClicksAndTheMouse) {
    app.ui.stack->open("main");
    // Scancode 22 is S, so the execKey of "main" plays "shortcut".
    EXPECT_EQ(route(key(true, 22, kCodeS)), Routed::Menus);
    EXPECT_EQ(played, (std::vector<std::string>{"shortcut"}));
    // In a 1280 by 720 window, the centre (640, 360) maps to the menu centre (320, 240). The
    // cursor moves, but the relative mouse sums stay untouched.
    size = {1280, 720, 2560, 1440};
    EXPECT_EQ(route(motion(5, 5, 640, 360)), Routed::Menus);
    EXPECT_FLOAT_EQ(app.ui.cursorX, 320.0f);
    EXPECT_FLOAT_EQ(app.ui.cursorY, 240.0f);
    EXPECT_EQ(app.input.mouse.x, 0.0f);
    EXPECT_EQ(route(key(false, kScanW, kCodeW)), Routed::Bindings);  // key ups go on to the game
    EXPECT_EQ(route(wheel(0.0f)), Routed::Dropped);
}

TEST_F(InputRouting, MenusThatPassTheMouseKeepOnlyTheirKeys) {
    // "overlay" is not full screen and cl_bypassMouseInput is 1. So relative motion goes to the
    // bindings and is summed there, while the menu still takes its own S key and Escape.
    app.ui.stack->open("overlay");
    setSetting(app.profile, "cl_bypassMouseInput", "1");
    ASSERT_TRUE(menuPassesMouse(app));
    EXPECT_TRUE(relativeMouseWanted(app));
    EXPECT_EQ(route(key(true, 22, kCodeS)), Routed::Menus);
    EXPECT_EQ(played, (std::vector<std::string>{"overlay"}));
    EXPECT_EQ(route(motion(3, -4)), Routed::Bindings);
    EXPECT_EQ(app.input.mouse.x, 3.0f);
    EXPECT_EQ(app.input.mouse.y, -4.0f);
    EXPECT_EQ(route(key(true, kScanEscape, tlm::platform::kKeyEscape)), Routed::Menus);

    // With the setting back at 0, reopening the overlay no longer asks for relative mouse.
    setSetting(app.profile, "cl_bypassMouseInput", "0");
    app.ui.stack->open("overlay");
    EXPECT_FALSE(relativeMouseWanted(app));
}

TEST_F(InputRouting, MenuScreenMapping) {
    struct Case {
        tlm::platform::WindowSize size;
        float x, y, menuX, menuY;
    };
    // At 1280 by 720, the height 720 maps to 480, a scale of 2/3, so the width covers 853.33 menu
    // units and leaves 106.67 on each side: x = 0 lands at -106.67. At 800 by 600 the scale is
    // 0.8, taking (400, 300) to (320, 240).
    const Case cases[] = {
        {{640, 480, 640, 480}, 100, 50, 100, 50},
        {{1280, 720, 2560, 1440}, 0, 720, -106.666664f, 480},  // wide: bars at the sides
        {{800, 600, 800, 600}, 400, 300, 320, 240},
        {{0, 0, 640, 480}, 1, 1, 640, 480},  // a size of 0 counts as 1
    };
    for (const Case& c : cases) {
        const tlm::ui::Point at = menuScreenPosition(c.size, c.x, c.y);
        EXPECT_NEAR(at.x, c.menuX, 1e-3f) << c.size.width;
        EXPECT_NEAR(at.y, c.menuY, 1e-3f) << c.size.width;
    }
}

TEST_F(InputRouting, EscapeInSinglePlayerPausesAndOpensMain) {
    // Escape with nothing open brings up "main".
    route(key(true, kScanEscape, tlm::platform::kKeyEscape));
    ASSERT_EQ(app.ui.stack->stack.size(), 1u);
    EXPECT_EQ(app.ui.stack->stack.back()->name, "main");
    EXPECT_NE(getSetting(app.profile, "cl_paused"), "1");  // no world to pause

    app.ui.stack->closeAll();
    // With a world, Escape also sets cl_paused and puts the menu cursor back at 320, the middle of
    // the 640-wide menu space.
    makeWorld("box");
    app.ui.cursorX = 10;
    route(key(true, kScanEscape, tlm::platform::kKeyEscape));
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "1");
    EXPECT_EQ(app.ui.cursorX, 320.0f);
    EXPECT_EQ(app.ui.stack->stack.back()->name, "main");
}

TEST_F(InputRouting, EscapeBoundToTheMenuToggleOnlyRunsTheBindingInMultiplayer) {
    // In a multiplayer world, an Escape bound to togglemenu only queues that command: no menu
    // opens and nothing pauses.
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    makeWorld("mp/duel");
    ASSERT_TRUE(app.world.world->isMultiplayer());
    app.input.keys.loadConfig("bind ESCAPE togglemenu\n");
    route(key(true, kScanEscape, tlm::platform::kKeyEscape));
    EXPECT_EQ(app.input.keys.pendingCommands, (std::vector<std::string>{"togglemenu"}));
    EXPECT_TRUE(app.ui.stack->stack.empty());
    EXPECT_NE(getSetting(app.profile, "cl_paused"), "1");

    app.input.keys.loadConfig("unbindall\n");  // unbound: the script main menu toggles
    route(key(true, kScanEscape, tlm::platform::kKeyEscape));
    ASSERT_EQ(app.ui.stack->stack.size(), 1u);
    EXPECT_EQ(app.ui.stack->stack.back()->name, "main");
}

// Cheat keys act when tlm_cheats is 1 or the command line turns sv_cheats on, and never while the
// menus are in multiplayer mode.
TEST_F(InputRouting, CheatKeysNeedCheatsAndNoMultiplayer) {
    struct Case {
        const char* what;
        std::string cheats;
        std::string commandLine;
        bool multiplayerMenus;
        bool toggles;
    };
    const Case cases[] = {
        {"off", "0", "", false, false},
        {"setting", "1", "", false, true},
        {"command line", "0", "1", false, true},
        {"multiplayer menus", "1", "", true, false},
    };
    for (const Case& c : cases) {
        // Each case reloads the bindings and resets fullbright and walk mode, so only its own
        // presses count.
        app.input.keys.loadConfig("bind L tlm_fullbright\nbind N tlm_noclip\n");
        setSetting(app.profile, "tlm_cheats", c.cheats);
        app.options.settingPairs.clear();
        // Later pairs win, so the second sv_cheats overrides the first "0".
        if (!c.commandLine.empty()) app.options.settingPairs = {{"sv_cheats", "0"}, {"sv_cheats", c.commandLine}};
        app.ui.multiplayer = c.multiplayerMenus;
        app.window.renderer.fullbright = false;
        app.input.walkMode = true;
        route(key(true, kScanL, 'l'));
        // Scancode 17 is N, bound to tlm_noclip.
        route(key(true, 17, 'n'));
        EXPECT_EQ(app.window.renderer.fullbright, c.toggles) << c.what;
        EXPECT_EQ(app.input.walkMode, !c.toggles) << c.what;
    }
}

TEST_F(InputRouting, CheatKeysShowTheirMessagesAndWalkingBeginsAtTheCamera) {
    makeWorld("box");
    app.input.keys.loadConfig("bind L tlm_fullbright\nbind N tlm_noclip\n");
    setSetting(app.profile, "tlm_cheats", "1");
    app.player.state.velocity = {100.0f, 0.0f, -50.0f};
    app.player.state.currentViewHeight = 60.0f;
    // Two fullbright presses turn it on and then off, each posting a message.
    route(key(true, kScanL, 'l'));
    route(key(true, kScanL, 'l'));
    route(key(true, 17, 'n'));
    EXPECT_FALSE(app.input.walkMode);
    EXPECT_EQ(app.player.state.velocity[0], 100.0f);  // flying keeps the player where it was
    app.player.eye = {300.0f, -40.0f, 200.0f};         // the free camera flew here
    route(key(true, 17, 'n'));
    EXPECT_TRUE(app.input.walkMode);
    const std::array<float, 3> origin = app.player.state.origin;
    // Going back to walking places the origin at the camera eye minus the view height, 200 - 60 =
    // 140, and clears the velocity.
    const std::array<float, 3> expected{300.0f, -40.0f, 140.0f};
    EXPECT_EQ(origin, expected);
    const std::array<float, 3> still{};
    EXPECT_EQ(app.player.state.velocity, still);

    std::vector<std::string> texts;
    // Each toggle posts one plain message, in press order.
    for (const tlm::game::ScreenMessage& message : app.hud.messages) {
        texts.push_back(message.text);
        EXPECT_FALSE(message.bold) << message.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"fullbright ON", "fullbright OFF", "fly mode ON", "walk mode ON"}));
}

TEST_F(InputRouting, CheatKeysNeverActInANetworkGame) {
    // Any server connection blocks the cheat keys, even with tlm_cheats set.
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    app.input.keys.loadConfig("bind L tlm_fullbright\n");
    setSetting(app.profile, "tlm_cheats", "1");
    route(key(true, kScanL, 'l'));
    EXPECT_FALSE(app.window.renderer.fullbright);
}

TEST_F(InputRouting, ScreenshotBindingsSetTheRequest) {
    app.input.keys.loadConfig("bind F12 ScreenShot\nbind F11 screenshotJPEG\n");
    // Key codes of 0 show these keys are found by scancode. 69 is F12 for ScreenShot, setting the
    // request to 2; 68 is F11 for screenshotJPEG, setting it to 1.
    route(key(true, 69, 0));
    EXPECT_EQ(app.input.screenshotRequest, 2);
    route(key(true, 68, 0));
    EXPECT_EQ(app.input.screenshotRequest, 1);
}

TEST_F(InputRouting, PositionKeyPrintsTheViewAndWritesTheMoves) {
    app.input.cameraOrigin = {1.5f, -2.0f, 64.0f};
    app.input.view = {90.0f, -10.25f};
    // Floats are printed without trailing zeros: 1.5, -2 and 64.
    EXPECT_EQ(positionLine(app.input.cameraOrigin, app.input.view), "--pos 1.5,-2,64 --yaw 90 --pitch -10.25");

    // dumpPosition writes its replay file into the current directory, so the test works inside a
    // temporary one.
    tlm::test::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    app.options.positional = {"main", "mp/duel"};
    std::ostringstream out;
    dumpPosition(app, out);  // no moves recorded
    EXPECT_EQ(out.str(), "--pos 1.5,-2,64 --yaw 90 --pitch -10.25\n");
    // With no moves recorded, only the line is printed and no file is written.
    EXPECT_FALSE(std::filesystem::exists("pmove_replay.bin"));

    tlm::game::MoveRecorder moves(4);
    moves.add({});
    // One recorded move is enough for the file to be written.
    app.input.moves = &moves;
    out.str("");
    dumpPosition(app, out);
    const bool written = std::filesystem::exists("pmove_replay.bin");
    // The working directory is put back right after the file check, so the remaining checks and
    // later tests run in the old one.
    std::filesystem::current_path(before);
    EXPECT_TRUE(written);
    // The second line repeats the positional arguments, so the run can be replayed from the
    // written file.
    EXPECT_EQ(out.str(), "--pos 1.5,-2,64 --yaw 90 --pitch -10.25\n"
                         "wrote pmove_replay.bin (tlmgame main mp/duel --replay pmove_replay.bin)\n");
}

TEST_F(InputRouting, TextInputFollowsTheChatFieldAndSetsTheTextEntryFlag) {
    // The second argument is whether text input is on now. The call returns true only when that
    // must change to match the chat field, and keys.textEntry follows the field being open.
    EXPECT_FALSE(updateTextEntry(app, false));
    EXPECT_FALSE(app.input.keys.textEntry);
    app.input.chat.open = true;
    EXPECT_TRUE(updateTextEntry(app, false));
    EXPECT_TRUE(app.input.keys.textEntry);
    EXPECT_FALSE(updateTextEntry(app, true));
    app.input.chat.open = false;
    EXPECT_TRUE(updateTextEntry(app, true));
    EXPECT_FALSE(app.input.keys.textEntry);
}

TEST_F(InputRouting, RoutingAPassResetsTheMouseSums) {
    // Motion is summed within one pass: 2 + 4 = 6 across and 3 - 1 = 2 down. Each pass starts
    // again from zero, so an empty pass leaves 0.
    routeEvents(app, {motion(2, 3), motion(4, -1)}, size);
    EXPECT_EQ(app.input.mouse.x, 6.0f);
    EXPECT_EQ(app.input.mouse.y, 2.0f);
    routeEvents(app, {}, size);
    EXPECT_EQ(app.input.mouse.x, 0.0f);
}

TEST_F(InputRouting, KeyboardTurningNeedsAWorldAndNoMenu) {
    app.input.keys.loadConfig("bind LEFTARROW +left\nbind UPARROW +lookup\nbind SHIFT +speed\nbind ALT +strafe\n");
    route(key(true, kScanLeft, kCodeLeft));
    route(key(true, kScanUp, kCodeUp));
    turnView(app, 0.1f);
    EXPECT_EQ(app.input.view.yaw, 0.0f);  // no world

    makeWorld("box");
    // Held keys turn at 140 degrees a second, so 0.1 s gives 14 of yaw and -14 of pitch. With
    // speed held the rate is 210, adding 21 to reach 35.
    turnView(app, 0.1f);
    EXPECT_NEAR(app.input.view.yaw, 14.0f, 1e-4f);
    EXPECT_NEAR(app.input.view.pitch, -14.0f, 1e-4f);
    route(key(true, 225, 0));  // shift: speed
    turnView(app, 0.1f);
    EXPECT_NEAR(app.input.view.yaw, 35.0f, 1e-4f);
    route(key(true, 226, 0));  // alt: strafe keeps the yaw, not the pitch
    // Five more steps at 210 would take pitch from -35 to -140, but it stops at -89.
    for (int i = 0; i < 5; ++i) turnView(app, 0.1f);
    EXPECT_NEAR(app.input.view.yaw, 35.0f, 1e-4f);
    EXPECT_EQ(app.input.view.pitch, -89.0f);

    // With a menu open, turning stops even though the arrow keys are still held; the Alt release
    // still reaches the bindings.
    app.ui.stack->open("main");
    route(key(false, 226, 0));
    const float yaw = app.input.view.yaw;
    turnView(app, 0.1f);
    EXPECT_EQ(app.input.view.yaw, yaw);
}

// The turning speeds are read as the menus read settings: the world's own come before the
// profile's, and an empty text gives the default.
TEST_F(InputRouting, TurningSpeedsAreReadLikeTheMenusSettings) {
    app.input.keys.loadConfig("bind LEFTARROW +left\n");
    route(key(true, kScanLeft, kCodeLeft));
    makeWorld("box");
    tlm::client::setSetting(app.profile, "cl_yawspeed", "70");
    // The world's "280x" reads as 280, ahead of the profile's 70: 280 × 0.1 = 28.
    app.world.world->cvars["cl_yawspeed"] = "280x";
    turnView(app, 0.1f);
    EXPECT_NEAR(app.input.view.yaw, 28.0f, 1e-4f);
    // An empty world value falls to the default of 140, not the profile's 70, so 14 more gives 42.
    app.world.world->cvars["cl_yawspeed"] = "";
    turnView(app, 0.1f);
    EXPECT_NEAR(app.input.view.yaw, 42.0f, 1e-4f);
}

TEST_F(InputRouting, CentringNeedsAWorld) {
    app.input.view.pitch = 30.0f;
    app.input.keys.command("centerview", true, "C");
    // Without a world, centerview leaves the pitch alone, yet the request is still used up.
    turnView(app, 0.0f);
    EXPECT_EQ(app.input.view.pitch, 30.0f);
    EXPECT_FALSE(app.input.keys.centerViewRequested);

    makeWorld("box");
    app.input.keys.command("centerview", true, "C");
    turnView(app, 0.0f);
    EXPECT_EQ(app.input.view.pitch, 0.0f);

    app.input.view.pitch = 20.0f;  // releasing mlook centres only without free look
    app.input.keys.mlookReleased = true;
    turnView(app, 0.0f);
    EXPECT_EQ(app.input.view.pitch, 20.0f);
    // With cl_freelook at 0, an mlook release centres the pitch.
    setSetting(app.profile, "cl_freelook", "0");
    app.input.keys.mlookReleased = true;
    turnView(app, 0.0f);
    EXPECT_EQ(app.input.view.pitch, 0.0f);
}

TEST_F(InputRouting, MouseFilterAveragesTwoPassesAndFrozenControlsHoldTheView) {
    makeWorld("box");
    // With m_filter, each turn uses the average of this pass and the last. (-10 + 0) / 2 = -5
    // counts gives 0.75 degrees; then (-10 - 30) / 2 = -20 adds 3, reaching 25 counts in all.
    // Leftward motion raises yaw.
    setSetting(app.profile, "m_filter", "1");
    const float perCount = 0.15f;  // field of view 80, sensitivity 1
    routeEvents(app, {motion(-10, 0)}, size);
    turnView(app, 0.02f);
    EXPECT_NEAR(app.input.view.yaw, 5.0f * perCount, 1e-4f);
    routeEvents(app, {motion(-30, 0)}, size);
    turnView(app, 0.02f);
    EXPECT_NEAR(app.input.view.yaw, 25.0f * perCount, 1e-4f);

    // Frozen controls hold the view, so the third pass turns nothing.
    app.world.world->ui.controlsFrozen = true;
    routeEvents(app, {motion(-30, 0)}, size);
    turnView(app, 0.02f);
    EXPECT_NEAR(app.input.view.yaw, 25.0f * perCount, 1e-4f);
}

TEST_F(InputRouting, TheMouseHoldsStillForEachHeldView) {
    makeWorld("box");
    const struct {
        const char* what;
        void (*hold)(ClientApp&);
    } cases[] = {
        {"frozen controls", [](ClientApp& a) { a.world.world->ui.controlsFrozen = true; }},
        {"absolute player link",
         [](ClientApp& a) {
             tlm::game::PlayerLink link;
             link.absolute = true;
             a.world.world->motion.playerLink = link;
         }},
        {"frozen network player", [](ClientApp& a) { a.player.flags.netFrozen = true; }},
        {"intermission", [](ClientApp& a) { a.player.flags.intermission = true; }},
    };
    // Each case clears every hold, applies one, and checks that 30 counts of leftward motion leave
    // yaw at 0.
    for (const auto& c : cases) {
        app.world.world->ui.controlsFrozen = false;
        app.world.world->motion.playerLink.reset();
        app.player.flags = {};
        app.input.view.yaw = 0.0f;
        c.hold(app);
        routeEvents(app, {motion(-30, 0)}, size);
        turnView(app, 0.02f);
        EXPECT_EQ(app.input.view.yaw, 0.0f) << c.what;
    }
    // A delta link turns the view with its parent; the mouse still looks around.
    app.world.world->motion.playerLink = tlm::game::PlayerLink{};
    app.player.flags = {};
    routeEvents(app, {motion(-30, 0)}, size);
    turnView(app, 0.02f);
    EXPECT_GT(app.input.view.yaw, 0.0f);
}

}  // namespace input_events_test
