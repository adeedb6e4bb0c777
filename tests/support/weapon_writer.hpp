#pragma once

// Weapon files for tests: the header and the key and value pairs in order.

#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

using WeaponKeys = std::vector<std::pair<std::string, std::string>>;

// "WEAPONFILE", then each key and its value, every token after the first behind a backslash.
std::string weaponFile(const WeaponKeys& keys);

}  // namespace tlm::test
