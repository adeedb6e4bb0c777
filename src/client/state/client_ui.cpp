/*
 * Looks up HUD menus and items by name in a menu library to fill HudRefs in two separate calls,
 * and chooses the save folder. Each ref points into the library's own menus and items, so the
 * library must outlive the refs. A missing menu or item leaves only that ref null.
 */
#include "client/state/client_ui.hpp"

namespace tlm::client {

const ui::Item* hudItem(const ui::MenuLibrary& library, std::string_view menu, std::string_view item) {
    const ui::Menu* found = library.find(menu);
    if (!found) return nullptr;
    // Every item is scanned and the last one with a matching name is kept, so a duplicate later in
    // the menu wins over an earlier one.
    const ui::Item* last = nullptr;
    for (const auto& candidate : found->items)
        if (candidate->name == item) last = candidate.get();
    return last;
}

void takeEarlyHudRefs(const ui::MenuLibrary& library, HudRefs& refs) {
    refs.deadQuote = hudItem(library, "deadscreen", "quote");
    refs.mantleHint = hudItem(library, "MantleHint", "chRect");
    refs.invalidCmdHint = hudItem(library, "InvalidCmdHint", "chRect");
    refs.objectiveInfo = library.find("objectiveinfo");
    // The position is cleared first so that a library without "objectiveinfo" keeps no position
    // from an earlier call. The corner is copied from the menu's rect, not pointed to.
    refs.objectivePos.reset();
    if (refs.objectiveInfo) refs.objectivePos = ui::Point{refs.objectiveInfo->rect.x, refs.objectiveInfo->rect.y};
    refs.objectiveCheckbox = hudItem(library, "objectiveinfo", "objectivecheckbox");
    refs.objectiveHeader = hudItem(library, "objectiveinfo", "objectiveheader");
    refs.holdBreathHint = hudItem(library, "HoldBreathHint", "chRect");
}

void takeLateHudRefs(const ui::MenuLibrary& library, HudRefs& refs) {
    refs.weaponName = hudItem(library, "weaponinfo", "weapname");
    refs.ammoCounterBack = hudItem(library, "weaponinfo", "ammocounterback");
    refs.ammoTexture = hudItem(library, "weaponinfo", "ammotex");
    refs.weaponFireMode = hudItem(library, "weaponinfo", "weaponfiremode");
    refs.cursorHint = hudItem(library, "Cursorhints", "chRect");
    refs.compass = library.find("Compass");
}

std::filesystem::path saveDirectory(const char* saveDirVariable, const std::filesystem::path& base,
                                    const std::filesystem::path& mainFolder) {
    // A set, non-empty variable wins, and an empty one counts as unset. Otherwise a base "B" gives
    // "B/save", and an empty base falls back to the main folder's "save".
    if (saveDirVariable && *saveDirVariable) return saveDirVariable;
    if (!base.empty()) return base / "save";
    return mainFolder / "save";
}

}  // namespace tlm::client
