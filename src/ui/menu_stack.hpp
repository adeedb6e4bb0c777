#pragma once

// The open menus: their order, the current menu and focus, the sound loop, and the
// per-item overrides that scripts set. Every effect outside the menus goes through the
// MenuEnv; the stack fills slots 10, 3, 7 and 11 to 15 with its own handlers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/menu_env.hpp"
#include "ui/menu_records.hpp"

namespace tlm::ui {

// Keeps pointers into the library's menus and items: the owner calls `reset` before the
// library replaces or clears menus. The handlers it installs hold the stack, so it is
// neither copied nor moved.
class MenuStack {
public:
    struct ListState {
        int32_t top = 0;
        int32_t selected = 0;
        int32_t hover = 0;
        int32_t doubleClickUntil = 0;
    };

    // What the painter draws of a list: rows from `first`, the last row, and the part of a
    // row that does not fit below them.
    struct ListLayout {
        int32_t first = 0;
        int32_t rows = 0;
        int32_t last = 0;
        int32_t rest = 0;
    };

    enum class Key : int32_t {
        Up,
        Down,
        Enter,
        Escape,
        Left,
        Right,
        Backspace,
        Delete,
        Home,
        End,
        Insert,
        PageUp,
        PageDown,
        Tab,
        WheelUp,
        WheelDown,
    };

    // The lower-case names that test input gives keys by.
    static const std::array<std::pair<std::string_view, Key>, 10> kKeyNames;
    static std::optional<Key> keyNamed(std::string_view name);

    // Scroll-bar zones of a list.
    static constexpr int32_t kZoneUp = 256;
    static constexpr int32_t kZoneDown = 512;
    static constexpr int32_t kZoneThumb = 1024;
    static constexpr int32_t kZonePageUp = 2048;
    static constexpr int32_t kZonePageDown = 4096;

    struct ItemOverride {
        bool fadingIn = false;
        bool fadingOut = false;
        int32_t nextFadeStep = 0;
        bool hasForeColor = false;
        bool hasBackColor = false;
        bool hasBorderColor = false;
        Color borderColor;
        Color foreColor;
        Color backColor;
    };

    static constexpr size_t kMaxOpen = 16;
    // Scripts nested deeper than this (menus opening each other from onOpen) are not run.
    static constexpr int kMaxScriptDepth = 16;
    // Scripts that one outermost script run may start, so that scripts opening several
    // menus each cannot multiply.
    static constexpr int kMaxNestedRuns = 256;
    static constexpr int32_t kRepeatInterval = 500;

    MenuStack(MenuLibrary& library, MenuEnv& env);
    MenuStack(const MenuStack&) = delete;
    MenuStack& operator=(const MenuStack&) = delete;

    // False for an unknown menu or when kMaxOpen menus are open; an open menu moves to the top.
    bool open(const std::string& name);
    void close(const std::string& name);
    // Closes the open menus top first, each at most once.
    void closeAll();
    // Forgets every open menu and override without running scripts.
    void reset();
    void resumeLoop();
    // Ends every fade at once.
    void settleFades();

    void setFocusItem(const Item* item);
    // Moves the focus, running leaveFocus and onFocus.
    void changeFocus(const Item* item);
    void startEdit(const Item* item);

    std::vector<const Item*> selectable(const Menu& menu) const;
    // Items of the script menu (else the current one) by name or group, ignoring case.
    std::vector<const Item*> matching(std::string_view name) const;
    // The first open menu, bottom first, that holds the item.
    const Menu* ownerOf(const Item* item) const;
    // The first selectable item under the point.
    const Item* itemAt(const Menu& menu, float x, float y) const;

    bool flagVisible(const Item& item) const;
    bool itemVisible(const Item& item) const;

    // Pointer input, in menu coordinates.
    // The first selectable item under the point and the menu where it was taken.
    const Item* hover(float x, float y, const Menu*& outMenu) const;
    void mouseMove(float x, float y);
    // Primary button pressed; true when the click was used.
    bool click(float x, float y);
    // Secondary button pressed: steps a multiple choice back.
    bool clickBack(float x, float y);
    // Ends drags and the arrow repeat.
    void release();
    bool overActiveItem(const Menu& menu, float x, float y) const;
    bool outOfBounds(float x, float y) const;
    // The item's own action for a step of +1 or -1; `drag` lets a press start a slider drag.
    bool activate(const Menu& menu, const Item& item, int step, bool drag, float x);
    void dragTo(float x);

    // Paint queries.
    float cvarValue(const Item& item) const;
    Color foreColor(const Item& item) const;
    Color backColor(const Item& item) const;
    Color borderColor(const Item& item) const;
    // Advances the item's fade by the stack clock; `back` fades the background colour.
    void paintFade(const Menu& menu, const Item& item, bool back);
    float sliderTrackX(const Menu& menu, const Item& item) const;
    float sliderFraction(const Item& item) const;
    float valueTextX(const Menu& menu, const Item& item) const;
    int32_t strIndex(const Item& item) const;
    std::string valueLabel(const Item& item) const;

    // Keyboard, text and bind input.
    void key(Key k);
    // Typed UTF-8 text for the edit field, stored in `codePage`.
    void textInput(std::string_view utf8);
    // A key name while a bind item waits for one.
    void captureKey(const std::string& keyName);
    // A shortcut of the top menu; true when one ran.
    bool execKey(char ch);
    void moveFocus(const Menu& menu, int direction);
    // The byte index n glyphs away; colour codes ("^" and a digit) have no width.
    static int32_t editStep(std::string_view text, int32_t pos, int32_t n);
    void editStore(const Item& item, const std::string& text);

    // List boxes.
    int32_t listZone(const Menu& menu, const Item& item, float x, float y) const;
    void listMouse(const Item& item, int32_t zone);
    void listHover(const Menu& menu, const Item& item, float x, float y);
    bool listKey(const Item& item, Key k);
    // Sets the stack clock and repeats a held scroll arrow.
    void tick(int32_t time);
    void setFeederSelection(int feeder, int row);
    // The queries below create no list state.
    ListState listState(const Item& item) const;
    int32_t listVisible(const Item& item) const;
    int32_t listMaxScroll(const Item& item) const;
    int32_t listThumbY(const Menu& menu, const Item& item) const;
    ListLayout listLayout(const Item& item) const;
    void listClampVisible(const Item& item, ListState& state) const;

    // Runs a script with the menu as script menu.
    void runItem(const Menu& menu, const Script& script);
    // Runs the item's action with its dvar as the environment's itemDvar.
    void runItemAction(const Menu& menu, const Item& item);

    MenuLibrary& library;
    MenuEnv& env;

    std::vector<const Menu*> stack;  // bottom first
    const Menu* current = nullptr;
    const Item* focus = nullptr;
    const Menu* scriptMenu = nullptr;
    bool skipNextMain = false;
    bool rerouting = false;
    std::string loopName;  // lower-cased
    // The newest visibility a script gave each item.
    std::unordered_map<const Item*, bool> visibilityOverrides;
    std::map<const Item*, ItemOverride> itemOverrides;
    std::map<const Item*, ListState> listStates;

    bool editing = false;
    const Item* editItem = nullptr;
    int32_t cursor = 0;
    int32_t editScroll = 0;
    bool overwrite = true;
    int32_t codePage = 1252;

    const Item* bindItem = nullptr;

    const Item* sliderDragItem = nullptr;
    const Menu* sliderDragMenu = nullptr;
    const Item* thumbDragItem = nullptr;
    const Menu* thumbDragMenu = nullptr;
    float thumbDragY = 0;
    const Item* repeatItem = nullptr;
    const Menu* repeatMenu = nullptr;
    int32_t repeatZone = 0;
    int32_t nextRepeat = 0;
    int32_t repeatInterval = kRepeatInterval;
    int32_t repeatStart = 0;
    int32_t now = 0;

private:
    struct ListShape {
        float h = 0;
        float rowH = 0;
        int32_t rows = 0;
        int32_t count = 0;
        int32_t positions = 0;
    };

    const Menu* nameMenu() const;
    bool press(float x, float y, bool secondary);
    bool routeOutOfBounds(float x, float y, bool secondary);
    std::string setting(const std::string& name) const;
    void store(const Item& item, const std::string& value);
    void adjustScroll(const Item& item, std::string_view text);
    bool editKey(Key k);
    ListShape listShape(const Item& item) const;
    void listClick(const Menu& menu, const Item& item, float x, float y);
    void thumbDrag(float y);
    bool isOpen(const Menu* menu) const;
    void clearDragAndRepeat();
    void installHandlers();
    void setFocusByName(const std::string& name);
    void setFocusByDvar(const std::string& setting);
    void setVisible(const std::string& name, bool visible);
    void fade(const std::string& name, bool fadeOut);
    void setItemColor(const std::string& name, const std::string& which, const Color& color);

    int scriptDepth_ = 0;
    int nestedRunsLeft_ = 0;
};

// Runs each command of the script through the environment; `menuName` owns the script.
void runScript(const Script& script, const std::string& menuName, MenuEnv& env);

// The label of a bind item: the first key, or the first two joined by "KEY_OR", or
// "KEY_UNBOUND"; each through `translate`, which gives nothing for an unknown text.
std::string keyBindingLabel(const std::vector<std::string>& keys,
                            const std::function<std::optional<std::string>(const std::string&)>& translate);

// The first visible button of the menu that is not a decoration and holds the point.
const Item* itemAt(const Menu& menu, float x, float y);

}  // namespace tlm::ui
