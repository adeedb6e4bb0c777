// The client's setting reader in multiplayer.

#include "client/state/client_profile.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace client_profile_test {

// The third argument asks for multiplayer defaults. With it, sv_hostname reads "VF2Host" instead
// of "", and the upper-case "SV_MAXCLIENTS" still finds "20". cl_yawspeed reads 140 either way. A
// value set on the profile wins over the multiplayer default.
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

// The menus show the name the player goes by when the profile's settings name none.
TEST(ClientProfile, APlayerNameIsFilledFromTheProfile) {
    // Only players/anna exists, so "anna" is a profile and "default" is not; for "default" the
    // expected name is "player".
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
        // active.txt is rewritten for each case before the profile is filled.
        std::ofstream(dir / "players" / "active.txt") << c.profile << "\n";
        tlm::client::ClientProfile profile;
        profile.playersFolder = dir / "players";
        profile.name = c.profile;
        if (c.stored) profile.settings["name"] = c.stored;
        // A stored empty name is filled just like a missing one, while "Sgt. Bell" is kept.
        tlm::client::fillPlayerName(profile);
        EXPECT_EQ(tlm::client::getSetting(profile, "name"), c.shown);
        // Filling the name must not count as a change to save.
        EXPECT_FALSE(profile.dirty);
    }
}

}  // namespace client_profile_test
