/*
 * Fills a game folder with a player animation fixture. The script and tree texts are written as
 * they stand. The tree text is then split on whitespace to find its leaves, and each leaf gets a
 * two-frame animation file at its rate from kPlayerAnimRates, or 10 when it is not listed. The
 * script, tree and rate table must agree by name. The tree is the only source of leaves, so a leaf
 * named only in the script gets no animation file.
 */
#include "support/player_anim_files.hpp"

#include "support/xanim_writer.hpp"

#include <sstream>

namespace tlm::test {

// Each leaf named here appears in kPlayerAnimTreeText under the group of the same body part. There
// are 21 leaves in all, and the run and death defaults each list three of them.
const char* const kPlayerAnimScriptText = R"(// Player animations of the test fixture
defines
set movetype moving = walk and run
set playeranimtype small = pistol and smg

animations
state combat
{
    idle
    {
        playeranimtype rifle
        {
            both stand_rifle
        }
        default
        {
            legs stand_idle
        }
    }
    run
    {
        strafing left
        {
            legs run_left
        }
        default
        {
            legs run_a
            legs run_b
            legs run_c
        }
    }
    walk
    {
        default
        {
            legs walk_fwd
        }
    }
    climbup
    {
        default
        {
            torso climb_arms legs climb_up
        }
    }
    climbdown
    {
        default
        {
            legs climb_down
        }
    }
    mantle_up_45
    {
        default
        {
            both mantle_45
        }
    }
}
state noncombat
{
    idle
    {
        default
        {
            legs relaxed
        }
    }
}

events
jump
{
    default
    {
        legs jump_legs duration 600
    }
}
reload
{
    default
    {
        torso reload_torso
    }
}
fireweapon
{
    movetype moving
    {
        both fire_both blendtime 100 duration 200
    }
    default
    {
        torso fire_torso duration 100
    }
}
shellshock
{
    default
    {
        both shock_both duration 300
    }
}
death
{
    playeranimtype small
    {
        both death_small duration 900
    }
    default
    {
        both death_a
        both death_b
        both death_c
    }
}
)";

const char* const kPlayerAnimTreeText = R"(root
{
    legs
    {
        stand_idle run_a run_b run_c run_left walk_fwd climb_up climb_down jump_legs relaxed
    }
    torso
    {
        reload_torso fire_torso climb_arms
    }
    both
    {
        stand_rifle mantle_45 fire_both shock_both death_small death_a death_b death_c
    }
}
)";

// With two frames the length is one frame step, so rate 2 gives 1000 / 2 = 500 ms and the default
// rate 10 gives 100 ms.
const std::vector<std::pair<std::string, int16_t>> kPlayerAnimRates = {
    {"reload_torso", 2},  // 500 ms
    {"death_a", 4},       // 250 ms
    {"death_b", 2},       // 500 ms
    {"death_c", 1},       // 1000 ms
};

std::string twoFrameAnim(int16_t frameRate) {
    XAnimFile file;
    file.frameCount = 2;
    file.frameRate = frameRate;
    return writeXAnim(file);
}

void addPlayerAnimFiles(GameFolder& folder) {
    folder.add("mp/playeranim.script", kPlayerAnimScriptText);
    folder.add("animtrees/multiplayer.atr", kPlayerAnimTreeText);
    std::istringstream words(kPlayerAnimTreeText);
    for (std::string word; words >> word;) {
        // Braces and group names are the only other words in the tree; a new group name must be
        // listed here, or it gets an animation file of its own.
        if (word == "{" || word == "}" || word == "root" || word == "legs" || word == "torso" || word == "both") continue;
        int16_t rate = 10;
        for (const auto& [leaf, r] : kPlayerAnimRates) {
            if (leaf == word) rate = r;
        }
        // The file is named by the bare leaf, with no extension, so a leaf occurring twice in the
        // tree would be written twice under one name.
        folder.add("xanim/" + word, twoFrameAnim(rate));
    }
}

}  // namespace tlm::test
