#pragma once

// The open menus: their order, the current menu and focus, the sound loop, and the
// per-item overrides that scripts set. Every effect outside the menus goes through the
// MenuEnv; the stack fills slots 10, 3, 7 and 11 to 15 with its own handlers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    const Menu* nameMenu() const;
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
