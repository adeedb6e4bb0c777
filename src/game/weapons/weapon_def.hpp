#pragma once

// A weapon file parsed into its keys and values, and the rules by which weapon values and
// names are read.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::game {

// Lower-case keys to value texts as they stand in the file. Immutable once parsed; shared
// as std::shared_ptr<const WeaponDef>.
using WeaponDef = std::map<std::string, std::string, std::less<>>;

// Weapon file text: tokens split at every backslash, the first exactly "WEAPONFILE", then
// key and value pairs (keys lower-cased, a later key replaces an earlier one, a last key
// without a value ignored), then the damage range defaults. None for another header.
std::optional<WeaponDef> parseWeaponFile(std::string_view text);

// The decimal integer at the start of a value (leading blanks skipped, 0 for none), held
// in the 32-bit range.
int32_t weaponValueInt(std::string_view text);
// The number at the start of a value as a double narrowed to a float; 0 for none.
float weaponValueFloat(std::string_view text);

// A name that may go into a file path: not empty, and no '/', '\\', ':', ".." or control
// byte. Weapon and accuracy names come from scripts, maps and remote servers.
bool isPlainFileName(std::string_view name);

}  // namespace tlm::game
