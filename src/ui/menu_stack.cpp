/*
 * Keeps the open menus as a stack of pointers into the library, with the current menu, the focused
 * item, editing and drag state, and per-item visibility and colour overrides. The constructor
 * points the env's open, close, focus, visibility, fade and colour slots at this stack's methods,
 * so scripts run through runItem act on it. Opening and closing run the menu's onOpen and onClose
 * scripts, then choose a default focus from the first selectable item. Name-based commands resolve
 * in nameMenu: the menu whose script is running, otherwise the current one.
 */
#include "ui/menu_stack.hpp"

#include <algorithm>

#include "ui/menu_geometry.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// Compares by address, so it answers only for the item objects this menu owns.
bool holds(const Menu& menu, const Item* item) {
    return std::any_of(menu.items.begin(), menu.items.end(), [&](const auto& own) { return own.get() == item; });
}

bool listHolds(const std::vector<std::string>& list, std::string_view value) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return util::equalsIgnoreAsciiCase(entry, value); });
}

bool isSelectableType(int32_t type) {
    switch (type) {
    case 1: case 4: case 6: case 9: case 10: case 11: case 12: case 13: case 14: case 16:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Any callbacks env already had in these slots are replaced; the lambdas capture this stack.
MenuStack::MenuStack(MenuLibrary& library, MenuEnv& env) : library(library), env(env) { installHandlers(); }

void MenuStack::installHandlers() {
    env.open = [this](const std::string& name) { open(name); };
    env.close = [this](const std::string& name) { close(name); };
    env.closeAll = [this] { closeAll(); };
    env.setFocus = [this](const std::string& name) { setFocusByName(name); };
    env.setFocusByDvar = [this](const std::string& setting) { setFocusByDvar(setting); };
    env.setVisible = [this](const std::string& name, bool visible) { setVisible(name, visible); };
    env.fade = [this](const std::string& name, bool fadeOut) { fade(name, fadeOut); };
    env.setItemColor = [this](const std::string& name, const std::string& which, const Color& color) {
        setItemColor(name, which, color);
    };
}

const Menu* MenuStack::nameMenu() const { return scriptMenu ? scriptMenu : current; }

bool MenuStack::isOpen(const Menu* menu) const { return std::find(stack.begin(), stack.end(), menu) != stack.end(); }

bool MenuStack::open(const std::string& name) {
    // One request for "main", with exactly that case, is swallowed and reported as opened.
    if (skipNextMain && name == "main") {
        skipNextMain = false;
        return true;
    }
    const Menu* menu = library.find(name);
    if (!menu || stack.size() >= kMaxOpen) return false;
    // Opening a menu that is already open moves it to the top instead of adding it twice.
    std::erase(stack, menu);
    stack.push_back(menu);
    focus = nullptr;
    current = menu;
    if (!menu->soundLoop.empty() && env.startLoop) {
        const std::string loop = util::asciiLower(menu->soundLoop);
        // The loop restarts only when its lower-cased name differs from the one playing.
        if (loop != loopName) {
            loopName = loop;
            env.startLoop(menu->soundLoop);
        }
    }
    // Focus was cleared before onOpen, so focus set by the script is kept and the default applies
    // only when the script set none.
    runItem(*menu, menu->onOpen);
    if (!focus) {
        const std::vector<const Item*> items = selectable(*menu);
        if (!items.empty()) setFocusItem(items.front());
    }
    return true;
}

void MenuStack::close(const std::string& name) {
    const Menu* menu = library.find(name);
    if (!menu || !isOpen(menu)) return;
    const Menu* oldCurrent = current;
    const Item* oldFocus = focus;
    // The menu leaves the stack before its onClose runs, and its loop stops only when no remaining
    // menu uses the same loop name in any case.
    std::erase(stack, menu);
    const std::string loop = util::asciiLower(menu->soundLoop);
    if (!loopName.empty() && loopName == loop) {
        const bool shared = std::any_of(stack.begin(), stack.end(),
                                        [&](const Menu* open) { return util::asciiLower(open->soundLoop) == loop; });
        if (!shared) {
            loopName.clear();
            if (env.stopLoop) env.stopLoop();
        }
    }
    runItem(*menu, menu->onClose);
    if (menu == oldCurrent) {
        // Falls back to the top menu unless onClose already made another open menu current. Focus
        // is cleared only if onClose left it unchanged.
        if (current == menu || !isOpen(current)) current = stack.empty() ? nullptr : stack.back();
        if (focus == oldFocus) focus = nullptr;
    } else if (focus && ownerOf(focus) == menu) {
        focus = nullptr;
    }
    if (!stack.empty() && !focus && current) {
        const std::vector<const Item*> items = selectable(*current);
        if (!items.empty()) setFocusItem(items.front());
    }
}

// Each menu closes at most once: one that an onClose script opens again stays open, so
// menus reopening each other cannot keep this from ending.
void MenuStack::closeAll() {
    std::vector<const Menu*> closed;
    for (;;) {
        // Rescans from the top each time, because close scripts may open or close other menus.
        const auto next = std::find_if(stack.rbegin(), stack.rend(), [&](const Menu* menu) {
            return std::find(closed.begin(), closed.end(), menu) == closed.end();
        });
        if (next == stack.rend()) return;
        closed.push_back(*next);
        close((*next)->name);
    }
}

void MenuStack::clearDragAndRepeat() {
    sliderDragItem = nullptr;
    sliderDragMenu = nullptr;
    thumbDragItem = nullptr;
    thumbDragMenu = nullptr;
    thumbDragY = 0;
    repeatItem = nullptr;
    repeatMenu = nullptr;
    repeatZone = 0;
    nextRepeat = 0;
    // Restores the initial repeat interval along with clearing every drag and repeat pointer.
    repeatInterval = kRepeatInterval;
    repeatStart = 0;
}

// Empties everything without running onClose scripts; stopLoop is called only if a loop was
// playing.
void MenuStack::reset() {
    stack.clear();
    scriptMenu = nullptr;
    rerouting = false;
    focus = nullptr;
    current = nullptr;
    listStates.clear();
    clearDragAndRepeat();
    editing = false;
    editItem = nullptr;
    cursor = 0;
    editScroll = 0;
    overwrite = true;
    bindItem = nullptr;
    visibilityOverrides.clear();
    itemOverrides.clear();
    if (!loopName.empty()) {
        loopName.clear();
        if (env.stopLoop) env.stopLoop();
    }
}

void MenuStack::resumeLoop() {
    // Does nothing while a loop plays; otherwise starts the loop of the topmost menu that has one.
    if (!loopName.empty() || !env.startLoop) return;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->soundLoop.empty()) continue;
        loopName = util::asciiLower((*it)->soundLoop);
        env.startLoop((*it)->soundLoop);
        return;
    }
}

// Finishes pending fades at once: a fade-out hides the item. A fade-in sets the alpha of the
// override foreColor, or else backColor, to the fadeClamp of the topmost open menu holding the
// item, or 1 when none does.
void MenuStack::settleFades() {
    for (auto& [item, record] : itemOverrides) {
        if (record.fadingOut) visibilityOverrides[item] = false;
        if (record.fadingIn) {
            float clamp = 1;
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if (!holds(**it, item)) continue;
                clamp = (*it)->fadeClamp;
                break;
            }
            (record.hasForeColor ? record.foreColor : record.backColor).a = clamp;
        }
        record.fadingIn = false;
        record.fadingOut = false;
    }
}

// Runs no focus scripts; changeFocus adds those. An editable item starts editing with the cursor
// at 0.
void MenuStack::setFocusItem(const Item* item) {
    focus = item;
    if (item && isEditType(item->type)) {
        startEdit(item);
    } else {
        editing = false;
    }
}

void MenuStack::startEdit(const Item* item) {
    editing = true;
    editItem = item;
    cursor = 0;
    editScroll = 0;
    overwrite = true;
}

void MenuStack::changeFocus(const Item* item) {
    if (item == focus) return;
    // leaveFocus and onFocus run in the item's open owner menu and are skipped when no open menu
    // holds the item.
    if (focus && !focus->leaveFocus.empty()) {
        if (const Menu* owner = ownerOf(focus)) runItem(*owner, focus->leaveFocus);
    }
    setFocusItem(item);
    if (item && !item->onFocus.empty()) {
        if (const Menu* owner = ownerOf(item)) runItem(*owner, item->onFocus);
    }
}

std::vector<const Item*> MenuStack::selectable(const Menu& menu) const {
    std::vector<const Item*> out;
    for (const auto& item : menu.items) {
        // Type 0 items count only when they have an owner-draw value that env.ownerDrawSelectable
        // accepts. Decorations and hidden items never count, and the result keeps file order.
        const bool typed = isSelectableType(item->type) ||
                           (item->type == 0 && item->ownerDraw != 0 && env.ownerDrawSelectable &&
                            env.ownerDrawSelectable(item->ownerDraw));
        if (typed && !item->decoration && itemVisible(*item)) out.push_back(item.get());
    }
    return out;
}

std::vector<const Item*> MenuStack::matching(std::string_view name) const {
    std::vector<const Item*> out;
    const Menu* menu = nameMenu();
    if (!menu) return out;
    for (const auto& item : menu->items) {
        if (util::equalsIgnoreAsciiCase(item->name, name) ||
            (!item->group.empty() && util::equalsIgnoreAsciiCase(item->group, name))) {
            out.push_back(item.get());
        }
    }
    return out;
}

const Menu* MenuStack::ownerOf(const Item* item) const {
    for (const Menu* menu : stack) {
        if (holds(*menu, item)) return menu;
    }
    return nullptr;
}

// Uses selectable, so overrides and setting tests apply; the first hit in file order wins.
const Item* MenuStack::itemAt(const Menu& menu, float x, float y) const {
    for (const Item* item : selectable(menu)) {
        if (insideItem(menu, *item, x, y)) return item;
    }
    return nullptr;
}

// Unlike the member, this counts only type 1 items and the file's visible flag, ignoring every
// override.
const Item* itemAt(const Menu& menu, float x, float y) {
    for (const auto& item : menu.items) {
        if (item->type == 1 && !item->decoration && item->visible && insideItem(menu, *item, x, y)) return item.get();
    }
    return nullptr;
}

// A show, hide or fade override wins over the visible flag from the file.
bool MenuStack::flagVisible(const Item& item) const {
    const auto found = visibilityOverrides.find(&item);
    return found == visibilityOverrides.end() ? item.visible : found->second;
}

bool MenuStack::itemVisible(const Item& item) const {
    if (item.ownerDrawFlag != 0 && env.ownerDrawFlagShown && !env.ownerDrawFlagShown(item.ownerDrawFlag)) return false;
    if (!flagVisible(item)) return false;
    // With dvarTest set, the setting's value must be in showDvar, when that list is given, and
    // must not be in hideDvar. For example, showDvar {"1","2"} with value "3" hides the item.
    if (!item.dvarTest.empty()) {
        const std::string value = env.getSetting ? env.getSetting(item.dvarTest) : std::string();
        if (!item.showDvar.empty() && !listHolds(item.showDvar, value)) return false;
        if (!item.hideDvar.empty() && listHolds(item.hideDvar, value)) return false;
    }
    return true;
}

void MenuStack::setFocusByName(const std::string& name) {
    const Menu* menu = nameMenu();
    if (!menu) return;
    for (const auto& item : menu->items) {
        // Only the first item with the name is tried; if it is hidden, focus stays and no later
        // item is tried.
        if (!util::equalsIgnoreAsciiCase(item->name, name)) continue;
        if (itemVisible(*item)) setFocusItem(item.get());
        return;
    }
}

void MenuStack::setFocusByDvar(const std::string& setting) {
    const Menu* menu = nameMenu();
    if (!menu) return;
    const std::string value = env.getSetting ? env.getSetting(setting) : std::string();
    // Each match sets focus in turn, so the last matching item in file order ends focused, visible
    // or not.
    for (const auto& item : menu->items) {
        if (util::equalsIgnoreAsciiCase(item->dvarTest, setting) && listHolds(item->focusDvar, value)) {
            setFocusItem(item.get());
        }
    }
}

void MenuStack::setVisible(const std::string& name, bool visible) {
    const Menu* menu = nameMenu();
    if (!menu) return;
    for (const auto& item : menu->items) {
        // Unlike matching, names and groups compare here with exact case.
        if (item->name == name || (!item->group.empty() && item->group == name)) visibilityOverrides[item.get()] = visible;
    }
}

void MenuStack::fade(const std::string& name, bool fadeOut) {
    for (const Item* item : matching(name)) {
        // Fades take effect through the record's flags, which settleFades completes; the item is
        // forced visible meanwhile.
        ItemOverride& record = itemOverrides[item];
        record.fadingOut = fadeOut;
        record.fadingIn = !fadeOut;
        visibilityOverrides[item] = true;
    }
}

void MenuStack::setItemColor(const std::string& name, const std::string& which, const Color& color) {
    for (const Item* item : matching(name)) {
        ItemOverride& record = itemOverrides[item];
        // Only these three lower-case names change a colour; any other still leaves an empty
        // record in itemOverrides.
        if (which == "forecolor") {
            record.foreColor = color;
            record.hasForeColor = true;
        } else if (which == "backcolor") {
            record.backColor = color;
            record.hasBackColor = true;
        } else if (which == "bordercolor") {
            record.borderColor = color;
            record.hasBorderColor = true;
        }
    }
}

}  // namespace tlm::ui
