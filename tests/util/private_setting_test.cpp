/*
 * Checks that privateSetting marks a setting name as private exactly when "password" appears
 * anywhere in it, in any letter case. Near misses such as "pass" or "passw0rd", and the empty
 * name, are not private.
 */
#include "util/private_setting.hpp"

#include <gtest/gtest.h>

#include <string_view>

using tlm::util::privateSetting;

TEST(PrivateSetting, NamesHoldingPasswordInAnyCaseArePrivate) {
    struct Case {
        std::string_view name;
        bool isPrivate;
    };
    const Case cases[] = {
        {"rcon_password", true},  {"RCON_PASSWORD", true}, {"sv_privatePassword", true},
        {"g_password", true},     {"password", true},      {"passwords_x", true},
        {"pass", false},          {"word", false},         {"", false},
        {"sv_hostname", false},   {"passw0rd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(privateSetting(c.name), c.isPrivate) << '"' << c.name << '"';
}
