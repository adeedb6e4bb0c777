/*
 * Drives ClientInput from key names to the button word built each frame. loadConfig turns bind,
 * unbind and unbindall lines into bindings, and bindOrder keeps one rank per bound key, which
 * formatBindings and keysFor follow. key() maps a press or release of a named key to its bound
 * command, and command() updates button states, stance, toggles and queued commands. Lookups such
 * as commandFromKey and keyDown pass the name through kKeyNames to a canonical key name first.
 * buttons() folds held and tapped states into bits.
 */
#include "game/input/client_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

using tlm::game::ClientInput;
using tlm::game::kKeyNames;

namespace client_input_test {

using Keys = std::vector<std::string>;

// Comparing the counts of distinct names and numbers with the row count proves neither repeats.
// The six listed numbers must have no row at all.
TEST(ClientInputTest, KeyTableHoldsEachNameAndNumberOnce) {
    std::set<std::string> names;
    std::set<int> numbers;
    for (const auto& row : kKeyNames) {
        names.insert(row.name);
        numbers.insert(row.number);
    }
    EXPECT_EQ(names.size(), kKeyNames.size());
    EXPECT_EQ(numbers.size(), kKeyNames.size());
    for (int missing : {148, 149, 152, 179, 180, 181}) EXPECT_EQ(numbers.count(missing), 0u) << missing;
}

// Traced: "" gives -1, and a one-character name gives its char value read signed ("\x80" gives
// -128). "0x" with two lowercase hex digits is parsed ("0x1b" gives 27), uppercase digits give 0,
// and a single digit gives -1. Named keys match in any case, and decimal text is not read as a
// number: "191" gives 129 while kp_enter gives 191.
TEST(ClientInputTest, KeyNumbers) {
    const std::pair<std::string, int> cases[] = {
        {"", -1},         {"a", 97},         {"A", 65},       {"0xFF", 0},         {"0x1b", 27},
        {"0x61", 97},     {"0x0A", 0},       {"0x1", -1},     {"MWHEELUP", 206},   {"mwheelup", 206},
        {"MWheelUp", 206}, {"191", 129},     {"tab", 9},      {"\t", 9},           {"kp_enter", 191},
        {"\x80", -128},   {"NOSUCHKEY", -1}, {"AUX16", 222},  {"semicolon", 59},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(ClientInput::keyNumber(name), number) << name;
}

TEST(ClientInputTest, CanonicalNamesThroughLookups) {
    // keyDown and commandFromKey use the canonical name of a key.
    ClientInput input;
    // Bindings are stored under the names as written; the lookups below reach them through other
    // spellings of the same key.
    input.loadConfig("bind ESCAPE togglemenu\nbind MOUSE1 +attack\nbind 181 x\nbind TAB +scores");
    // "0xc8", that is 200, reaches MOUSE1 but "0xC8" does not, since uppercase hex gives 0. "\t"
    // and "0x09" both reach TAB.
    const std::pair<std::string, std::string> cases[] = {
        {"0x1b", "togglemenu"}, {"escape", "togglemenu"}, {"mouse1", "+attack"}, {"0xc8", "+attack"}, {"0xC8", ""},
        {"181", "x"},           {"\t", "+scores"},        {"0x09", "+scores"},   {"0xFF", ""},
        {"", ""},               {"bogus", ""},
    };
    for (const auto& [name, command] : cases) EXPECT_EQ(input.commandFromKey(name), command) << name;
    // The press is recorded so that keyDown finds it from lowercase; an empty name is never down.
    input.key("MOUSE1", true);
    EXPECT_TRUE(input.keyDown("mouse1"));
    EXPECT_FALSE(input.keyDown("MOUSE2"));
    EXPECT_FALSE(input.keyDown(""));
}

// key(";") finds the binding stored under ";" and runs +forward. commandFromKey and keyDown
// instead go through the canonical name SEMICOLON, which has no binding and is marked down only by
// key("SEMICOLON").
TEST(ClientInputTest, SemicolonIsStoredAsBoundButLookedUpCanonically) {
    ClientInput input;
    input.loadConfig("bind ; +forward");
    EXPECT_EQ(input.bindings.count(";"), 1u);
    EXPECT_EQ(input.commandFromKey(";"), "");
    input.key(";", true);
    EXPECT_TRUE(input.forward.active);
    EXPECT_FALSE(input.keyDown(";"));
    input.key("SEMICOLON", true);
    EXPECT_TRUE(input.keyDown(";"));
}

// Traced rules: the command word and key are case-folded ("BIND x" binds X), and tabs separate
// like spaces. A token starting with // ends the line, but // inside a token or inside quotes is
// kept. A quote groups only when it opens a token, an unclosed one runs to the line's end, and ""
// binds an empty command. Words after the command are ignored. A bind with no command, a bare
// unbind and unknown words change nothing.
TEST(ClientInputTest, ConfigLines) {
    struct Case {
        std::string text;
        std::map<std::string, std::string> bindings;
    };
    const Case cases[] = {
        {"bind a +forward", {{"A", "+forward"}}},
        {"bind K // comment", {}},
        {"bind K \"say // not a comment\"", {{"K", "say // not a comment"}}},
        {"// only a comment\n\n   \n", {}},
        {"BIND x \"open quote", {{"X", "open quote"}}},
        {"bind k say extra words", {{"K", "say"}}},
        {"bind q\"a b\"c d", {{"Q\"A", "b\"c"}}},
        {"bind a x\nunbind A", {}},
        {"bind a x\nbind b y\nunbindall\nbind c z", {{"C", "z"}}},
        {"bind k a//b", {{"K", "a//b"}}},
        {"bind\tk\t\"\"", {{"K", ""}}},
        {"frobnicate a b\nunbind\nbind a", {}},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.loadConfig(c.text);
        EXPECT_EQ(input.bindings, c.bindings) << c.text;
        // bindOrder must hold exactly one entry per binding, also after unbind and unbindall.
        EXPECT_EQ(input.bindOrder.size(), input.bindings.size()) << c.text;
    }
}

// Binding X again gives it a new, later rank, so keysFor and formatBindings list Y first. keysFor
// matches the command in any case, and formatBindings quotes each command after an opening
// unbindall line.
TEST(ClientInputTest, RebindingMovesAKeyToTheEnd) {
    ClientInput input;
    input.loadConfig("bind X +attack\nbind Y +attack\nbind X +attack");
    EXPECT_EQ(input.keysFor("+ATTACK"), (Keys{"Y", "X"}));
    EXPECT_EQ(input.formatBindings(), "unbindall\nbind Y \"+attack\"\nbind X \"+attack\"\n");
    // unbindall empties both maps but leaves nextBindOrder at 3, one step for each bind line seen.
    input.loadConfig("unbindall");
    EXPECT_EQ(input.formatBindings(), "unbindall\n");
    EXPECT_EQ(input.nextBindOrder, 3);
}

// Writing the bindings out and loading them into a fresh input gives equal maps and the same
// order. The later "bind z x" replaced z's first command, and ";" survives the round trip.
TEST(ClientInputTest, FormatThenLoadKeepsBindingsAndOrder) {
    ClientInput input;
    input.loadConfig("bind z \"say hello there\"\nbind MOUSE1 +attack\nbind a +forward\nbind ; weapnext\nbind z x");
    ClientInput copy;
    copy.loadConfig(input.formatBindings());
    EXPECT_EQ(copy.bindings, input.bindings);
    EXPECT_EQ(copy.formatBindings(), input.formatBindings());
    EXPECT_EQ(copy.keysFor("+attack"), Keys{"MOUSE1"});
}

// rebind sets the keys of a command. A new key joins a single bound key as the second one
// ("mouse1" is stored as MOUSE1) and replaces both when two are bound. G, already one of the two,
// leaves F and G as they were. An empty name clears all, and M is taken off +forward.
TEST(ClientInputTest, RebindKeepsAtMostTwoKeys) {
    struct Case {
        std::string config, key;
        Keys after;
    };
    const Case cases[] = {
        {"bind F +attack\nbind G +attack", "MOUSE1", {"MOUSE1"}},
        {"bind F +attack", "mouse1", {"F", "MOUSE1"}},
        {"bind F +attack\nbind G +attack", "G", {"F", "G"}},
        {"bind F +attack\nbind G +attack", "", {}},
        {"bind M +forward", "m", {"M"}},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.loadConfig(c.config);
        input.rebind("+attack", c.key);
        EXPECT_EQ(input.keysFor("+attack"), c.after) << c.config << " / " << c.key;
        EXPECT_EQ(input.bindOrder.size(), input.bindings.size());
    }
}

// addCheatKeyDefaults leaves L on +lookup and gives tlm_godmode no key beyond G. tlm_noclip gains
// N, while tlm_fullbright and F10 end up unbound.
TEST(ClientInputTest, CheatKeyDefaultsFillOnlyFreeKeysAndCommands) {
    ClientInput input;
    input.loadConfig("bind L +lookup\nbind G tlm_godmode");
    input.addCheatKeyDefaults();
    EXPECT_EQ(input.commandFromKey("L"), "+lookup");
    EXPECT_EQ(input.keysFor("tlm_fullbright"), Keys{});
    EXPECT_EQ(input.keysFor("tlm_godmode"), Keys{"G"});
    EXPECT_EQ(input.commandFromKey("F10"), "");
    EXPECT_EQ(input.keysFor("tlm_noclip"), Keys{"N"});
}

// moveScreenshotBackToF12 moves F11's binding only when it is ScreenshotJpeg, in any case, and F12
// is free, and returns whether it moved. Another command, a taken F12 or an empty config leaves
// both keys as they were.
TEST(ClientInputTest, ScreenshotMovesBackToF12) {
    struct Case {
        std::string config;
        bool moved;
        std::string f11, f12;
    };
    const Case cases[] = {
        {"bind F11 ScreenshotJpeg", true, "", "ScreenshotJpeg"},
        {"bind F11 screenshotjpeg\nbind F12 quit", false, "screenshotjpeg", "quit"},
        {"bind F11 screenshot", false, "screenshot", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.loadConfig(c.config);
        EXPECT_EQ(input.moveScreenshotBackToF12(), c.moved) << c.config;
        EXPECT_EQ(input.commandFromKey("F11"), c.f11) << c.config;
        EXPECT_EQ(input.commandFromKey("F12"), c.f12) << c.config;
        // F11 must leave bindOrder exactly when it leaves bindings.
        EXPECT_EQ(input.bindOrder.count("F11"), input.bindings.count("F11"));
    }
}

// A button records up to two holding keys in keys. wasPressed is set only by the press that makes
// the button active, not by a second holder.
TEST(ClientInputTest, TwoKeysHoldAButton) {
    ClientInput input;
    input.loadConfig("bind MOUSE1 +attack\nbind F +attack\nbind G +attack\nbind H +attack");
    input.key("MOUSE1", true);
    EXPECT_TRUE(input.attack.active);
    EXPECT_TRUE(input.attack.wasPressed);
    input.attack.wasPressed = false;
    input.key("F", true);
    EXPECT_FALSE(input.attack.wasPressed);
    input.key("G", true);  // both slots taken: ignored
    EXPECT_EQ(input.attack.keys, (std::array<std::string, 2>{"MOUSE1", "F"}));
    // Releasing G, which never took a slot, changes nothing; the button stays active until its
    // last holder, F, lets go.
    input.key("G", false);
    input.key("MOUSE1", false);
    EXPECT_TRUE(input.attack.active);
    input.key("F", false);
    EXPECT_FALSE(input.attack.active);

    // After F and H take both slots, release with an empty key name clears every slot and turns
    // the button off.
    input.key("F", true);
    input.key("H", true);
    ClientInput::release(input.attack, "");
    EXPECT_FALSE(input.attack.active);
    EXPECT_EQ(input.attack.keys, (std::array<std::string, 2>{}));
    // An empty key name never presses.
    input.command("+attack", true, "");
    EXPECT_FALSE(input.attack.active);
}

// A -name command releases what +name pressed, and +MLOOK matches in any case. Letting mlook go
// sets mlookReleased. A combined command presses both of its buttons and releases both together.
TEST(ClientInputTest, MinusCommandReleases) {
    ClientInput input;
    input.command("+forward", true, "W");
    input.command("-forward", true, "W");
    EXPECT_FALSE(input.forward.active);
    input.command("+MLOOK", true, "M");
    EXPECT_TRUE(input.mlookHeld);
    input.command("+mlook", false, "M");
    EXPECT_FALSE(input.mlookHeld);
    EXPECT_TRUE(input.mlookReleased);
    input.command("+scores", true, "TAB");
    EXPECT_TRUE(input.scoresHeld);
    input.command("+melee_breath", true, "E");
    EXPECT_TRUE(input.melee.active && input.holdbreath.active);
    input.command("+melee_breath", false, "E");
    EXPECT_FALSE(input.melee.active || input.holdbreath.active);
    input.command("+breath_binoculars", true, "B");
    EXPECT_TRUE(input.holdbreath.active && input.binoculars.active);
    input.command("+nosuchbutton", true, "B");
}

// Traced: +moveup raises stanceToggle by one step (2 to 1, 1 to 0) and jumps only from 0, but does
// neither while +movedown is held. +gostand sets 0 at once and jumps from 0 even with the crouch
// key held, yet at 1 with that key held it stays. up is active while SPACE is down whatever the
// stance.
TEST(ClientInputTest, MoveUpAndGoStand) {
    struct Case {
        std::string command;
        int stance;
        bool crouchHeld;
        int stanceAfter;
        bool jumped;
    };
    const Case cases[] = {
        {"+moveup", 1, false, 0, false}, {"+moveup", 0, false, 0, true},  {"+moveup", 2, false, 1, false},
        {"+moveup", 1, true, 1, false},  {"+moveup", 0, true, 0, false},  {"+gostand", 2, false, 0, false},
        {"+gostand", 0, false, 0, true}, {"+gostand", 0, true, 0, true},  {"+gostand", 1, true, 1, false},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.loadConfig("bind SPACE " + c.command + "\nbind C +movedown");
        input.stanceToggle = c.stance;
        if (c.crouchHeld) input.key("C", true);
        input.key("SPACE", true);
        EXPECT_TRUE(input.up.active) << c.command << " " << c.stance;
        EXPECT_EQ(input.stanceToggle, c.stanceAfter) << c.command << " " << c.stance << " " << c.crouchHeld;
        EXPECT_EQ(input.jump.active, c.jumped) << c.command << " " << c.stance << " " << c.crouchHeld;
        input.key("SPACE", false);
        EXPECT_FALSE(input.up.active || input.jump.active);
    }
}

// Commands that act on press only are queued in pendingCommands with their arguments, and ESCAPE's
// release adds nothing. CHATMODETEAM is stored lowercased while "TOGGLEMENU main" keeps its case.
// toggleads flips adsToggle once per press and leaveads clears it. weapnext counts up on press,
// and weapprev issued as a release does nothing.
TEST(ClientInputTest, ImmediateCommandsRunOnPressOnly) {
    ClientInput input;
    input.loadConfig("bind ESCAPE \"TOGGLEMENU main\"\nbind O \"openscriptmenu quick 1\"\nbind T CHATMODETEAM\n"
                     "bind Z toggleads\nbind X weapnext");
    input.key("ESCAPE", true);
    input.key("ESCAPE", false);
    input.key("O", true);
    input.key("T", true);
    EXPECT_EQ(input.pendingCommands, (Keys{"TOGGLEMENU main", "openscriptmenu quick 1", "chatmodeteam"}));
    input.key("Z", true);
    input.key("Z", false);
    EXPECT_TRUE(input.adsToggle);
    input.command("leaveads", true, "");
    EXPECT_FALSE(input.adsToggle);
    input.key("X", true);
    EXPECT_EQ(input.weaponCycle, 1);
    input.command("weapprev", false, "");
    EXPECT_EQ(input.weaponCycle, 1);
    input.command("centerview", true, "");
    EXPECT_TRUE(input.centerViewRequested);
}

// Traced: gocrouch sets 1 and goprone sets 2. togglecrouch goes from 1 to 0 and from 2 to 1, and
// toggleprone from 2 to 0 and from 1 to 2. lowerstance and raisestance move one step and stop at 2
// and 0, and names match in any case.
TEST(ClientInputTest, StanceCommands) {
    struct Case {
        std::string command;
        int before, after;
    };
    const Case cases[] = {
        {"gocrouch", 0, 1},    {"goprone", 1, 2},     {"togglecrouch", 1, 0}, {"togglecrouch", 2, 1},
        {"toggleprone", 2, 0}, {"toggleprone", 1, 2}, {"lowerstance", 0, 1},  {"lowerstance", 2, 2},
        {"raisestance", 2, 1}, {"raisestance", 0, 0}, {"GoProne", 0, 2},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.stanceToggle = c.before;
        input.command(c.command, true, "K");
        EXPECT_EQ(input.stanceToggle, c.after) << c.command << " " << c.before;
        // While +prone is held, every one of these commands leaves stanceToggle alone.
        input.stanceToggle = c.before;
        input.command("+prone", true, "P");
        input.command(c.command, true, "K");
        EXPECT_EQ(input.stanceToggle, c.before) << c.command << " with the prone hold";
    }
    // Cycling waits behind the stance hold too.
    ClientInput held;
    held.command("+movedown", true, "C");
    held.command("weapnext", true, "K");
    EXPECT_EQ(held.weaponCycle, 0);
}

// Each +command on its own gives the listed bits, and +forward and +strafe add none. buttons()
// also clears taps, so the first call after a quick press and release still sees the bit and the
// next call does not.
TEST(ClientInputTest, ButtonWordBitByBit) {
    struct Case {
        std::string command;
        uint32_t bit;
    };
    const Case cases[] = {
        {"+attack", 0x1},      {"+melee", 0x4},       {"+activate", 0x8},     {"+reload", 0x10},
        {"+usereload", 0x20},  {"+leanleft", 0x40},   {"+leanright", 0x80},   {"+binoculars", 0x4000},
        {"+holdbreath", 0x8000}, {"+frag", 0x10000},  {"+smoke", 0x20000},    {"+prone", 0x2100},
        {"+movedown", 0x2200}, {"+speed", 0x1000},    {"+forward", 0x0},      {"+strafe", 0x0},
    };
    for (const Case& c : cases) {
        ClientInput input;
        input.command(c.command, true, "K");
        EXPECT_EQ(input.buttons(false, false), c.bit) << c.command;
        // Released between two calls: still shows once, then not.
        ClientInput tap;
        tap.command(c.command, true, "K");
        tap.command(c.command, false, "K");
        // +prone, +movedown and +speed report only while held, so a tap of them shows nothing.
        const uint32_t once = c.bit == 0x2100 || c.bit == 0x2200 || c.bit == 0x1000 ? 0u : c.bit;
        EXPECT_EQ(tap.buttons(false, false), once) << c.command;
        EXPECT_EQ(tap.buttons(false, false), 0u) << c.command;
    }
    ClientInput input;
    input.command("+moveup", true, "SPACE");
    EXPECT_EQ(input.buttons(false, false), 0x400u);  // jump from standing
    input.command("+moveup", false, "SPACE");
    // The press at stance 1 moved stanceToggle to 0, so it is put back to 1 before reading: up
    // alone gives 0x200, and a true first argument adds 0x400.
    input.stanceToggle = 1;
    input.command("+moveup", true, "SPACE");  // stands up: up only
    input.stanceToggle = 1;
    EXPECT_EQ(input.buttons(false, false), 0x200u);
    EXPECT_EQ(input.buttons(true, false), 0x600u);
    // At stance 2 with the second argument true the word is 0x1100, and adsToggle at stance 0
    // gives 0x1000.
    input.stanceToggle = 2;
    EXPECT_EQ(input.buttons(false, true), 0x1100u);
    input.adsToggle = true;
    input.stanceToggle = 0;
    EXPECT_EQ(input.buttons(false, false), 0x1000u);
    // Holding +speed while adsToggle is set cancels that 0x1000, leaving 0.
    input.command("+speed", true, "SHIFT");
    EXPECT_EQ(input.buttons(false, false), 0x0u);
    // With +prone and +movedown both held, the word is +prone's 0x2100 alone.
    input.command("+prone", true, "Z");
    input.command("+movedown", true, "C");
    EXPECT_EQ(input.buttons(false, false), 0x2100u);
}

}  // namespace client_input_test
