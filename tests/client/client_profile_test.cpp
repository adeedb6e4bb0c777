// The client's setting reader in multiplayer.

#include "client/client_profile.hpp"

#include <gtest/gtest.h>

namespace client_profile_test {

// getSetting with its flag true looks up multiplayer defaults, matching names in any letter case,
// and falls back to the shared defaults otherwise. With the flag false, sv_hostname is empty. A
// value set in the profile takes precedence over either default.
TEST(ClientProfile, MultiplayerDefaultsComeFirstInMultiplayer) {
    using tlm::client::getSetting;
    tlm::client::ClientProfile profile;
    EXPECT_EQ(getSetting(profile, "sv_hostname", false), "");
    EXPECT_EQ(getSetting(profile, "cl_yawspeed", false), "140");
    EXPECT_EQ(getSetting(profile, "sv_hostname", true), "VF2Host");
    EXPECT_EQ(getSetting(profile, "SV_MAXCLIENTS", true), "20");
    EXPECT_EQ(getSetting(profile, "sv_mapRotation", true), "");
    EXPECT_EQ(getSetting(profile, "cl_yawspeed", true), "140");
    tlm::client::setSetting(profile, "sv_hostname", "Mine");
    EXPECT_EQ(getSetting(profile, "sv_hostname", true), "Mine");
}

}  // namespace client_profile_test
