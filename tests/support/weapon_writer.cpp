/*
 * Serializes ordered key and value pairs into weapon-file text; {{"a", "1"}} gives
 * "WEAPONFILE\a\1".
 */
#include "support/weapon_writer.hpp"

namespace tlm::test {

std::string weaponFile(const WeaponKeys& keys) {
    std::string text = "WEAPONFILE";
    for (const auto& [key, value] : keys) text += "\\" + key + "\\" + value;
    return text;
}

}  // namespace tlm::test
