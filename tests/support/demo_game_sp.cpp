#include "support/demo_game_sp.hpp"

#include "game/math.hpp"
#include "fs/vfs.hpp"
#include "game/world/world.hpp"

#include "support/ai_level.hpp"
#include "support/box_models.hpp"
#include "support/bytes.hpp"
#include "support/demo_game.hpp"
#include "support/demo_game_client.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "support/weapon_writer.hpp"
#include "support/xanim_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

// The helpers keep a named namespace: support files are compiled together in batches.
namespace demo_game_sp {

// Objectives, the door, the save points, the truck, the gunner and the soldiers. Every line
// it prints starts with "sp_demo:" (print needs developer_script).
const char* const kLevelScript = R"(main()
{
    level.player = getent("player", "classname");
    level.player.maxhealth = 3000;
    level.player.health = 3000;
    level.player giveweapon("sp_rifle");
    level.player switchtoweapon("sp_rifle");
    level.deaths = [];
    level.deaths["allies"] = 0;
    level.deaths["axis"] = 0;
    level.gun = getent("yard_mg", "targetname");
    objective_add(1, "current", "Open the door to the yard", (-320, -128, 0));
    objective_add(2, "active", "Reach the yard", (-320, 40, 0));
    level.player setfriendlychain(getnode("chain_0", "targetname"));
    level thread watchRestore();
    level thread report();
    level thread door();
    level thread savePoint("save_yard", "yard");
    level thread savePoint("save_road", "road");
    level thread yardObjective();
    level thread truck();
    level thread soldiers();
    print("sp_demo: start, 2 objectives");
    savegame("levelstart", "Level start");
}

// The radio line with its subtitle, twenty times a quarter second apart (the menu keys call
// it with "call:maps/sp_demo:radioChecks").
radioChecks()
{
    for (i = 0; i < 20; i++)
    {
        level.player playsound("sp_radio_check");
        wait 0.25;
    }
    print("sp_demo: radio checks done");
}

watchRestore()
{
    for (;;)
    {
        if (issaverecentlyloaded())
        {
            print("sp_demo: restored at " + gettime());
            while (issaverecentlyloaded())
                wait 0.05;
        }
        wait 0.05;
    }
}

// Whether the gun fired since the last report.
watchGun()
{
    for (;;)
    {
        if (level.gun isfiringturret())
            level.gunFired = 1;
        wait 0.05;
    }
}

report()
{
    seconds = 0;
    level.gunFired = 0;
    level thread watchGun();
    for (;;)
    {
        wait 10;
        seconds = seconds + 10;
        turret = "idle";
        if (level.gunFired)
            turret = "firing";
        level.gunFired = 0;
        print("sp_demo: " + seconds + " s, turret " + turret + ", " + getaiarray("allies").size + " allies and " +
              getaiarray("axis").size + " axis alive");
    }
}

door()
{
    use = getent("door_use", "targetname");
    use sethintstring(&"SP_DEMO_OPEN_DOOR");
    door = getent("door", "targetname");
    use waittill("trigger");
    use delete();
    door moveto(door.origin + (0, 0, 120), 1);
    objective_state(1, "done");
    objective_current(2);
    print("sp_demo: objective 1 done, the door opens");
    door waittill("movedone");
    print("sp_demo: the door is open");
}

yardObjective()
{
    trigger = getent("yard_objective", "targetname");
    trigger waittill("trigger");
    objective_state(2, "done");
    objective_add(3, "current", "Hold the yard", (0, 200, 0));
    print("sp_demo: objective 2 done, objective 3 current");
}

savePoint(name, label)
{
    trigger = getent(name, "targetname");
    for (;;)
    {
        trigger waittill("trigger", who);
        if (who == level.player)
            break;
    }
    print("sp_demo: save point " + label);
    savegame(label, "Save point " + label);
}

truck()
{
    truck = getent("truck", "targetname");
    truck attachpath(getvehiclenode("road_0", "targetname"));
    wait 1;
    truck startpath();
    print("sp_demo: the truck sets off");
    truck waittill("reached_end_node");
    print("sp_demo: vehicle at the end");
}

soldiers()
{
    ai = getaiarray();
    for (i = 0; i < ai.size; i++)
        ai[i] thread watchDeath();
    gunner = getent("gunner", "targetname");
    gunner.health = 3000;
    gunner useturret(level.gun);
    guard = getent("guard", "targetname");
    guard.health = 300;
    allies = getaiarray("allies");
    for (i = 0; i < allies.size; i++)
    {
        if (allies[i] != guard)
            allies[i] thread followPlayer();
    }
    axis = getaiarray("axis");
    for (i = 0; i < axis.size; i++)
    {
        if (axis[i] != gunner)
            axis[i] thread advance();
    }
    wait 4;
    spawners = getspawnerteamarray("axis");
    for (i = 0; i < spawners.size; i++)
        spawners[i] arrive();
    level thread reinforce("axis", 4);
    level thread reinforce("allies", 3);
}

// One soldier from the spawner, on its way; 0 when none came.
arrive()
{
    guy = self stalingradspawn();
    if (!isdefined(guy))
        return 0;
    print("sp_demo: " + guy.team + " soldier arrives");
    guy thread watchDeath();
    if (guy.team == "axis")
        guy thread advance();
    else
        guy thread followPlayer();
    return 1;
}

// Every 5 s a soldier from the team's spawners while fewer than `strength` live.
reinforce(team, strength)
{
    spawners = getspawnerteamarray(team);
    for (;;)
    {
        wait 5;
        if (getaiarray(team).size >= strength)
            continue;
        for (i = 0; i < spawners.size; i++)
        {
            if (spawners[i] arrive())
                break;
        }
    }
}

followPlayer()
{
    self.health = 250;
    self.followmin = -1;
    self.followmax = 3;
    self setgoalentity(level.player);
}

// Into the yard and across it westwards, a stretch every 8 s, then holds by the west wall.
advance()
{
    self endon("death");
    self.goalradius = 48;
    y = 120 + randomint(3) * 160;
    for (x = 320; x >= -160; x = x - 160)
    {
        self setgoalpos((x, y, 0));
        wait 8;
    }
}

watchDeath()
{
    team = self.team;
    self waittill("death");
    level.deaths[team] = level.deaths[team] + 1;
    print("sp_demo: " + team + " soldier died, " + level.deaths["allies"] + " allies and " + level.deaths["axis"] +
          " axis dead");
}
)";

// Anim scripts: soldiers walk on the walk animation, stand and fight on the aim animation,
// shoot at the enemy they see, and fall on the death animation. Each knobs from %root, so
// %body takes weight too and the walk's root motion carries the soldier along its path.
const char* const kInitScript = "main()\n{\n    self.accuracy = 0.2;\n}\n";

const char* const kMoveScript = R"(#using_animtree("generic_human");
main()
{
    self setanimknoball(%walk, %root, 1, 0.2, 1);
    self waittill("killanimscript");
}
)";

const char* const kFightScript = R"(#using_animtree("generic_human");
main()
{
    self endon("killanimscript");
    self setanimknoball(%aim, %root, 1, 0.2, 1);
    for (;;)
    {
        if (isdefined(self.enemy) && self cansee(self.enemy))
            self shoot();
        wait 0.8;
    }
}
)";

const char* const kPainScript = R"(#using_animtree("generic_human");
main()
{
    self setanimknoball(%idle, %root, 1, 0.1, 1);
    wait 0.3;
}
)";

const char* const kDeathScript = R"(#using_animtree("generic_human");
main()
{
    self setanimknoball(%death, %root, 1, 0.1, 1);
    wait 1;
}
)";

// The gunner poses on the gun and fires it while it engages.
const char* const kGunnerScript = R"(#using_animtree("generic_human");
main()
{
    self endon("killanimscript");
    self setturretanim(%turret);
    turret = self getturret();
    for (;;)
    {
        if (isdefined(turret) && turret isfiringturret())
            turret shootturret();
        wait 0.1;
    }
}
)";

// The gunner's height levels: root motion 40, 25, 10 in child order.
constexpr float kGunnerHeights[] = {40.0f, 25.0f, 10.0f};
constexpr int kGunnerRotations = 3;

std::string gunnerLevelName(int level) { return "sp_gunner_level_" + std::to_string(level); }
std::string gunnerRotationName(int level, int rotation) {
    return "sp_gunner_rot_" + std::to_string(level) + "_" + std::to_string(rotation);
}

std::string humanTree() {
    std::string text = "root\n{\n    body\n    {\n        idle\n        walk\n        aim\n        death\n    }\n"
                       "    turret\n    {\n";
    for (int i = 0; i < 3; ++i) {
        text += "        " + gunnerLevelName(i) + "\n        {\n";
        for (int j = 0; j < kGunnerRotations; ++j) text += "            " + gunnerRotationName(i, j) + "\n";
        text += "        }\n";
    }
    return text + "    }\n}\n";
}

// How far the arms swing forward to hold the rifle level.
constexpr float kAimArms = 80.0f;

// A pose held on the arms: both swung forward by `arms`, two frames (a loop's last key is at
// the frame it wraps at).
XAnimFile heldArms(float arms, bool looping) {
    XAnimFile anim;
    anim.frameCount = 2;
    anim.frameRate = 20;
    anim.flags = looping ? 1 : 0;
    for (const char* bone : {"j_arm_le", "j_arm_ri"}) {
        XAnimFileBone b;
        b.name = bone;
        b.rot.frames = {0, uint16_t(looping ? 2 : 1)};
        b.rot.keys = {pitchKey(-arms), pitchKey(-arms)};
        anim.bones.push_back(b);
    }
    return anim;
}

// The walk swings the legs and arms and carries the soldier 80 units a second.
XAnimFile walkAnim() {
    XAnimFile anim = bodyMotionAnim({20, 12, 2, 0, true, 20, 20});
    anim.flags |= 2;
    for (int i = 0; i <= anim.frameCount; ++i) anim.deltaTrans.keys.push_back({4.0f * float(i), 0.0f, 0.0f});
    return anim;
}

// The death drops the pelvis and turns it back, so the soldier lies on the ground.
XAnimFile deathAnim() {
    XAnimFile anim = bodyMotionAnim({0, 40, 0, 30, false, 20, 20});
    for (XAnimFileBone& b : anim.bones)
        if (b.name == "pelvis") {
            b.rot.frames = {0, 19};
            b.rot.keys = {pitchKey(0), pitchKey(-80)};
        }
    return anim;
}

void addAnimations(GameFolder& folder) {
    folder.add("animtrees/generic_human.atr", humanTree());
    folder.add("xanim/idle", writeXAnim(bodyMotionAnim({3, 4, 2, 0, true, 20, 10})));
    folder.add("xanim/aim", writeXAnim(heldArms(kAimArms, true)));
    folder.add("xanim/death", writeXAnim(deathAnim()));
    folder.add("xanim/walk", writeXAnim(walkAnim()));
    for (int i = 0; i < 3; ++i) {
        XAnimFile anim;
        anim.frameCount = 2;
        anim.flags = 2;
        anim.deltaTrans.keys = {{0.0f, 0.0f, kGunnerHeights[i]}, {0.0f, 0.0f, kGunnerHeights[i]}};
        anim.bones = heldArms(kAimArms, false).bones;
        for (int j = 0; j < kGunnerRotations; ++j) folder.add("xanim/" + gunnerRotationName(i, j), writeXAnim(anim));
    }
    folder.add("animscripts/init.gsc", kInitScript);
    folder.add("animscripts/move.gsc", kMoveScript);
    for (const char* name : {"combat", "stop", "cover_stand", "cover_crouch", "cover_left", "cover_right"})
        folder.add(std::string("animscripts/") + name + ".gsc", kFightScript);
    folder.add("animscripts/pain.gsc", kPainScript);
    folder.add("animscripts/death.gsc", kDeathScript);
    folder.add("animscripts/sp_gunner.gsc", kGunnerScript);
    for (const auto& [type, team] : {std::pair{"ally", "allies"}, std::pair{"axis", "axis"}})
        folder.add(std::string("aitype/") + type + "_rifle.gsc",
                   std::string("main()\n{\n    self.weapon = \"sp_rifle\";\n    self setmodel(\"xmodel/sp_soldier_") +
                       team + "\");\n}\n");
}

void addBoxModel(GameFolder& folder, const DemoModel& model) {
    for (const ZipMember& file : boxModelFiles(model)) folder.add(file.name, file.data);
}

// The soldiers: the players' soldier of boxes with a rifle in the right hand, its eye in the
// head and the rifle's flash at the muzzle; the allies in olive, the axis in blue-grey. The
// rifle lies level when the arms swing forward to aim.
DemoModel soldierModel(const std::string& team, BoxColor cloth) {
    const BoxColor wood{110, 70, 35, 255};
    return boxSoldier("sp_soldier_" + team, "demo/body", cloth,
                      {{"tag_eye", 3, {4, 0, 4}},
                       {"tag_weapon_right", 7, {0, -2, -16}, pitchKey(kAimArms)},
                       {"tag_flash", 9, {30, 0, 1}}},
                      {{9, {-8, -1, -1}, {30, 1, 2}, wood, false}});
}

// The truck: a chassis, a cab and a cargo bed on tag_body, which tilts, and a wheel on each
// wheel tag, which turns.
DemoModel truckModel() {
    const BoxColor paint{60, 75, 50, 255}, canvas{120, 115, 90, 255}, tyre{25, 25, 25, 255};
    DemoModel truck{"sp_truck",
                    {{"tag_origin"},
                     {"tag_body", 0, {0, 0, 20}},
                     {"tag_wheel_front_left", 0, {38, 26, 10}},
                     {"tag_wheel_front_right", 0, {38, -26, 10}},
                     {"tag_wheel_back_left", 0, {-38, 26, 10}},
                     {"tag_wheel_back_right", 0, {-38, -26, 10}},
                     {"tag_cab", 1, {30, 0, 6}},
                     {"tag_bed", 1, {-16, 0, 6}}},
                    {{1, {-50, -24, -6}, {50, 24, 6}, paint},
                     {6, {0, -24, 0}, {20, 24, 24}, paint},
                     {7, {-34, -26, 0}, {14, 26, 30}, canvas}},
                    "demo/body",
                    {},
                    {ModelVec3{-50, -30, 0}, ModelVec3{50, 30, 60}}};
    for (int16_t wheel = 2; wheel <= 5; ++wheel) truck.boxes.push_back({wheel, {-10, -4, -10}, {10, 4, 10}, tyre});
    return truck;
}

// The machine gun: a tripod on its origin, the cradle on tag_aim and the gun on
// tag_aim_animated. Both aim bones hang from the origin, as each turns by the whole aim.
DemoModel gunModel() {
    const BoxColor metal{45, 45, 50, 255}, dark{30, 30, 30, 255};
    return {"sp_mg",
            {{"tag_origin"},
             {"tag_aim", 0, {0, 0, 40}},
             {"tag_aim_animated", 0, {0, 0, 40}},
             {"tag_flash", 2, {40, 0, 0}},
             {"TAG_Weapon", 1, {10, 0, 10}},
             {"tag_player", 2, {-30, 0, 20}}},
            {{0, {-3, -3, 0}, {3, 3, 36}, dark}, {1, {-4, -4, -6}, {4, 4, 0}, dark}, {2, {-16, -3, -3}, {40, 2, 4}, metal}},
            "demo/body",
            {},
            {ModelVec3{-16, -16, 0}, ModelVec3{40, 16, 48}}};
}

void addModels(GameFolder& folder) {
    addBoxModel(folder, soldierModel("allies", {85, 110, 45, 255}));
    addBoxModel(folder, soldierModel("axis", {80, 90, 120, 255}));
    addBoxModel(folder, truckModel());
    addBoxModel(folder, gunModel());
}

void addWeaponsAndSounds(GameFolder& folder) {
    // The player's rifle in the hands and with the HUD pictures of the multiplayer Garand.
    WeaponKeys rifle{{"displayName", "WEAPON_RIFLE"},
                     {"weaponType", "bullet"},
                     {"weaponClass", "rifle"},
                     {"damage", "45"},
                     {"minDamage", "45"},
                     {"maxRange", "4000"},
                     {"fireTime", "0.5"},
                     {"clipSize", "10"},
                     {"maxAmmo", "100"},
                     {"startAmmo", "60"},
                     {"clipName", "sp_rifle_clip"},
                     {"ammoName", "sp_rifle_ammo"},
                     {"fireSound", "sp_rifle_fire"}};
    for (auto& key : demoViewWeaponKeys("m1garand_mp")) rifle.push_back(std::move(key));
    folder.add("weapons/sp/sp_rifle", weaponFile(rifle));
    folder.add("weapons/sp/sp_mg", weaponFile({{"displayName", "WEAPON_MACHINE_GUN"},
                                               {"weaponType", "bullet"},
                                               {"weaponClass", "turret"},
                                               {"damage", "25"},
                                               {"minDamage", "25"},
                                               {"maxRange", "4000"},
                                               {"fireTime", "0.1"},
                                               {"rightArc", "80"},
                                               {"leftArc", "80"},
                                               {"topArc", "30"},
                                               {"bottomArc", "30"},
                                               {"script", "sp_gunner"},
                                               {"useHintString", "SP_DEMO_USE_MG"},
                                               {"dropHintString", "SP_DEMO_LEAVE_MG"},
                                               {"animhorrotateinc", "30"},
                                               {"vertViewJitter", "2"},
                                               {"horizViewJitter", "1.5"},
                                               {"fireSound", "sp_mg_fire"}}));
    folder.add("vehicles/sp_truck", "VEHICLEFILE\\type\\4 wheel\\maxspeed\\20\\accel\\10\\steerwheels\\1"
                                    "\\suspensiontravel\\8\\maxbodypitch\\3\\maxbodyroll\\4");
    folder.add("maps/sp_demo.csv", "OBJECTIVE_DOOR,Open the door to the yard\nOBJECTIVE_YARD,Reach the yard\n"
                                   "OBJECTIVE_HOLD,Hold the yard\n");
    folder.add("localizedstrings/sp_demo.str", strFile({{"OPEN_DOOR", "Press &&1 to open the door"},
                                                        {"USE_MG", "Press &&1 to use the machine gun"},
                                                        {"LEAVE_MG", "Press &&1 to leave the machine gun"}}));
    folder.add("shock/default.shock", "screenBlendTime 1\nviewKickPeriod 0.5\nviewKickRadius 0.1\nsound 1\n");
    folder.add("soundaliases/sp_demo.csv",
               "name,file,loadspec,subtitle\n"
               "sp_rifle_fire,weapons/m1garand_fire.wav,sp_demo,\n"
               "sp_mg_fire,weapons/sp_mg_fire.wav,sp_demo,\n"
               "sp_radio_check,voice/sp_radio_check.wav,sp_demo,GAME_RADIO_CHECK\n");
    folder.add("sound/weapons/sp_mg_fire.wav", wavFile(22050, 1, sineSamples(22050, 1, 330, 0.08)));
    folder.add("sound/voice/sp_radio_check.wav", wavFile(22050, 1, sineSamples(22050, 1, 440, 0.5, 4000)));
}

std::string vec(float x, float y, float z) {
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g", double(x), double(y), double(z));
    return text;
}

// Path nodes: a grid over the yard (plain, with two cover spots behind the crates), the
// friendly chain along the west side, the gunner's turret node and the east room's nodes.
std::vector<AiNode> yardNodes() {
    std::vector<AiNode> nodes;
    constexpr int kColumns = 7, kRows = 4;
    constexpr float kSpacing = 160.0f;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            AiNode n;
            n.origin = {-480.0f + kSpacing * float(c), -40.0f + kSpacing * float(r), 0.0f};
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr, nc = c + dc;
                    if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= kRows || nc >= kColumns) continue;
                    n.links.push_back({uint16_t(nr * kColumns + nc), kSpacing * (dr != 0 && dc != 0 ? 1.4142f : 1.0f)});
                }
            nodes.push_back(std::move(n));
        }
    }
    // Cover behind the two crates, facing north-east.
    nodes[size_t(1 * kColumns + 1)].classname = "node_cover_stand";
    nodes[size_t(1 * kColumns + 1)].keys.push_back({"angles", "0 45 0"});
    nodes[size_t(2 * kColumns + 5)].classname = "node_cover_crouch";
    nodes[size_t(2 * kColumns + 5)].keys.push_back({"angles", "0 225 0"});
    // The friendly chain: the westmost column, beside the player's way from the door northwards,
    // so the allies waiting on it leave the way free.
    for (int r = 0; r < kRows; ++r) {
        AiNode& n = nodes[size_t(r * kColumns)];
        n.keys.push_back({"targetname", "chain_" + std::to_string(r)});
        if (r + 1 < kRows) n.keys.push_back({"target", "chain_" + std::to_string(r + 1)});
    }
    // The turret node behind the gun, linked to the grid's north-east corner.
    AiNode turret;
    turret.classname = "node_turret";
    turret.origin = {160.0f, 472.0f, 0.0f};
    turret.keys.push_back({"angles", "0 270 0"});
    turret.keys.push_back({"targetname", "mg_node"});
    const uint16_t corner = uint16_t((kRows - 1) * kColumns + 4);
    turret.links.push_back({corner, 60.0f});
    nodes[corner].links.push_back({uint16_t(nodes.size()), 60.0f});
    nodes.push_back(std::move(turret));
    // The east room, linked through its doorway to the grid's south row: the way into the
    // yard for the axis that start or arrive there.
    const auto link = [&nodes](size_t a, size_t b) {
        const float d = std::hypot(nodes[a].origin[0] - nodes[b].origin[0], nodes[a].origin[1] - nodes[b].origin[1]);
        nodes[a].links.push_back({uint16_t(b), d});
        nodes[b].links.push_back({uint16_t(a), d});
    };
    const size_t doorway = nodes.size();
    for (const auto& at : {std::array<float, 2>{320, -220}, {320, -400}, {480, -400}}) {
        AiNode n;
        n.origin = {at[0], at[1], 0.0f};
        nodes.push_back(std::move(n));
    }
    link(doorway, 5);  // the grid's (320, -40)
    link(doorway, doorway + 1);
    link(doorway, doorway + 2);
    link(doorway + 1, doorway + 2);
    return nodes;
}

MapEntity trigger(const std::string& classname, int model, const std::string& targetname) {
    return {{"classname", classname}, {"model", "*" + std::to_string(model)}, {"targetname", targetname}};
}

// A placed soldier; `team` is "ally" or "axis".
MapEntity soldier(const std::string& team, float x, float y, float yaw, const std::string& targetname = {}) {
    MapEntity e = actorSpawner("actor_" + team + "_rifle", {x, y, 0.0f}, false, {{"angles", vec(0, yaw, 0)}});
    if (!targetname.empty()) e.emplace_back("targetname", targetname);
    return e;
}

// The compound 1280 units square: the west and east rooms in the south, split by a wall; a
// wall with the door (inline model 1) and an open doorway between the rooms and the yard;
// crates in the yard; the road along the north wall.
std::string mapFile() {
    MapBuilder map;
    const int floor = map.material("demo/floor", 1);
    const int brick = map.material("demo/brick", 1);
    const int crate = map.material("demo/crate", 1);
    const int sky = map.material("demo/sky", 1);
    const int triggerBrush = map.material("common/trigger", 0x40000000);
    const float h = 640.0f, top = 256.0f;
    demoWalls(map, h, top, floor, brick, sky);
    map.box({-8, -h, 0}, {8, -136, top}, brick);         // between the rooms
    map.box({-h, -136, 0}, {-368, -120, top}, brick);    // the rooms' north wall, west of the door
    map.box({-272, -136, 0}, {272, -120, top}, brick);   // between the door and the doorway
    map.box({368, -136, 0}, {h, -120, top}, brick);      // east of the doorway
    map.box({-368, -136, 128}, {-272, -120, top}, brick);  // over the door
    map.box({-200, 140, 0}, {-136, 180, 40}, crate);     // west crate
    map.box({264, 160, 0}, {328, 200, 40}, crate);       // east crate
    map.drawableFaces();
    map.beginModel();  // 1: the door
    map.box({-368, -134, 0}, {-272, -122, 128}, crate);
    map.endModel();
    map.beginModel();  // 2: the door's use trigger
    map.box({-368, -220, 0}, {-272, -136, 72}, triggerBrush);
    map.endModel();
    map.beginModel();  // 3: the yard objective, just past the door
    map.box({-400, -120, 0}, {-240, -40, 72}, triggerBrush);
    map.endModel();
    map.beginModel();  // 4: the first save point
    map.box({-400, 0, 0}, {-240, 100, 72}, triggerBrush);
    map.endModel();
    map.beginModel();  // 5: the save point by the road
    map.box({-560, 400, 0}, {-400, 560, 72}, triggerBrush);
    map.endModel();

    const std::vector<AiNode> nodes = yardNodes();
    std::vector<std::vector<PathLinkSpec>> links;
    for (const AiNode& n : nodes) links.push_back(n.links);
    const size_t count = nodes.size();
    map.paths(pathLump(links, codedVisibility(std::string((count * (count - 1) + 7) / 8, '\0'))));

    std::vector<MapEntity> entities{{{"classname", "worldspawn"}, {"message", "Demo Compound"}}};
    for (MapEntity& e : nodeEntities(nodes)) entities.push_back(std::move(e));
    entities.push_back({{"classname", "info_player_start"},
                        {"origin", vec(kSpDemoStart[0], kSpDemoStart[1], kSpDemoStart[2])},
                        {"angles", "0 90 0"}});
    entities.push_back({{"classname", "script_brushmodel"}, {"model", "*1"}, {"targetname", "door"}});
    entities.push_back(trigger("trigger_use", 2, "door_use"));
    entities.push_back(trigger("trigger_multiple", 3, "yard_objective"));
    entities.push_back(trigger("trigger_multiple", 4, "save_yard"));
    entities.push_back(trigger("trigger_multiple", 5, "save_road"));
    entities.push_back({{"classname", "misc_turret"},
                        {"targetname", "yard_mg"},
                        {"origin", "160 520 0"},
                        {"angles", "0 270 0"},
                        {"model", "xmodel/sp_mg"},
                        {"weaponinfo", "sp_mg"}});
    // The road: west to east along the north wall.
    const char* const road[][2] = {{"-560 600 0", "10"}, {"-200 600 0", ""}, {"200 600 0", ""}, {"560 600 0", "5"}};
    for (int i = 0; i < 4; ++i) {
        MapEntity node{{"classname", "info_vehicle_node"}, {"origin", road[i][0]}, {"targetname", "road_" + std::to_string(i)}};
        if (i + 1 < 4) node.emplace_back("target", "road_" + std::to_string(i + 1));
        if (road[i][1][0] != '\0') node.emplace_back("speed", road[i][1]);
        if (i == 0) node.emplace_back("lookahead", "1");
        entities.push_back(std::move(node));
    }
    entities.push_back({{"classname", "script_vehicle"}, {"targetname", "truck"}, {"model", "xmodel/sp_truck"},
                        {"vehicletype", "sp_truck"}, {"origin", "-560 600 0"}, {"angles", "0 0 0"}});
    // An ally guarding the west room with the player, allies at the yard's west side, axis at its east
    // side and in the east room, the gunner behind the gun, the axis spawners of the second
    // wave and the reinforcements of both sides.
    entities.push_back(soldier("ally", -400, -320, 300, "guard"));
    entities.push_back(soldier("ally", -480, 120, 0));
    entities.push_back(soldier("ally", -480, 280, 0));
    entities.push_back(soldier("ally", -320, 360, 0));
    entities.push_back(soldier("ally", -320, 200, 0));
    entities.push_back(soldier("axis", 400, 120, 180));
    entities.push_back(soldier("axis", 480, 280, 180));
    entities.push_back(soldier("axis", 400, 400, 180));
    entities.push_back(soldier("axis", 320, -360, 90));
    entities.push_back(soldier("axis", 160, 472, 270, "gunner"));
    entities.push_back(actorSpawner("actor_axis_rifle", {480, -480, 0}, true, {{"count", "6"}, {"angles", "0 90 0"}}));
    entities.push_back(actorSpawner("actor_axis_rifle", {560, -400, 0}, true, {{"count", "6"}, {"angles", "0 90 0"}}));
    entities.push_back(actorSpawner("actor_ally_rifle", {-600, 440, 0}, true, {{"count", "3"}, {"angles", "0 0 0"}}));
    entities.push_back(actorSpawner("actor_ally_rifle", {-600, 280, 0}, true, {{"count", "3"}, {"angles", "0 0 0"}}));
    map.entities(entityText(entities));
    return map.build();
}

const game::Entity* namedEntity(const game::World& world, const std::string& targetname) {
    for (const auto& e : world.entities)
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) return e.get();
    return nullptr;
}

// Moves the player at most `step` towards the point; true once there.
bool walkTowards(game::World& world, const std::array<float, 3>& to, float step) {
    const game::Vec3 at = world.player->object->get("origin").asVector();
    const game::Vec3 d{to[0] - at[0], to[1] - at[1], 0.0f};
    const float left = game::length(d);
    if (left <= step) {
        world.player->object->set("origin", game::Vec3{to[0], to[1], at[2]});
        return true;
    }
    world.player->object->set("origin", game::add(at, game::scale(d, step / left)));
    world.localInput.inputAngles = {0.0f, std::atan2(d[1], d[0]) * game::kRadToDeg, 0.0f};
    return false;
}

}  // namespace demo_game_sp


void spDemoInput(game::World& world) {
    constexpr float kStep = 8.0f;  // 160 units a second
    world.localInput.heldButtons = 0;
    if (world.player == nullptr || !world.player->object->get("origin").is<game::Vec3>()) return;
    const game::Entity* door = demo_game_sp::namedEntity(world, "door");
    const float doorHeight = door ? door->object->get("origin").asVector()[2] : 0.0f;
    if (doorHeight < 100.0f) {
        if (demo_game_sp::walkTowards(world, kSpDemoDoorSpot, kStep) && doorHeight == 0.0f) {
            world.localInput.inputAngles = {0.0f, 90.0f, 0.0f};
            if (world.levelTime % 100 == 0) world.localInput.heldButtons = 0x8;  // activate
        }
        return;
    }
    demo_game_sp::walkTowards(world, kSpDemoSavePoint, kStep);
}

const fs::Vfs& spDemoFiles() {
    struct Files {
        TempDir dir;
        fs::Vfs vfs;
        Files() {
            writeDemoGame(dir.path());
            vfs.mountDirectory(dir.path(), "english");
        }
    };
    static const Files files;
    return files.vfs;
}

std::unique_ptr<game::World> spDemoWorld(std::vector<std::string>* lines) {
    auto world = std::make_unique<game::World>(spDemoFiles(), kSpDemoMap, false, nullptr);
    world->hooks.print = [lines](const std::string& text) {
        if (lines) lines->push_back(text);
    };
    world->cvars["developer_script"] = "1";
    return world;
}

std::vector<ZipMember> spDemoPackMembers() {
    GameFolder folder;
    folder.addMap(kSpDemoMap, demo_game_sp::mapFile());
    folder.addLevelScript(kSpDemoMap, demo_game_sp::kLevelScript);
    demo_game_sp::addAnimations(folder);
    demo_game_sp::addModels(folder);
    demo_game_sp::addWeaponsAndSounds(folder);

    std::vector<ZipMember> members;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(folder.path()).generic_string();
        if (name == "codescripts/struct.gsc") continue;  // the main pack has it
        members.push_back({name, readFile(entry.path())});
    }
    std::sort(members.begin(), members.end(), [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
    return members;
}

}  // namespace tlm::test
