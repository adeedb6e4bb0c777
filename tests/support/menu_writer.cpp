/*
 * Generates menu source text for menu-parser tests. kMenuDefinitions is a guarded header of
 * macros, and generatedMenu writes a menu that includes it and uses those macros in properties,
 * script blocks and item definitions. Each button is shown only when the ui_page dvar equals the
 * menu's number or "all". selfDoublingMenu and recursiveDefinitions return macro text meant to
 * stress expansion limits.
 */
#include "support/menu_writer.hpp"

namespace tlm::test {

const char* const kMenuDefinitions =
    "#ifndef MENUDEF_H\n#define MENUDEF_H\n"
    "#define ITEM_TYPE_TEXT 0\n#define ITEM_TYPE_BUTTON 1\n#define ITEM_TYPE_LISTBOX 6\n"
    "#define ITEM_ALIGN_CENTER 1\n#define ITEM_TEXTSTYLE_SHADOWED 3\n#define WINDOW_STYLE_FILLED 1\n"
    "#define HORIZONTAL_ALIGN_CENTER 2\n#define VERTICAL_ALIGN_TOP 1\n"
    "#define COLOR_FOCUSED 0.95 0.9 0.6 1\n#define COLOR_UNFOCUSED 0.7 0.7 0.7 0.8\n"
    "#define PLAY_CLICK play \"mouse_click\"\n#endif\n";

const char* const kMenuDefinitionsName = "ui/menudef.h";

std::string generatedMenu(int file, int items) {
    const std::string name = "menu_" + std::to_string(file);
    std::string text = "#include \"ui/menudef.h\"\n\n{\n  menuDef\n  {\n    name \"" + name +
                       "\"\n    fullscreen 1\n    rect 0 0 640 480\n    focusColor COLOR_FOCUSED\n"
                       "    style WINDOW_STYLE_FILLED\n    soundloop \"music_mainmenu\"\n"
                       "    onOpen { setdvar ui_page " + std::to_string(file) + " ; show main_buttons ; }\n"
                       "    onEsc { close " + name + " ; open main }\n"
                       "    execKeyInt 13 { PLAY_CLICK ; close " + name + " }\n";
    // With items of 0 the menu has only its header properties and closing braces.
    for (int i = 0; i < items; ++i) {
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

std::string selfDoublingMenu() {
    return "#define A definEEEEEEEEEEEEEEEEEEEEEA#define A A\nA\n\"{ menudef\n#inclu \"{ menudef A\n";
}

std::string recursiveDefinitions(size_t bytes) {
    std::string text;
    // Macro Mi expands to M(i+1) and M(i/2), so for example M0 gives "M1 M0" and M2 gives "M3 M1",
    // each name pointing back to earlier ones. The loop stops as soon as the text reaches `bytes`,
    // so the result can overrun it by one line.
    for (int i = 0; text.size() < bytes; ++i) {
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i / 2) + "\n";
    }
    // The final use of M0 is what starts the expansion. Without it the file would only define
    // macros.
    return text + "M0\n";
}

}  // namespace tlm::test
