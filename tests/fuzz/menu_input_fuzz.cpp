// Menu input as events over the fixture menus: pointer moves, clicks, secondary clicks,
// releases, keys, UTF-8 text, key names, clock ticks, shortcuts, menus opened, and changes of
// a list feeder's row count; after each event every open item is asked what the painter
// asks. A list's first row never goes below 0 and the edit cursor stays within its text.
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "support/client/menu_fixture.hpp"
#include "ui/menu_paint.hpp"

using tlm::fuzz::check;

namespace {

using tlm::ui::MenuStack;

const std::string kExtraMenus =
    "menuDef {\nname popup\npopup\nrect 200 200 100 100\n"
    "itemDef {\nname ok\ntype 1\nvisible 1\nrect 0 0 40 20\naction { close popup }\n}\n}\n"
    "menuDef {\nname small\noutOfBoundsClick\nrect 400 300 100 50\nonClose { open popup }\nonESC { close small }\n"
    "itemDef {\nname edit\ntype 4\nvisible 1\nrect 0 0 100 20\ndvar name\nmaxChars 4\n}\n}\n"
    "menuDef {\nname log\nrect 0 0 640 480\nfullscreen 1\nfadeCycle 5\nfadeAmount 0.2\nfadeInAmount 0.2\nfadeClamp 1\n"
    "onOpen { fadein lines }\n"
    "itemDef {\nname lines\ntype 6\nvisible 1\nrect 10 10 300 200\nfeeder 9\nelementHeight 15\nnotSelectable\n}\n"
    "itemDef {\nname tiny\ntype 6\nvisible 1\nrect 320 10 30 40\nfeeder 3\nelementHeight 0.5\n"
    "doubleClick { close log }\n}\n}\n";

const char* const kMenus[] = {"controls", "popup", "small", "log"};
const char* const kKeyNames[] = {"DEL", "GRAVE", "`", "ESCAPE", "F", "MOUSE1"};

void paintQueries(MenuStack& stack) {
    const std::vector<const tlm::ui::Menu*> open = stack.stack;
    for (const tlm::ui::Menu* menu : open) {
        for (const auto& own : menu->items) {
            const tlm::ui::Item& item = *own;
            if (!stack.itemVisible(item)) continue;
            stack.paintFade(*menu, item, false);
            stack.paintFade(*menu, item, true);
            stack.foreColor(item);
            stack.backColor(item);
            stack.borderColor(item);
            tlm::ui::borderBars(item.border, item.rect.x, item.rect.y, item.rect.w, item.rect.h, item.borderSize);
            stack.valueTextX(*menu, item);
            stack.valueLabel(item);
            stack.sliderFraction(item);
            if (item.type != 6) continue;
            const MenuStack::ListLayout layout = stack.listLayout(item);
            check(layout.first >= 0);
            stack.listThumbY(*menu, item);
            stack.listMaxScroll(item);
        }
    }
    for (const auto& [item, state] : stack.listStates) check(state.top >= 0);
    if (stack.editing && stack.editItem && stack.editItem == stack.focus) {
        const std::string text = stack.env.getSetting(stack.editItem->dvar);
        check(stack.cursor >= 0 && static_cast<size_t>(stack.cursor) <= text.size());
        check(stack.editScroll >= 0 && stack.editScroll <= stack.cursor);
    }
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        // Row clicks, a held arrow, keys, and the rows taken away.
        {"lists", "\x0a\x00\x07\xff\x01\x87\x45\x07\x10\x01\x87\x45\x01\xba\x5a\x07\x80\x07\x80\x07\x80"
                  "\x03\x04\x01\x08\x00\x00\x04\x09\x04\x00"s},
        // Typing with colour codes, cursor keys, another code page, Escape.
        {"edit", "\x0a\x00\x01\x0f\x67\x05\x04" "a^1b" "\x04\x04\x04\x06\x0b\xff\x05\x02\xc5\x82\x04\x03"s},
        // A click outside an out-of-bounds menu, a popup, a fading list, a bind.
        {"popups", "\x0a\x00\x0a\x02\x01\x0f\x0d\x0a\x03\x04\x01\x07\x10\x07\x10\x0a\x01\x02\x00\x00"
                   "\x01\x52\x6c\x04\x03\x0a\x00\x01\x0f\x94\x06\x00"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::GameFolder game;
    tlm::ui::MenuLibrary library(game.vfs());
    library.parseSource(tlm::test::menuFixtureText() + kExtraMenus, "ui/fuzz.menu");
    tlm::test::FakeMenuEnv fake;
    fake.enumLists["modes"] = {"640x480", "800x600"};
    fake.feeders[3] = std::vector<std::string>(12, "row");
    MenuStack stack(library, fake.env);
    tlm::fuzz::Reader reader(tlm::fuzz::input(data, size));
    int32_t now = 0;
    while (!reader.done()) {
        const uint8_t op = reader.byte() % 12;
        float x = 0;
        float y = 0;
        if (op <= 2) {  // points cover the 640 x 480 space and a little beyond it
            x = static_cast<float>(reader.byte()) * 2.75f - 20;
            y = static_cast<float>(reader.byte()) * 2.0f - 10;
        }
        switch (op) {
        case 0: stack.mouseMove(x, y); break;
        case 1: stack.click(x, y); break;
        case 2: stack.clickBack(x, y); break;
        case 3: stack.release(); break;
        case 4: stack.key(static_cast<MenuStack::Key>(reader.byte() % 16)); break;
        case 5: {
            std::string text;
            for (uint8_t n = reader.byte() % 8; n > 0; --n) text += static_cast<char>(reader.byte());
            stack.textInput(text);
            break;
        }
        case 6: stack.captureKey(kKeyNames[reader.byte() % std::size(kKeyNames)]); break;
        case 7:
            now += reader.byte() * 4;
            stack.tick(now);
            break;
        case 8: fake.feeders[reader.byte() % 2 ? 9 : 3].resize(reader.byte()); break;
        case 9: stack.execKey(static_cast<char>(reader.byte())); break;
        case 10: stack.open(kMenus[reader.byte() % std::size(kMenus)]); break;
        default: {
            const uint8_t b = reader.byte();
            if (b == 255) stack.codePage = stack.codePage == 1250 ? 1252 : 1250;
            else stack.setFeederSelection(b % 2 ? 9 : 3, static_cast<int>(b) - 100);
            break;
        }
        }
        check(!stack.rerouting);
        paintQueries(stack);
    }
    return 0;
}
