/*
 * A setting is private when its lowercased name contains "password".
 */
#include "util/private_setting.hpp"

#include "util/ascii.hpp"

namespace tlm::util {

bool privateSetting(std::string_view name) {
    return asciiLower(name).find("password") != std::string::npos;
}

}  // namespace tlm::util
