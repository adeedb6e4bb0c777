// The one-shot view's menu staging over a menu stack that records what it is asked.

#include "client/shot/shot_menus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shot_menus_test {

using tlm::client::ShotMenuActions;
using tlm::client::ShotMenuSwitches;

// Every call as one line, in order.
struct Recorder {
    // Each callback appends one line here in call order. stage returns the whole vector and never
    // clears it, so each test stages a fresh Recorder.
    std::vector<std::string> calls;
    // Returned by the multiplayer callback. switchToMultiplayer sets it, so any later query within
    // the same staging sees true.
    bool multiplayer = false;
    // pressNamed accepts only these tokens. Any other token gets false, so the staging goes on to
    // its other key rules.
    std::vector<std::string> named{"bs", "text:ab"};  // tokens the named-key table takes

    // std::to_string prints six decimals. Trailing zeros are cut first, then a bare trailing dot:
    // 320.000000 becomes "320", 7.500000 becomes "7.5", and 0.000000 becomes "0." and then "0".
    static std::string num(float v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }

    ShotMenuActions actions() {
        ShotMenuActions a;
        a.setSetting = [this](const std::string& n, const std::string& v) { calls.push_back("set " + n + "=" + v); };
        a.multiplayer = [this] { return multiplayer; };
        a.switchToMultiplayer = [this] {
            multiplayer = true;
            calls.push_back("mp menus");
        };
        a.closeAll = [this] { calls.push_back("close all"); };
        a.open = [this](const std::string& m) { calls.push_back("open " + m); };
        a.loadScreen = [this](const std::string& g, const std::string& m) { calls.push_back("load " + g + " " + m); };
        // Returns whether the token was taken. Only names listed in named produce a "named" line.
        a.pressNamed = [this](const std::string& t) {
            for (const std::string& n : named)
                if (n == t) {
                    calls.push_back("named " + t);
                    return true;
                }
            return false;
        };
        a.reloadPending = [this] { calls.push_back("reload"); };
        a.mouseMove = [this](float x, float y) { calls.push_back("move " + num(x) + "," + num(y)); };
        a.click = [this](float x, float y) { calls.push_back("click " + num(x) + "," + num(y)); };
        a.release = [this] { calls.push_back("release"); };
        a.captureKey = [this](const std::string& k) { calls.push_back("bind " + k); };
        a.key = [this](int k) { calls.push_back("key " + std::to_string(k)); };
        a.settleFades = [this] { calls.push_back("settle"); };
        return a;
    }

    std::vector<std::string> stage(const ShotMenuSwitches& switches) {
        // The cursor is set to -1 before staging. Any 320/240 or 100/0 seen afterwards was
        // therefore written by stageShotMenus, not left over from construction.
        cursorX = cursorY = -1.0f;
        tlm::client::stageShotMenus(switches, actions(), cursorX, cursorY);
        return calls;
    }

    float cursorX = 0.0f;
    float cursorY = 0.0f;
};

using Calls = std::vector<std::string>;

TEST(ShotMenus, MenuOptionAloneOpensMainAndSettles) {
    Recorder r;
    // With default switches the main menu opens, fades settle, and the cursor is centred at
    // 320,240.
    EXPECT_EQ(r.stage({}), (Calls{"open main", "settle"}));
    EXPECT_FLOAT_EQ(r.cursorX, 320.0f);
    EXPECT_FLOAT_EQ(r.cursorY, 240.0f);
}

TEST(ShotMenus, WantedOnlyWithTheOptionOrTheMenuSwitch) {
    ShotMenuSwitches switches;
    switches.keys = "down";
    switches.set = "a=1";
    // Keys and settings alone do not ask for menus. The option flag does, and so does a menu
    // switch that is present even when empty.
    EXPECT_FALSE(tlm::client::shotMenusWanted(false, switches));
    EXPECT_TRUE(tlm::client::shotMenusWanted(true, switches));
    switches.menu = "";
    EXPECT_TRUE(tlm::client::shotMenusWanted(false, switches));
}

TEST(ShotMenus, EmptyMenuSwitchOpensNothing) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "";
    // An empty menu list opens nothing, but the fades are still settled.
    EXPECT_EQ(r.stage(switches), (Calls{"settle"}));
}

TEST(ShotMenus, MenusOpenInOrder) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "main,options_look";
    EXPECT_EQ(r.stage(switches), (Calls{"open main", "open options_look", "settle"}));
}

TEST(ShotMenus, ConnectSwitchesToMultiplayerAndAsksTheLoadScreenWithoutThePrefix) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "connect";
    switches.aliases = "mp/harbor";
    // With aliases "mp/harbor" and no gametype, the staging switches to multiplayer first, then
    // closes all menus, then opens connect. The load screen gets "dm" and "harbor", with the "mp/"
    // prefix cut.
    EXPECT_EQ(r.stage(switches), (Calls{"mp menus", "close all", "open connect", "load dm harbor", "settle"}));
    // Already multiplayer: no switch; the gametype switch is used.
    Recorder mp;
    mp.multiplayer = true;
    switches.gametype = "tdm";
    switches.aliases.reset();
    // Already in multiplayer, so there is no "mp menus" line. The gametype switch replaces "dm",
    // and with aliases reset the map is empty, leaving a trailing space.
    EXPECT_EQ(mp.stage(switches), (Calls{"close all", "open connect", "load tdm ", "settle"}));
}

TEST(ShotMenus, KeyTokensByTheFirstRuleThatTakesThem) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "";
    // Tokens map as follows: down to key 1, enter to 2, esc to 3, up to 0, left to 4, right to 5.
    // A named token is followed by a reload. open: and bindkey: pass their argument on. An
    // unrecognised token like "whatever" ends up as key 2, the same as enter.
    switches.keys = "down,down,enter,bs,open:quit,bindkey:F,esc,up,left,right,whatever";
    EXPECT_EQ(r.stage(switches), (Calls{"key 1", "key 1", "key 2", "named bs", "reload", "open quit", "bind F",
                                        "key 3", "key 0", "key 4", "key 5", "key 2", "settle"}));
}

TEST(ShotMenus, ClickAndHoverMoveTheCursor) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "";
    switches.keys = "click:320/240";
    // A click moves the cursor, clicks, releases, then reloads.
    EXPECT_EQ(r.stage(switches), (Calls{"move 320,240", "click 320,240", "release", "reload", "settle"}));
    Recorder h;
    switches.keys = "hover:100";
    // hover with only an x value reads y as 0 and does not click.
    EXPECT_EQ(h.stage(switches), (Calls{"move 100,0", "settle"}));
    EXPECT_FLOAT_EQ(h.cursorX, 100.0f);
    EXPECT_FLOAT_EQ(h.cursorY, 0.0f);
    Recorder bad;
    switches.keys = "click:abc/7.5";
    // A coordinate that is not a number reads as 0, while the other coordinate keeps its value.
    EXPECT_EQ(bad.stage(switches), (Calls{"move 0,7.5", "click 0,7.5", "release", "reload", "settle"}));
}

TEST(ShotMenus, SettingsSkipPiecesWithoutEqualsAndKeepEmptyValues) {
    Recorder r;
    ShotMenuSwitches switches;
    switches.menu = "";
    switches.set = "ui_a=1,broken,ui_c=";
    // "broken" has no '=' and is dropped. "ui_c=" is kept with an empty value.
    EXPECT_EQ(r.stage(switches), (Calls{"set ui_a=1", "set ui_c=", "settle"}));
    Recorder later;
    switches.set = "x=1,x=2=3";
    // A piece is split at its first '=', so "x=2=3" sets x to "2=3". A repeated name is set again,
    // in order.
    EXPECT_EQ(later.stage(switches), (Calls{"set x=1", "set x=2=3", "settle"}));
}

}  // namespace shot_menus_test
