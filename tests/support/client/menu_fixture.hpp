#pragma once

// A small library of menus with one item of each kind the stack steps, and a stack over a
// FakeMenuEnv, for the menu input and paint tests, the fuzz target and the benchmark.
//
// "controls" (0 0 640 480): button "play" (10 10 100 20), slider "volume" on snd_volume
// 0.5 in [0, 1] (10 40 200 20, no label: its track starts at 16 and is 84 wide), value text
// "volume_value" on the same row, yes/no "invert" on m_invert (default 1), multiple choice
// "sens" over the floats 1, 2, 3 and "quality" over the texts low/high, enumeration "mode"
// over the value list "modes", edit field "nick" on name (5 bytes painted), numeric field
// "port", name field "alias" (at most 3 bytes), bind item "fire" for +attack, and the list
// "servers" (feeder 3, rows of 20 in a height of 80, at 300 100 200 80). Items are 20 high
// at y 10, 40, 70, ... 280 in that order.

#include <stdexcept>
#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_stack.hpp"

namespace tlm::test {

inline std::string menuFixtureText() {
    return R"(menuDef {
name controls
rect 0 0 640 480
execKey s { play shortcut }
itemDef {
name play
type 1
visible 1
rect 10 10 100 20
action { play pressed }
}
itemDef {
name volume
type 10
visible 1
rect 10 40 200 20
dvarFloat snd_volume 0.5 0 1
}
itemDef {
name volume_value
type 17
visible 1
rect 20 40 100 20
dvar snd_volume
}
itemDef {
name invert
type 11
visible 1
rect 10 70 100 20
dvarFloat m_invert 1 0 1
}
itemDef {
name sens
type 12
visible 1
rect 10 100 100 20
dvar sensitivity
dvarFloatList { "Low" 1 "Mid" 2 "High" 3 }
}
itemDef {
name quality
type 12
visible 1
rect 10 130 100 20
dvar r_quality
dvarStrList { "Low" low "High" high }
}
itemDef {
name mode
type 13
visible 1
rect 10 160 100 20
dvar r_mode
dvarEnumList modes
}
itemDef {
name nick
type 4
visible 1
rect 10 190 100 20
dvar name
maxPaintChars 5
accept { play accepted }
}
itemDef {
name port
type 9
visible 1
rect 10 220 100 20
dvar net_port
}
itemDef {
name alias
type 16
visible 1
rect 10 250 100 20
dvar ui_alias
maxChars 3
}
itemDef {
name fire
type 14
visible 1
rect 10 280 100 20
dvar +attack
}
itemDef {
name servers
type 6
visible 1
rect 300 100 200 80
feeder 3
elementHeight 20
doubleClick { play joined }
}
}
)";
}

struct MenuFixture {
    explicit MenuFixture(const std::string& extraMenus = "") {
        library.parseSource(menuFixtureText() + extraMenus, "ui/fixture.menu");
        fake.enumLists["modes"] = {"640x480", "800x600", "1024x768", "1920x1080"};
    }

    const ui::Menu& menu(const std::string& name) const { return *library.find(name); }
    const ui::Item& item(const std::string& menuName, const std::string& itemName) const {
        for (const auto& i : menu(menuName).items) {
            if (i->name == itemName) return *i;
        }
        throw std::runtime_error("menu fixture: no item " + itemName);
    }
    const ui::Item& item(const std::string& itemName) const { return item("controls", itemName); }

    GameFolder game;
    ui::MenuLibrary library{game.vfs()};
    FakeMenuEnv fake;
    ui::MenuStack stack{library, fake.env};
};

}  // namespace tlm::test
