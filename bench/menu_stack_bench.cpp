// Opening and closing a menu of 60 items whose onOpen and onClose run 8 commands each, and
// the visibility query of an item after 100,000 show and hide commands.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

namespace {

constexpr int kItems = 60;

std::string menuText() {
    // onOpen and onClose hold eight commands each.
    std::string text =
        "menuDef {\nname options\nrect 0 0 640 480\nsoundLoop music_menu\n"
        "onOpen { setdvar ui_page 1 ; show buttons ; hide extras ; play open_sound ; setfocus item_3 ; "
        "fadein item_5 ; setitemcolor item_6 forecolor 1 1 1 1 ; exec \"toggle ui_flag\" }\n"
        "onClose { setdvar ui_page 0 ; hide buttons ; show extras ; play close_sound ; fadeout item_5 ; "
        "setitemcolor item_6 backcolor 0 0 0 1 ; exec \"toggle ui_flag\" ; scriptmenuresponse closed }\n";
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        // Odd items join group buttons and even items group extras, so show and hide of either
        // group touch 30 items.
        text += "itemDef {\nname item_" + n + "\ngroup " + (i % 2 ? "buttons" : "extras") +
                "\ntype 1\nvisible 1\nrect 20 " + std::to_string(10 + 7 * i) + " 200 6\ndvarTest ui_x\n"
                "showDvar { \"1\" ; \"2\" }\naction { play click ; open sub_" + n + " }\n}\n";
    }
    return text + "}\n";
}

struct Loaded {
    Loaded() {
        library.parseSource(menuText(), "ui/options.menu");
        // ui_x set to "2" matches the items' showDvar list.
        fake.settings["ui_x"] = "2";
    }

    tlm::test::GameFolder game;
    // library and stack are initialised in declaration order: library needs game's vfs, and stack
    // needs library and fake.
    tlm::ui::MenuLibrary library{game.vfs()};
    tlm::test::FakeMenuEnv fake;
    tlm::ui::MenuStack stack{library, fake.env};
};

void BM_MenuStackOpenClose(benchmark::State& state) {
    Loaded loaded;
    for (auto _ : state) {
        loaded.stack.open("options");
        loaded.stack.close("options");
        // The fake's record of calls is emptied each iteration so it does not grow across the run.
        loaded.fake.calls.clear();
        benchmark::DoNotOptimize(loaded.stack.focus);
    }
}
BENCHMARK(BM_MenuStackOpenClose);

void BM_MenuStackFlagVisible(benchmark::State& state) {
    Loaded loaded;
    loaded.stack.open("options");
    const tlm::ui::Menu& menu = *loaded.library.find("options");
    std::vector<tlm::ui::Script> scripts;
    for (int i = 0; i < kItems; ++i) {
        // Script 2i shows item i and script 2i + 1 hides it, 120 scripts in all.
        scripts.push_back({{"show", "item_" + std::to_string(i)}});
        scripts.push_back({{"hide", "item_" + std::to_string(i)}});
    }
    // The index steps by 7 modulo 120; since 7 and 120 share no factor, every script is run.
    for (int i = 0; i < 100000; ++i) loaded.stack.runItem(menu, scripts[static_cast<size_t>(i * 7) % scripts.size()]);
    // Item 7 is odd and so belongs to group buttons.
    const tlm::ui::Item& item = *menu.items[7];
    for (auto _ : state) benchmark::DoNotOptimize(loaded.stack.flagVisible(item));
}
BENCHMARK(BM_MenuStackFlagVisible);

}  // namespace
