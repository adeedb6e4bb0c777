#pragma once

// The records of the game's menus as parsed from menu files, and the library that holds
// them for the whole run.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/menu_script.hpp"

namespace tlm::fs {
class Vfs;
}

namespace tlm::ui {

// Red, green, blue and alpha.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    bool operator==(const Color&) const = default;
};

// x, y, width and height in the virtual 640 x 480 menu space.
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    bool operator==(const Rect&) const = default;
};

struct Point {
    float x = 0;
    float y = 0;

    bool operator==(const Point&) const = default;
};

// A key and the script it runs.
struct ExecKey {
    std::string key;
    Script script;
};

// The fields every menu and item has.
struct Window {
    std::string name;
    std::string group;
    Rect rect;
    int32_t horzAlign = 0;
    int32_t vertAlign = 0;
    Point origin;
    int32_t style = 0;
    int32_t border = 0;
    float borderSize = 1.0f;
    bool visible = false;
    bool decoration = false;
    int32_t ownerDraw = 0;
    int32_t ownerDrawFlag = 0;
    bool textSaveGame = false;
    Color foreColor{1, 1, 1, 1};
    Color backColor;
    Color borderColor;
    Color outlineColor;
    std::string background;
    // Every keyword line of the block, lower-cased, with its argument texts; equal keys in
    // file order.
    std::multimap<std::string, std::vector<std::string>> props;

    // The arguments of the last line of the keyword (any case), or null when there is none.
    const std::vector<std::string>* prop(std::string_view name) const;
};

struct Item : Window {
    struct Column {
        int32_t pos = 0;
        int32_t width = 0;
        int32_t maxChars = 0;
        bool hidden = false;
    };

    struct DvarFloat {
        bool present = false;
        float defaultValue = 0;
        float min = 0;
        float max = 1.0f;
    };

    int32_t type = 0;
    std::string text;
    float textScale = 0.55f;
    int32_t textStyle = 0;
    int32_t textAlign = 0;
    int32_t textFont = 0;
    float textAlignX = 0;
    float textAlignY = 0;
    bool autoWrapped = false;
    bool wrapped = false;
    std::string dvar;
    std::string dvarTest;
    std::vector<std::string> showDvar;
    std::vector<std::string> hideDvar;
    std::vector<std::string> enableDvar;
    std::vector<std::string> disableDvar;
    std::vector<std::string> focusDvar;
    DvarFloat dvarFloat;
    std::vector<std::pair<std::string, float>> dvarFloatList;
    std::vector<std::pair<std::string, std::string>> dvarStrList;
    std::string dvarEnumList;
    Script action;
    Script mouseEnter;
    Script mouseExit;
    Script onFocus;
    Script leaveFocus;
    Script accept;
    float elementWidth = 0;
    float elementHeight = 0;
    bool notSelectable = false;
    int32_t elementType = 0;
    int32_t feeder = 0;
    std::vector<Column> columns;
    Script doubleClick;
    int32_t maxChars = 0;
    int32_t maxPaintChars = 0;
    std::vector<ExecKey> execKey;
};

// Owns its items; never copied.
struct Menu : Window {
    bool fullscreen = false;
    bool popup = false;
    bool outOfBoundsClick = false;
    Color focusColor{1, 1, 1, 1};
    std::string soundLoop;
    float blurWorld = 0;
    int32_t fadeCycle = 0;
    float fadeClamp = 0;
    float fadeAmount = 0;
    float fadeInAmount = 0;
    Script onOpen;
    Script onClose;
    Script onESC;
    std::vector<ExecKey> execKey;
    std::vector<std::unique_ptr<Item>> items;
    std::string sourceFile;
};

// The parsed menus. Problems in menu text never throw: they become lines of `errors`,
// `notes` and `hidden`.
class MenuLibrary {
public:
    struct Globals {
        float fadeClamp = 0;
        int32_t fadeCycle = 0;
        float fadeAmount = 0;
        float fadeInAmount = 0;
    };

    explicit MenuLibrary(const fs::Vfs& vfs) : vfs(vfs) {}
    MenuLibrary(const MenuLibrary&) = delete;
    MenuLibrary& operator=(const MenuLibrary&) = delete;

    // Parses the file; false, with a note, when it is missing.
    bool loadFile(const std::string& name);
    // A list file is a menu file whose "loadmenu" blocks name the files to load.
    bool loadList(const std::string& name);
    // Preprocesses and parses one file's text and merges its menus: a menu replaces every
    // earlier one of its name in any case and goes last. Then loads the files it names.
    void parseSource(std::string_view text, std::string fileName);
    // The first menu of the name in any case, or null.
    Menu* find(std::string_view name) const;
    // No menus, no lines, globals 0.
    void clear();

    // A list file is not loaded again while it is being loaded, nor below this depth.
    static constexpr size_t kMaxLoadDepth = 16;

    const fs::Vfs& vfs;
    Globals globals;
    std::vector<std::unique_ptr<Menu>> menus;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    std::vector<std::string> hidden;

private:
    void merge(std::unique_ptr<Menu> menu);

    std::vector<std::string> loading_;  // normalized names of the files being parsed, outermost first
};

}  // namespace tlm::ui
