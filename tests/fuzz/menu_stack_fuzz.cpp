// Random operations on the menu stack. The input holds a menu file (read as a file under
// "ui_mp/"), a 0 byte, then operations: open, close, close all, reset, focus changes and
// scripts, run on a recording environment.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

using tlm::fuzz::check;

namespace {

// Takes up to length bytes as characters and stops early when the reader runs out, so the result
// can be shorter than asked; length 5 with 3 bytes left gives 3 characters.
std::string text(tlm::fuzz::Reader& reader, size_t length) {
    std::string out;
    for (size_t i = 0; i < length && !reader.done(); ++i) out += static_cast<char>(reader.byte());
    return out;
}

// A menu of the library by index, or a few raw bytes.
std::string menuName(tlm::fuzz::Reader& reader, const tlm::ui::MenuLibrary& library) {
    const uint8_t b = reader.byte();
    // Bytes 0..199 pick an existing menu by index modulo the library size, so these names always
    // resolve; byte 7 with 3 menus picks menu 1.
    if (b < 200 && !library.menus.empty()) return library.menus[b % library.menus.size()]->name;
    // Bytes 200..255 give 0..15 raw bytes (byte 203 reads 3), so opens and closes also meet
    // unknown names. With an empty library, low bytes land here too: the unsigned subtraction
    // wraps, but the modulo still keeps the length within 0..15.
    return text(reader, (b - 200u) % 16);
}

// One byte is read even when the library is empty, which keeps later operations at the same
// offsets; the result is null only for an empty library.
const tlm::ui::Menu* anyMenu(tlm::fuzz::Reader& reader, const tlm::ui::MenuLibrary& library) {
    const uint8_t b = reader.byte();
    return library.menus.empty() ? nullptr : library.menus[b % library.menus.size()].get();
}

// Up to 63 bytes are split on spaces, and the empty pieces from runs of spaces are dropped; "open
// b" becomes the words "open" and "b".
tlm::ui::Script script(tlm::fuzz::Reader& reader) {
    const std::string line = text(reader, reader.byte() % 64);
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        // find returns npos when no space is left, and min clamps that to the line end, so the
        // last word is kept and at then passes the end, which ends the loop.
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return tlm::ui::parseScript(words);
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    // The three menus refer to each other: a's onOpen opens b, b's onOpen opens a, a's onClose
    // opens c, and c's onClose runs closeAll. Opens therefore recurse and closes cascade. The two
    // soundLoop names differ only in case.
    const std::string menus =
        "menuDef {\nname a\nsoundLoop Music\nonOpen { open b ; setfocus x }\nonClose { open c }\n"
        "itemDef {\nname x\ntype 1\nvisible 1\nrect 0 0 10 10\nonFocus { fadeout x }\naction { close a ; open b }\n}\n}\n"
        "menuDef {\nname b\nonOpen { open a ; show x ; hide x }\nitemDef {\nname y\ntype 4\nvisible 1\n}\n}\n"
        "menuDef {\nname c\nsoundLoop music\nonClose { closeAll }\nitemDef {\nname z\ntype 1\nvisible 1\ngroup g\n}\n}\n";
    // Each seed is the menu source, the 0 separator, then operation bytes.
    return {
        {"stack", menus + '\0' + "\x00\x00\x00\x01\x00\x02\x04\x00\x05\x02\x0b" "open c ; setitemcolor g forecolor 1 1 1 1" +
                      "\x01\x01\x03\x00\x02"s},
        {"loops", menus + '\0' + "\x00\x02\x00\x00\x01\x02\x01\x00\x06\x00\x00"s},
    };
}

// The game folder is static and is built once for all runs; the library, environment and stack are
// rebuilt for each input, so no menu state carries over between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::GameFolder game;
    const std::string_view input = tlm::fuzz::input(data, size);
    // Without a 0 byte, the whole input is menu source, and the operation stream is empty because
    // the start offset is clamped to the input size.
    const size_t split = std::min(input.find('\0'), input.size());

    tlm::ui::MenuLibrary library(game.vfs());
    library.parseSource(input.substr(0, split), "ui_mp/fuzz.menu");
    tlm::test::FakeMenuEnv fake;
    tlm::ui::MenuStack stack(library, fake.env);
    tlm::fuzz::Reader reader(input.substr(std::min(split + 1, input.size())));
    while (!reader.done()) {
        // There are seven operations, and any byte that leaves remainder 6 falls to the default,
        // which runs one item's action.
        switch (reader.byte() % 7) {
        case 0: stack.open(menuName(reader, library)); break;
        case 1: stack.close(menuName(reader, library)); break;
        case 2: stack.closeAll(); break;
        case 3: stack.reset(); break;
        case 4: {
            const tlm::ui::Menu* menu = anyMenu(reader, library);
            const uint8_t b = reader.byte();
            const std::vector<const tlm::ui::Item*> items = menu ? stack.selectable(*menu) : std::vector<const tlm::ui::Item*>{};
            // Byte 255, a null menu or a menu without selectable items clears focus. Otherwise the
            // byte picks an item modulo the count; b = 5 with 2 items picks index 1.
            stack.changeFocus(items.empty() || b == 255 ? nullptr : items[b % items.size()]);
            break;
        }
        case 5: {
            const tlm::ui::Menu* menu = anyMenu(reader, library);
            const tlm::ui::Script commands = script(reader);
            // The script bytes are read even when no menu exists, so the stream stays aligned.
            if (menu) stack.runItem(*menu, commands);
            break;
        }
        default: {
            const tlm::ui::Menu* menu = anyMenu(reader, library);
            const uint8_t b = reader.byte();
            if (menu && !menu->items.empty()) stack.runItemAction(*menu, *menu->items[b % menu->items.size()]);
            break;
        }
        }
        // After every operation the stack is no deeper than kMaxOpen and no script menu is left
        // set. The current menu, if there is one, is on the stack, and no menu appears on it
        // twice.
        check(stack.stack.size() <= tlm::ui::MenuStack::kMaxOpen);
        check(stack.scriptMenu == nullptr);
        check(!stack.current || std::find(stack.stack.begin(), stack.stack.end(), stack.current) != stack.stack.end());
        for (const tlm::ui::Menu* menu : stack.stack) check(std::count(stack.stack.begin(), stack.stack.end(), menu) == 1);
        // Fades are settled only after the checks, so the checks see the state exactly as the
        // operation left it.
        stack.settleFades();
    }
    return 0;
}
