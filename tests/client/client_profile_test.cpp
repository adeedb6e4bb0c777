// The client's setting reader in multiplayer.

#include "client/client_profile.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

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

// The menus show the name the player goes by when the profile's settings name none.
TEST(ClientProfile, APlayerNameIsFilledFromTheProfile) {
    tlm::test::TempDir dir;
    std::filesystem::create_directories(dir / "players" / "anna");
    struct Case {
        const char* profile;
        const char* stored;  // the "name" setting before; nullptr: none
        const char* shown;
    };
    for (const Case& c : {Case{"anna", nullptr, "anna"}, Case{"default", nullptr, "player"},
                          Case{"anna", "", "anna"}, Case{"anna", "Sgt. Bell", "Sgt. Bell"}}) {
        SCOPED_TRACE(std::string(c.profile) + " " + (c.stored ? c.stored : "(none)"));
        std::ofstream(dir / "players" / "active.txt") << c.profile << "\n";
        tlm::client::ClientProfile profile;
        profile.playersFolder = dir / "players";
        profile.name = c.profile;
        if (c.stored) profile.settings["name"] = c.stored;
        tlm::client::fillPlayerName(profile);
        EXPECT_EQ(tlm::client::getSetting(profile, "name"), c.shown);
        EXPECT_FALSE(profile.dirty);
    }
}

}  // namespace client_profile_test
