// The paint queries of one frame over four open menus of 60 items: visibility, fade, the
// three colours, the value position and label of every item, and the layout and thumb of
// two lists of 5,000 rows. Goal: at most 30 microseconds a frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/client/menu_fixture.hpp"

namespace {

// Four menus of 60 items each; the two list items each get 5,000 rows from the fake's feeders.
constexpr int kMenus = 4;
constexpr int kItems = 60;
constexpr int kRows = 5000;

// Item i of a menu: a mix of the kinds a settings page holds.
std::string itemText(int menu, int i) {
    const std::string n = std::to_string(i);
    const std::string dvar = "ui_m" + std::to_string(menu) + "_" + std::to_string(i / 2);
    std::string text = "itemDef {\nname item_" + n + "\nvisible 1\nrect 20 " + std::to_string(20 + 7 * i) +
                       " 300 6\ntext \"Label " + n + "\"\ntextAlign 1\ntextAlignX 40\n";
    // Item 0 of menus 0 and 1 becomes a list (type 6) fed by feeder 1 or 2; it returns early, so
    // it has none of the label lines built above.
    if (i == 0 && menu < 2) {
        return "itemDef {\nname list\ntype 6\nvisible 1\nrect 340 20 280 300\nfeeder " + std::to_string(menu + 1) +
               "\nelementHeight 16\n}\n";
    }
    // The other items cycle through six kinds by i % 6. Items 2k and 2k+1 share one setting name,
    // so items 4 and 5 of menu 2 both use ui_m2_2.
    switch (i % 6) {
    case 0: text += "type 10\ndvarFloat " + dvar + " 0.5 0 1\n"; break;
    case 1: text += "type 17\ndvar " + dvar + "\n"; break;
    // This kind is shown only while ui_page holds 1 or 2.
    case 2: text += "type 11\ndvar " + dvar + "\ndvarTest ui_page\nshowDvar { 1 ; 2 }\n"; break;
    case 3: text += "type 12\ndvar " + dvar + "\ndvarFloatList { \"Low\" 1 \"Mid\" 2 \"High\" 3 }\n"; break;
    case 4: text += "type 13\ndvar " + dvar + "\ndvarEnumList modes\n"; break;
    default: text += "type 1\naction { play click }\n"; break;
    }
    return text + "}\n";
}

std::string menusText() {
    std::string text;
    for (int m = 0; m < kMenus; ++m) {
        text += "menuDef {\nname page_" + std::to_string(m) +
                "\nrect 0 0 640 480\nfadeCycle 10\nfadeAmount 0.01\nfadeInAmount 0.01\nfadeClamp 1\n";
        for (int i = 0; i < kItems; ++i) text += itemText(m, i);
        text += "}\n";
    }
    return text;
}

// The pages over the menu fixture's stack; its own menus stay closed.
struct Frame : tlm::test::MenuFixture {
    Frame() : MenuFixture(menusText()) {
        fake.enumLists["modes"] = {"640x480", "800x600", "1024x768", "1920x1080"};
        fake.feeders[1] = std::vector<std::string>(kRows, "row");
        fake.feeders[2] = std::vector<std::string>(kRows, "row");
        fake.settings["ui_page"] = "1";
        for (int m = 0; m < kMenus; ++m) {
            // i runs to 29, matching the highest i / 2 for 60 items, so every item's setting name
            // gets the value "2".
            for (int i = 0; i < kItems / 2; ++i) fake.settings["ui_m" + std::to_string(m) + "_" + std::to_string(i)] = "2";
            stack.open("page_" + std::to_string(m));
        }
        for (const tlm::ui::Menu* menu : stack.stack) {
            for (const auto& item : menu->items) {
                // Each list's top row is set to 2,500, the middle of its 5,000 rows.
                if (item->type == 6) stack.listStates[item.get()].top = kRows / 2;
            }
        }
        // The last opened menu, page_3, fades out item_5 and colours item_7 red, so fade and
        // colour queries meet changed state.
        stack.runItem(*stack.stack.back(), {{"fadeout", "item_5"}, {"setitemcolor", "item_7", "forecolor", "1", "0", "0", "1"}});
    }
};

void BM_MenuPaintFrame(benchmark::State& state) {
    Frame frame;
    int32_t now = 0;
    for (auto _ : state) {
        // The clock advances 16 units per iteration.
        frame.stack.tick(now += 16);
        for (const tlm::ui::Menu* menu : frame.stack.stack) {
            for (const auto& own : menu->items) {
                const tlm::ui::Item& item = *own;
                if (!frame.stack.itemVisible(item)) continue;
                frame.stack.paintFade(*menu, item, false);
                benchmark::DoNotOptimize(frame.stack.foreColor(item));
                benchmark::DoNotOptimize(frame.stack.backColor(item));
                benchmark::DoNotOptimize(frame.stack.borderColor(item));
                benchmark::DoNotOptimize(frame.stack.valueTextX(*menu, item));
                benchmark::DoNotOptimize(frame.stack.valueLabel(item));
                // Only list items get the layout and thumb queries.
                if (item.type != 6) continue;
                benchmark::DoNotOptimize(frame.stack.listLayout(item));
                benchmark::DoNotOptimize(frame.stack.listThumbY(*menu, item));
            }
        }
    }
}
BENCHMARK(BM_MenuPaintFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
