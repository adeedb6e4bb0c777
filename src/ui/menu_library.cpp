/*
 * Loads menu definitions through the virtual file system into a library of menus found by name
 * ignoring ASCII case. A missing file adds a note and returns false; otherwise its bytes are
 * parsed under the file's name. merge replaces any menu of the same name, and clear empties every
 * collection and resets the globals.
 */
#include <algorithm>
#include <optional>

#include "fs/vfs.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

// Property names are looked up lowercased. When a name occurs several times, the last value wins.
const std::vector<std::string>* Window::prop(std::string_view name) const {
    const auto [first, last] = props.equal_range(util::asciiLower(name));
    return first == last ? nullptr : &std::prev(last)->second;
}

bool MenuLibrary::loadFile(const std::string& name) {
    const std::optional<std::vector<uint8_t>> bytes = vfs.read(name);
    if (!bytes) {
        notes.push_back("menu file not found: " + name);
        return false;
    }
    parseSource(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name);
    return true;
}

bool MenuLibrary::loadList(const std::string& name) { return loadFile(name); }

Menu* MenuLibrary::find(std::string_view name) const {
    const std::string lower = util::asciiLower(name);
    for (const auto& menu : menus) {
        if (util::asciiLower(menu->name) == lower) return menu.get();
    }
    return nullptr;
}

void MenuLibrary::clear() {
    menus.clear();
    errors.clear();
    notes.clear();
    hidden.clear();
    globals = Globals{};
}

void MenuLibrary::merge(std::unique_ptr<Menu> menu) {
    std::erase_if(menus, [&](const auto& old) { return util::equalsIgnoreAsciiCase(old->name, menu->name); });
    menus.push_back(std::move(menu));
}

}  // namespace tlm::ui
