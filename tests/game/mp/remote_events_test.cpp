/*
 * Drives the functions that apply a remote server's events to a client mirror: weapon events and
 * their sounds for each player, the followed player's sounds, use hints, grenade bounces,
 * explosions, the HUD, objectives, obituaries and local sounds. SetUp writes weapon files into the
 * game folder, starts the mirror and lists one remote player, client 1. It places that player at
 * (100, 200, 0), so positioned sounds can be checked against that point. Sounds are read from the
 * fixture's played list. Several tests turn the mirror flag off to show which calls depend on it.
 */
#include "game/killcam/killcam_state.hpp"
#include "game/mp/remote_events.hpp"
#include "game/world/object_keys.hpp"
#include "remote_fixture.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace remote_events_test {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::script::Value;
using Aliases = std::vector<std::string>;

class RemoteEvents : public tlm::test::RemoteMirrorFixture {
protected:
    void SetUp() override {
        RemoteMirrorFixture::SetUp();
        using tlm::test::weaponFile;
        // Each sound key gets its own alias, so a test can tell which key a sound came from.
        // emptyonly and silent exercise the fallbacks, shotgun the segmented reload and mg42 the
        // turret class.
        folder.add("weapons/mp/kar98k", weaponFile({{"weaponClass", "rifle"},
                                                    {"reloadSound", "kar_reload"},
                                                    {"reloadEmptySound", "kar_reload_empty"},
                                                    {"reloadStartSound", "kar_reload_start"},
                                                    {"reloadEndSound", "kar_reload_end"},
                                                    {"rechamberSound", "kar_bolt"},
                                                    {"rechamberSoundPlayer", "kar_bolt_plr"},
                                                    {"reloadSoundPlayer", "kar_reload_plr"},
                                                    {"meleeSwipeSound", "melee_swing"},
                                                    {"fireSound", "kar_fire"},
                                                    {"pullbackSound", "kar_pull"},
                                                    {"altSwitchSound", "kar_alt"}}));
        folder.add("weapons/mp/emptyonly", weaponFile({{"weaponClass", "rifle"}, {"reloadEmptySound", "only_empty"}}));
        folder.add("weapons/mp/silent", weaponFile({{"weaponClass", "rifle"}}));
        folder.add("weapons/mp/shotgun", weaponFile({{"weaponClass", "spread"}, {"segmentedReload", "1"}}));
        folder.add("weapons/mp/mg42", weaponFile({{"weaponClass", "turret"}}));
        folder.add("weapons/mp/bazooka", weaponFile({{"weaponClass", "rocketlauncher"},
                                                     {"weaponType", "projectile"},
                                                     {"fireSound", "bazooka_fire"}}));
        startMirror();
        tlm::game::mpSetRemotePlayers(*world, {remotePlayer(1)});
        bob = slot(1).player;
        // Overrides the origin set by remotePlayer, so every positioned sound below is expected at
        // (100, 200, 0).
        bob->object->set("origin", Vec3{100, 200, 0});
        bob->object->set("angles", Vec3{0, 90, 0});
        // Drops any sounds played while the mirror started and the player was listed.
        played.clear();
    }

    // Sends every event as client 1, the only listed player.
    void event(int32_t e, const std::string& weapon, float pitch = 0.0f) {
        tlm::game::mpRemotePlayerEvent(*world, 1, e, weapon, pitch);
    }

    Entity* bob = nullptr;
};

TEST_F(RemoteEvents, UseHintsAreStoredAsTheWorldMakesThem) {
    struct Case {
        int32_t kind;
        const char* text;
        const char* item;
        int32_t storedKind;
        const char* weapon;
        const char* storedText;
        bool prompt;
    };
    // Kinds other than 6 keep their kind and text but drop the item. Kind 6 stores kind 0, the
    // lower-cased item and the text, and asks for a prompt only for a known weapon that is not a
    // turret and has empty text. Kind 0 or below clears the hint.
    for (const Case& k : std::vector<Case>{{3, "", "", 3, "", "", false},
                                           {2, "HINT_USE", "KAR98K", 2, "", "HINT_USE", false},
                                           {5, "HINT_X", "", 5, "", "HINT_X", false},
                                           {6, "", "KAR98K", 0, "kar98k", "", true},
                                           {6, "", "MG42", 0, "mg42", "", false},
                                           {6, "PICK", "KAR98K", 0, "kar98k", "PICK", false},
                                           {6, "", "NOSUCH", 0, "nosuch", "", false},
                                           {0, "HINT", "KAR98K", 0, "", "", false},
                                           {-2, "HINT", "", 0, "", "", false}}) {
        // Each case starts from a filled hint, so a clearing case shows.
        tlm::game::mpSetRemoteUseHint(*world, 6, "", "kar98k");
        tlm::game::mpSetRemoteUseHint(*world, k.kind, k.text, k.item);
        const auto& hint = world->weapons.remoteUseHint;
        const std::string where = std::to_string(k.kind) + " " + k.item;
        EXPECT_EQ(hint.kind, k.storedKind) << where;
        EXPECT_EQ(hint.weapon, k.weapon) << where;
        EXPECT_EQ(hint.text, k.storedText) << where;
        EXPECT_EQ(world->weapons.remotePromptWanted, k.prompt) << where;
    }
}

TEST_F(RemoteEvents, TheRemoteWeaponIsLowerCasedInAnyWorld) {
    // The mirror flag is off, yet the name is still lower-cased and stored.
    world->mpState->remoteMirror = false;
    tlm::game::mpSetRemoteWeapon(*world, "KAR98K_Sniper");
    EXPECT_EQ(world->weapons.remoteWeapon, "kar98k_sniper");
}

TEST_F(RemoteEvents, APlayersWeaponAndLean) {
    // A non-empty name is stored as $weapon; the float argument sets walking at 0.5 and clears it
    // at 0.
    tlm::game::mpSetRemotePlayerWeapon(*world, 1, "kar98k", 0.5f);
    EXPECT_TRUE(bob->object->get("$weapon") == Value("kar98k"));
    EXPECT_TRUE(slot(1).animInput.movement.walking);
    // An empty name keeps the weapon already held.
    tlm::game::mpSetRemotePlayerWeapon(*world, 1, "", 0.0f);
    EXPECT_TRUE(bob->object->get("$weapon") == Value("kar98k"));
    EXPECT_FALSE(slot(1).animInput.movement.walking);
    tlm::game::mpSetRemotePlayerWeapon(*world, 2, "kar98k", 1.0f);  // no player there
    EXPECT_EQ(slot(2).player, nullptr);
}

TEST_F(RemoteEvents, ReloadSoundsFallBackAndSetTheReloadFlag) {
    struct Case {
        int32_t event;
        const char* weapon;
        Aliases sounds;
        bool reload;
    };
    // Each row gives an event and weapon, the aliases expected and whether the reload flag is set.
    // emptyonly plays its single sound for both 150 and 151. silent plays nothing yet still flags
    // a reload. shotgun, with segmentedReload, flags a reload on 152 but not on 150.
    for (const Case& k : std::vector<Case>{{150, "kar98k", {"kar_reload"}, true},
                                           {151, "kar98k", {"kar_reload_empty"}, true},
                                           {150, "emptyonly", {"only_empty"}, true},
                                           {151, "emptyonly", {"only_empty"}, true},
                                           {150, "silent", {}, true},
                                           {150, "shotgun", {}, false},
                                           {152, "shotgun", {}, true},
                                           {152, "kar98k", {"kar_reload_start"}, true},
                                           {153, "kar98k", {"kar_reload_end"}, false},
                                           {161, "kar98k", {"kar_bolt"}, false},
                                           {163, "kar98k", {"melee_swing"}, false},
                                           {166, "kar98k", {"kar_fire"}, false},
                                           {156, "kar98k", {"kar_alt"}, false}}) {
        // Reset for each case, so a flag set by one case cannot make the next one pass.
        played.clear();
        slot(1).animInput.reload = false;
        event(k.event, k.weapon);
        const std::string where = std::to_string(k.event) + " " + k.weapon;
        EXPECT_EQ(playedAliases(), k.sounds) << where;
        EXPECT_EQ(slot(1).animInput.reload, k.reload) << where;
        for (const Played& p : played) {
            EXPECT_TRUE(p.positioned) << where;
            // Every remote player sound here is positioned at the player's origin.
            EXPECT_EQ(p.origin, (Vec3{100, 200, 0})) << where;
        }
        // Each event also records its weapon as the player's held $weapon.
        EXPECT_TRUE(bob->object->get("$weapon") == Value(k.weapon)) << where;
    }
}

TEST_F(RemoteEvents, RaiseAndPutawayHaveDefaultSounds) {
    // silent names no raise or putaway sound, so both events fall back to the defaults.
    event(154, "silent");
    event(155, "silent");
    EXPECT_EQ(playedAliases(), (Aliases{"weap_raise", "weap_putaway"}));
    // A weapon's own alias, when it is given, wins over the default.
    EXPECT_EQ(tlm::game::weaponRaiseSound("own_raise"), "own_raise");
    EXPECT_EQ(tlm::game::weaponPutawaySound("own_putaway"), "own_putaway");
}

TEST_F(RemoteEvents, AnEmptyWeaponNameUsesTheHeldWeapon) {
    bob->object->set("$weapon", std::string("kar98k"));
    // With no name, the held kar98k is used and the alias from its rechamberSound plays.
    event(161, "");
    EXPECT_EQ(playedAliases(), (Aliases{"kar_bolt"}));
}

TEST_F(RemoteEvents, EventsNeedAPlacedPlayerInTheMirror) {
    // Baseline: a listed, placed player in a running mirror plays exactly one sound.
    event(154, "silent", 0);
    ASSERT_EQ(played.size(), 1u);
    played.clear();
    // Client 0, the unlisted client 2 and client 65 each play nothing.
    tlm::game::mpRemotePlayerEvent(*world, 0, 154, "silent", 0);
    tlm::game::mpRemotePlayerEvent(*world, 2, 154, "silent", 0);
    tlm::game::mpRemotePlayerEvent(*world, 65, 154, "silent", 0);
    // With an undefined origin the player is not placed, so nothing plays.
    bob->object->set("origin", Value());
    event(154, "silent");
    // The origin is restored, so only the cleared mirror flag stops the last event.
    bob->object->set("origin", Vec3{100, 200, 0});
    world->mpState->remoteMirror = false;
    event(154, "silent");
    EXPECT_TRUE(played.empty());
}

TEST_F(RemoteEvents, AShotStartsAtTheViewHeightOrSixtyUnitsUp) {
    struct Case {
        bool valid;
        float start;
    };
    // With valid animation input, the shot starts at the viewHeight of 40 that remotePlayer gives.
    // Without it, a fixed 60 is added to z = 0, which gives (100, 200, 60).
    for (const Case& k : std::vector<Case>{{true, 40.0f}, {false, 60.0f}}) {
        played.clear();
        slot(1).animInput.valid = k.valid;
        slot(1).animInput.fire = false;
        event(158, "bazooka", 0.0f);
        ASSERT_EQ(playedAliases(), (Aliases{"bazooka_fire"})) << k.valid;
        EXPECT_EQ(played[0].origin, (Vec3{100, 200, k.start})) << k.valid;
        EXPECT_TRUE(slot(1).animInput.fire) << k.valid;
        EXPECT_EQ(slot(1).events.sequence, 0u) << k.valid;  // the server's event, not pushed again
    }
}

TEST_F(RemoteEvents, OtherEventsAreMovementSounds) {
    // Footsteps are switched on, so the step has a sound to play.
    world->cvars["cg_footsteps"] = "1";
    event(70 + 5, "");  // a step on concrete
    EXPECT_FALSE(played.empty());
    for (const Played& p : played) EXPECT_TRUE(p.positioned);
}

TEST_F(RemoteEvents, FollowedPlayerSoundsPreferThePlayersOwn) {
    struct Case {
        int32_t event;
        const char* weapon;
        Aliases sounds;
    };
    // Followed sounds prefer the keys ending in SoundPlayer; emptyonly falls back to its
    // empty-reload sound, and silent uses the raise and putaway defaults. kar98k plays nothing for
    // 140 or 158, and neither does an empty or unknown weapon name.
    for (const Case& k : std::vector<Case>{{150, "kar98k", {"kar_reload_plr"}},
                                           {151, "kar98k", {"kar_reload_plr"}},
                                           {151, "emptyonly", {"only_empty"}},
                                           {161, "kar98k", {"kar_bolt_plr"}},
                                           {154, "silent", {"weap_raise"}},
                                           {155, "silent", {"weap_putaway"}},
                                           {165, "kar98k", {"kar_pull"}},
                                           {140, "kar98k", {}},
                                           {158, "kar98k", {}},
                                           {150, "", {}},
                                           {150, "nosuch", {}}}) {
        played.clear();
        tlm::game::mpRemoteFollowEvent(*world, k.event, k.weapon);
        const std::string where = std::to_string(k.event) + " " + k.weapon;
        EXPECT_EQ(playedAliases(), k.sounds) << where;
        // Followed sounds carry no position and are tied to the local player's entity number.
        for (const Played& p : played) {
            EXPECT_FALSE(p.positioned) << where;
            EXPECT_EQ(p.entity, world->player->number) << where;
        }
    }
}

TEST_F(RemoteEvents, BounceSurfacesPlayTheirSoundAndEffect) {
    folder.add("fx/impacts/glass_bounce.efx", "Sprite\n{\n}\n");
    // This csv row pairs the alias grenade_bounce and the surface glass with the effect file added
    // above.
    folder.add("fx/bounce.csv", "grenade_bounce,glass,fx/impacts/glass_bounce.efx\n");
    tlm::game::RemoteModel grenade;
    grenade.number = 90;
    grenade.model = "xmodel/grenade";
    grenade.origin = {1, 2, 3};
    tlm::game::mpSetRemoteModels(*world, {grenade});
    // Cleared after the model is listed, so only bounce effects are counted.
    world->outbox.fxEvents.clear();

    // Surfaces 23 and -1, and the unlisted model 91, each give neither a sound nor an effect.
    tlm::game::mpRemoteGrenadeBounce(*world, 90, 23);
    tlm::game::mpRemoteGrenadeBounce(*world, 90, -1);
    tlm::game::mpRemoteGrenadeBounce(*world, 91, 9);
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());

    // Surface 9 plays grenade_bounce_glass at the model's origin and, through the csv row, adds
    // one effect at the same point with entity -1.
    tlm::game::mpRemoteGrenadeBounce(*world, 90, 9);
    ASSERT_EQ(playedAliases(), (Aliases{"grenade_bounce_glass"}));
    EXPECT_EQ(played[0].origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(played[0].entity, 2046);
    ASSERT_EQ(world->outbox.fxEvents.size(), 1u);
    const tlm::game::FxEvent& fx = world->outbox.fxEvents[0];
    EXPECT_EQ(fx.name, "fx/impacts/glass_bounce.efx");
    EXPECT_EQ(fx.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(fx.direction, (Vec3{0.0f, 0.525731f, 0.850651f}));
    EXPECT_EQ(fx.entity, -1);

    // No effect for the surface: only the sound.
    played.clear();
    tlm::game::mpRemoteGrenadeBounce(*world, 90, 22);
    EXPECT_EQ(playedAliases(), (Aliases{"grenade_bounce_asphalt"}));
    // Still only the one effect from surface 9.
    EXPECT_EQ(world->outbox.fxEvents.size(), 1u);
}

TEST_F(RemoteEvents, BounceDirectionsAreUnitVectors) {
    // Every index in range must give a unit vector: its squared length must be within 1e-4 of 1.
    for (int32_t i = 0; i < tlm::game::kBounceDirectionCount; ++i) {
        const Vec3 d = tlm::game::mpBounceDirection(i);
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-4f) << i;
    }
    EXPECT_EQ(tlm::game::mpBounceDirection(5), (Vec3{0, 0, 1}));
    EXPECT_EQ(tlm::game::mpBounceDirection(22), (Vec3{-0.5f, 0.809017f, 0.309017f}));
    // Indices outside the table give the zero vector.
    EXPECT_EQ(tlm::game::mpBounceDirection(23), (Vec3{}));
    EXPECT_EQ(tlm::game::mpBounceDirection(-1), (Vec3{}));
}

TEST_F(RemoteEvents, HudObjectivesObituariesAndLocalSounds) {
    auto element = std::make_shared<tlm::script::Object>();
    // The list replaces the HUD elements, and the same shared object is held.
    tlm::game::mpSetRemoteHud(*world, {element});
    ASSERT_EQ(world->ui.hudElements.size(), 1u);
    EXPECT_EQ(world->ui.hudElements[0], element);

    // Only slot 3 is filled; the whole array is copied into the campaign objectives.
    std::array<tlm::game::Objective, tlm::game::kObjectiveCount> objectives{};
    objectives[3].text = "Hold the bridge";
    objectives[3].state = 1;
    tlm::game::mpSetRemoteObjectives(*world, objectives);
    EXPECT_EQ(world->campaign.objectives[3].text, "Hold the bridge");
    EXPECT_EQ(world->campaign.objectives[3].state, 1);

    tlm::game::MpObituary obituary;
    obituary.victim = 1;
    obituary.attacker = 0;
    obituary.weapon = "kar98k";
    obituary.carriesNames = true;
    obituary.victimName = "Bob";
    // One push lands in both the HUD obituary list and the net obituary list.
    tlm::game::mpPushRemoteObituary(*world, obituary);
    ASSERT_EQ(world->mpState->hudObituaries.size(), 1u);
    ASSERT_EQ(world->mpState->netObituaries.size(), 1u);
    EXPECT_EQ(world->mpState->hudObituaries[0], obituary);

    // An empty alias is ignored; a named one plays without a position.
    tlm::game::mpRemoteLocalSound(*world, "");
    tlm::game::mpRemoteLocalSound(*world, "mp_announcer");
    ASSERT_EQ(playedAliases(), (Aliases{"mp_announcer"}));
    EXPECT_FALSE(played[0].positioned);
}

TEST_F(RemoteEvents, WithoutTheMirrorNothingIsApplied) {
    world->mpState->remoteMirror = false;
    // Compared against the count taken before the call rather than against zero.
    const size_t hud = world->ui.hudElements.size();
    tlm::game::mpSetRemoteHud(*world, {std::make_shared<tlm::script::Object>()});
    tlm::game::mpPushRemoteObituary(*world, tlm::game::MpObituary{});
    tlm::game::mpRemoteLocalSound(*world, "mp_announcer");
    tlm::game::mpSetRemoteUseHint(*world, 3, "X", "");
    tlm::game::mpRemoteFollowEvent(*world, 154, "silent");
    EXPECT_EQ(world->ui.hudElements.size(), hud);
    EXPECT_TRUE(world->mpState->hudObituaries.empty());
    EXPECT_TRUE(played.empty());
    // Kind 0 here shows that the use-hint call changed nothing.
    EXPECT_EQ(world->weapons.remoteUseHint.kind, 0);
    // The followed player's sound itself needs multiplayer state only (the killcam uses it).
    tlm::game::mpFollowEventSound(*world, 154, "silent");
    EXPECT_EQ(playedAliases(), (Aliases{"weap_raise"}));
}

TEST_F(RemoteEvents, ExplosionsPlayTheWeaponsEffects) {
    folder.add("weapons/mp/frag", tlm::test::weaponFile({{"weaponClass", "grenade"},
                                                         {"weaponType", "grenade"},
                                                         {"projExplosionSound", "frag_boom"}}));
    // An unknown weapon plays nothing.
    tlm::game::mpRemoteExplosion(*world, false, "nosuch", {1, 1, 1}, {0, 0, 1}, 5);
    EXPECT_TRUE(played.empty());
    tlm::game::mpRemoteExplosion(*world, false, "frag", {1, 1, 1}, {0, 0, 1}, 5);
    const Aliases aliases = playedAliases();
    // frag may play other sounds as well; only its own explosion alias is required.
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), "frag_boom"), aliases.end());

    folder.add("weapons/mp/panzer", tlm::test::weaponFile({{"weaponType", "projectile"},
                                                          {"projExplosionType", "rocket"},
                                                          {"projExplosionSound", "panzer_boom"}}));
    played.clear();
    tlm::game::mpRemoteExplosion(*world, true, "panzer", {1, 1, 1}, {0, 0, 1}, 5);
    // With the first argument true and a rocket explosion type, a surface sound plays before the
    // weapon's own alias.
    EXPECT_EQ(playedAliases(), (Aliases{"rocket_explode_concrete", "panzer_boom"}));
    // A mirror logs no explosion of its own: the server's are the ones shown.
    EXPECT_TRUE(world->mpState->explosions.empty());
    EXPECT_TRUE(world->mpState->pendingEvents.empty());
}

// A weapon name that climbs out of the game folder names no weapon file.
TEST_F(RemoteEvents, WeaponNamesStayInsideTheGameFolder) {
    // A sibling of the game folder. From weapons/mp, the three ../ steps climb to the folder's
    // parent, and from there into this directory.
    const std::filesystem::path outside = folder.path().parent_path() / (folder.path().filename().string() + "_wout");
    std::filesystem::create_directories(outside);
    // Deletes the directory when the test ends, whether or not its expectations pass.
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } cleanup{outside};
    // The file has the same format as a real weapon file, so only the path decides whether it is
    // read.
    std::ofstream(outside / "leak") << tlm::test::weaponFile({{"reloadSound", "leaked"}, {"weaponClass", "rifle"}});
    const std::string out = folder.path().filename().string() + "_wout";
    // Forward slashes, backslashes and an absolute path each try to reach the leaked file.
    for (const std::string& name : {"../../../" + out + "/leak", "..\\..\\..\\" + out + "\\leak",
                                    (outside / "leak").string()}) {
        played.clear();
        event(150, name);
        tlm::game::mpFollowEventSound(*world, 150, name);
        tlm::game::mpSetRemoteUseHint(*world, 6, "", name);
        // No reload sound, followed sound or prompt may come from the leaked file.
        EXPECT_TRUE(played.empty()) << name;
        EXPECT_FALSE(world->weapons.remotePromptWanted) << name;
    }
}

}  // namespace remote_events_test
