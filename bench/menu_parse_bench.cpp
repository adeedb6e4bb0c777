// Loading the menus of one game mode: a list file naming 60 menu files of 25 items each
// (about 1 MiB in all, in a pack as the game's), every file including a shared file of
// definitions.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "ui/menu_records.hpp"

namespace {

constexpr int kFiles = 60;
constexpr int kItems = 25;

const char* const kDefinitions =
    "#ifndef MENUDEF_H\n#define MENUDEF_H\n"
    "#define ITEM_TYPE_TEXT 0\n#define ITEM_TYPE_BUTTON 1\n#define ITEM_TYPE_LISTBOX 6\n"
    "#define ITEM_ALIGN_CENTER 1\n#define ITEM_TEXTSTYLE_SHADOWED 3\n#define WINDOW_STYLE_FILLED 1\n"
    "#define HORIZONTAL_ALIGN_CENTER 2\n#define VERTICAL_ALIGN_TOP 1\n"
    "#define COLOR_FOCUSED 0.95 0.9 0.6 1\n#define COLOR_UNFOCUSED 0.7 0.7 0.7 0.8\n"
    "#define PLAY_CLICK play \"mouse_click\"\n#endif\n";

std::string menuFile(int file) {
    const std::string name = "menu_" + std::to_string(file);
    std::string text = "#include \"ui/menudef.h\"\n\n{\n  menuDef\n  {\n    name \"" + name +
                       "\"\n    fullscreen 1\n    rect 0 0 640 480\n    focusColor COLOR_FOCUSED\n"
                       "    style WINDOW_STYLE_FILLED\n    soundloop \"music_mainmenu\"\n"
                       "    onOpen { setdvar ui_page " + std::to_string(file) + " ; show main_buttons ; }\n"
                       "    onEsc { close " + name + " ; open main }\n"
                       "    execKeyInt 13 { PLAY_CLICK ; close " + name + " }\n";
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        text += "    itemDef\n    {\n      name \"button_" + n + "\"\n      group main_buttons\n"
                "      text \"@MENU_OPTION_" + n + "\"\n      type ITEM_TYPE_BUTTON\n"
                "      rect 64 " + std::to_string(80 + 14 * i) + " 200 16 HORIZONTAL_ALIGN_CENTER VERTICAL_ALIGN_TOP\n"
                "      textfont 1\n      textscale 0.35\n      textstyle ITEM_TEXTSTYLE_SHADOWED\n"
                "      textalign ITEM_ALIGN_CENTER\n      textalignx 100\n      textaligny 14\n"
                "      forecolor COLOR_UNFOCUSED\n      visible 1\n      dvarTest \"ui_page\"\n"
                "      showDvar { \"" + std::to_string(file) + "\" ; \"all\" }\n"
                "      dvarFloat \"ui_volume_" + n + "\" 0.8 0 1\n"
                "      mouseEnter { play \"mouse_over\" ; setitemcolor button_" + n + " forecolor COLOR_FOCUSED }\n"
                "      mouseExit { setitemcolor button_" + n + " forecolor COLOR_UNFOCUSED }\n"
                "      action { PLAY_CLICK ; setdvar ui_choice " + n + " open submenu_" + n +
                " ; uiScript startserver close " + name + " }\n"
                "      // stripped /* with */ the line\n"
                "    }\n";
    }
    return text + "  }\n}\n";
}

struct Game {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
    size_t bytes = 0;

    Game() {
        std::vector<tlm::test::ZipMember> members = {{"ui/menudef.h", kDefinitions}};
        std::string list = "{\n  loadMenu { ";
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = "ui/menu_" + std::to_string(f) + ".menu";
            members.push_back({name, menuFile(f)});
            bytes += members.back().data.size();
            list += "\"" + name + "\" ";
        }
        members.push_back({"ui/menus.txt", list + "}\n}\n"});
        tlm::test::writeZip(dir / "zk_00.zkd", members);
        vfs.mountDirectory(dir.path(), "english");
    }
};

void BM_MenuListLoad(benchmark::State& state) {
    static const Game game;
    tlm::ui::MenuLibrary library(game.vfs);
    size_t items = 0;
    for (auto _ : state) {
        library.clear();
        library.loadList("ui/menus.txt");
        items = 0;
        for (const auto& menu : library.menus) items += menu->items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["menus"] = static_cast<double>(library.menus.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["KiB"] = static_cast<double>(game.bytes) / 1024.0;
}
BENCHMARK(BM_MenuListLoad)->Unit(benchmark::kMillisecond);

}  // namespace
