// Random texts into the parser of a server's weapon-class list.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "game/bots/weapon_classes.hpp"

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"mixed", "SMG; Rifle smg"},
        {"all", "all"},
        {"grenades", "grenades,\tbolt"},
        {"none", "none, sniper"},
        {"unknown", "pistol"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = tlm::fuzz::input(data, size);
    tlm::game::MpWeaponSelection selection;
    // A sentinel value. A failed parse must leave it as is, leave classes empty and keep grenades
    // set.
    selection.list = "untouched";
    const std::string error = tlm::game::mpParseWeaponList(input, selection);
    if (!error.empty()) {
        check(selection.list == "untouched" && selection.classes.empty() && selection.grenades);
        return 0;
    }
    // Success: known classes in canonical order, each once, joined into the list.
    const std::vector<std::string>& names = tlm::game::mpWeaponClassNames();
    // A success must name at least one class.
    check(!selection.classes.empty());
    std::string list;
    size_t last = 0;
    // Positions must strictly rise, which proves both the canonical order and that no class
    // repeats. For example, "SMG; Rifle smg" must give each class once.
    for (size_t i = 0; i < selection.classes.size(); ++i) {
        const auto at = std::find(names.begin(), names.end(), selection.classes[i]);
        check(at != names.end());
        const size_t position = static_cast<size_t>(at - names.begin());
        check(i == 0 || position > last);
        last = position;
        list += (i == 0 ? "" : ",") + selection.classes[i];
    }
    // The list must be exactly the classes joined by commas, with no spaces.
    check(selection.list == list);
    return 0;
}
