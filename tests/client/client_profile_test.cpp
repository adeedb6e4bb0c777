// The client's setting reader in multiplayer.

#include "client/client_profile.hpp"

#include <gtest/gtest.h>

namespace client_profile_test {

TEST(ClientProfile, MultiplayerDefaultsComeFirstInMultiplayer) {
    tlm::client::ClientProfile profile;
    tlm::ui::MenuEnv env;
    bool multiplayer = false;
    tlm::client::installSettingCallbacks(env, profile, &multiplayer);
    EXPECT_EQ(env.getSetting("sv_hostname"), "");
    EXPECT_EQ(env.getSetting("cl_yawspeed"), "140");
    multiplayer = true;
    EXPECT_EQ(env.getSetting("sv_hostname"), "VF2Host");
    EXPECT_EQ(env.getSetting("SV_MAXCLIENTS"), "20");
    EXPECT_EQ(env.getSetting("sv_mapRotation"), "");
    EXPECT_EQ(env.getSetting("cl_yawspeed"), "140");
    env.setSetting("sv_hostname", "Mine");
    EXPECT_EQ(env.getSetting("sv_hostname"), "Mine");
}

}  // namespace client_profile_test
