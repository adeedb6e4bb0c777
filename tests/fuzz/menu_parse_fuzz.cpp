// Random menu files into the menu library. The input holds a menu file, a file it may
// include and a list file, split at its first two 0 bytes.
#include <set>
#include <string>

#include "fs/vfs.hpp"
#include "fuzz.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_preprocessor.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

using tlm::fuzz::check;

// The odd seed tries a define naming itself, an unclosed quote, a lower-case menudef and a
// backslashed upper-case list path.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"menus",
         "#include \"ui/defs.h\"\n#ifdef WIDE\nmenuDef {\nname Main\nrect 0 0 W 480 1 2\norigin 5 5\n"
         "onOpen { play a ; open b close c ; uiScript startserver setdvar x 1 }\nexecKey q { close Main }\n"
         "itemDef {\nname list\ncolumns 2 0 100 10\n5 0 1\ndvarFloat ui_x 0.5 0 2\nshowDvar { \"1\" ; \"2\" }\n"
         "action { \"}\" ; close m }\nownerDrawFlag 4\nownerDrawFlag 8\n}\n}\n#endif\nstray\n"s +
             '\0' + "#define WIDE\n#define W 640 /* wide */\nassetGlobalDef { fadeClamp 1 fadeCycle 2 }\n" + '\0' +
             "menuDef { name main }\nloadMenu { ui/a.menu \"ui/list.txt\" ui/missing.menu }\n"},
        {"odd", "#define A A\nA\n\"{\nmenudef\0#include \"ui/inc.h\"\0loadmenu { UI\\LIST.TXT }"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::GameFolder game;
    const std::string_view input = tlm::fuzz::input(data, size);
    const auto [menu, include, list] = tlm::fuzz::splitAtZeros(input);
    // The menu text is also stored as ui/a.menu, so loadMenu lines and includes can reach the menu
    // itself.
    game.add("ui/a.menu", menu);
    // Both include names the seeds use, defs.h and inc.h, hold the second part.
    game.add("ui/defs.h", include);
    game.add("ui/inc.h", include);
    game.add("ui/list.txt", list);

    {
        std::vector<std::string> errors;
        std::vector<tlm::ui::Token> tokens;
        tlm::ui::Preprocessor preprocessor(game.vfs(), errors);
        // The preprocessor runs alone first, so its work counter can be checked against its
        // output.
        preprocessor.run(menu, "ui/a.menu", tokens, 0);
        size_t output = 0;
        // Each token counts as its text plus one; e.g. tokens menuDef and { give 8 + 2 = 10, a
        // total that must not exceed the work done, which in turn must not exceed the limit.
        for (const auto& token : tokens) output += 1 + token.text.size();
        check(output <= preprocessor.work() && preprocessor.work() <= preprocessor.workLimit());
    }

    tlm::ui::MenuLibrary library(game.vfs());
    library.parseSource(menu, "ui/a.menu");
    library.loadList("ui/list.txt");
    std::set<std::string> names;
    for (const auto& m : library.menus) {
        // Menu names must be unique regardless of ASCII case, and find must return that very menu
        // for its own name.
        check(names.insert(tlm::util::asciiLower(m->name)).second);
        check(library.find(m->name) == m.get());
    }
    return 0;
}
