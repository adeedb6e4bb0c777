/*
 * Builds the demo game's packs in memory. The main pack holds a map (a walled yard or a small
 * room), materials, generated images, the gametype scripts, two weapons, sound aliases with tone
 * samples, and config files. The client pack and the single-player pack come from their own
 * builders, and each remaining pack name gets a zip with one text file. demoLoadScreen ray-traces
 * the same yard solids into a load-screen picture. demoGamePacks builds each variant once per
 * process, and writeDemoGame writes them into a folder.
 */
#include "support/demo_game.hpp"

#include "support/demo_game_client.hpp"

#include "support/bytes.hpp"
#include "support/demo_game_sp.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/material_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "support/weapon_writer.hpp"
#include "support/zip_writer.hpp"
#include "support/zki_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tlm::test {

namespace {

// Forwards the engine's callbacks to the functions the gametype's main() set on level.
const char* const kDemoCallbackSetup =
    "CodeCallback_StartGameType()\n"
    "{\n"
    "    [[level.callbackStartGameType]]();\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerConnect()\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    self [[level.callbackPlayerConnect]]();\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerDisconnect()\n"
    "{\n"
    "    self [[level.callbackPlayerDisconnect]]();\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc, offset)\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    self [[level.callbackPlayerDamage]](inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc, "
    "offset);\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerKilled(inflictor, attacker, damage, means, weapon, dir, hitloc, offset, deathanim)\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    self [[level.callbackPlayerKilled]](inflictor, attacker, damage, means, weapon, dir, hitloc, offset, "
    "deathanim);\n"
    "}\n";

// Every player for himself: a team answer opens the weapon menu, a weapon answer spawns the
// player at the spawn point farthest from the living (a pick in the intermission counts for the
// next map), a kill scores one, the dead come back on use and are told so. A person's weapon is
// kept in a setting of his name: a listen server carries it to the next map, where he spawns
// with it without the menus (a dedicated server's next map starts from its own settings and
// asks again); leaving forgets it. Each person's client is told its in-game menu. A person
// has ten times a bot's health, as the single-player demo's player has more than its
// soldiers: a bot's rifle kills with one hit, and a person who joins looks around first.
// The match's end holds its scores for "scr_dm_intermission" seconds (5 when unset), then
// rotates. Prints the "dm:" lines the server log shows (print needs developer_script, which
// default_mp.cfg sets).
const char* const kDemoDeathmatch =
    "main()\n"
    "{\n"
    "    level.callbackStartGameType = ::dmStart;\n"
    "    level.callbackPlayerConnect = ::dmConnect;\n"
    "    level.callbackPlayerDisconnect = ::dmDisconnect;\n"
    "    level.callbackPlayerDamage = ::dmDamage;\n"
    "    level.callbackPlayerKilled = ::dmKilled;\n"
    "    game[\"menu_team\"] = \"team_select\";\n"
    "    game[\"menu_weapon\"] = \"weapon_american\";\n"
    "    game[\"menu_ingame\"] = \"ingame\";\n"
    "}\n"
    "\n"
    "dmStart()\n"
    "{\n"
    "    precacheMenu(game[\"menu_team\"]);\n"
    "    precacheMenu(game[\"menu_weapon\"]);\n"
    "    precacheMenu(game[\"menu_ingame\"]);\n"
    "    precacheModel(\"xmodel/demo_body\");\n"
    "    precacheString(&\"MPSCRIPT_PRESS_ACTIVATE_TO_RESPAWN\");\n"
    "    level.spawns = getentarray(\"mp_dm_spawn\", \"classname\");\n"
    "    level.scorelimit = getCvarInt(\"scr_dm_scorelimit\");\n"
    "    if (level.scorelimit < 1)\n"
    "        level.scorelimit = 30;\n"
    "    level.timelimit = getCvarInt(\"scr_dm_timelimit\");\n"
    "    level.intermission = getCvarInt(\"scr_dm_intermission\");\n"
    "    if (level.intermission < 1)\n"
    "        level.intermission = 5;\n"
    "    level.ended = false;\n"
    "    print(\"dm: start on \" + getCvar(\"mapname\") + \" with \" + level.spawns.size + \" spawn points\");\n"
    "    level thread dmReport();\n"
    "}\n"
    "\n"
    "dmConnect()\n"
    "{\n"
    "    self.score = 0;\n"
    "    self.deaths = 0;\n"
    "    self.sessionteam = \"none\";\n"
    "    self.sessionstate = \"spectator\";\n"
    "    print(\"dm: \" + self.name + \" connected\");\n"
    "    self thread dmMenus();\n"
    "    if (!self isBot())\n"
    "        self setClientCvar(\"g_scriptMainMenu\", game[\"menu_ingame\"]);\n"
    "    weapon = getCvar(\"scr_dm_weapon_\" + self.name);\n"
    "    if (weapon != \"thompson_mp\" && weapon != \"m1garand_mp\")\n"
    "    {\n"
    "        self openMenu(game[\"menu_team\"]);\n"
    "        return;\n"
    "    }\n"
    "    self.pers[\"team\"] = \"allies\";\n"
    "    self.pers[\"weapon\"] = weapon;\n"
    "    self thread dmRejoin();\n"
    "}\n"
    "\n"
    "dmRejoin()\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    self waittill(\"begin\");\n"
    "    if (self.sessionstate == \"spectator\" && !level.ended)\n"
    "        self dmSpawn();\n"
    "}\n"
    "\n"
    "dmDisconnect()\n"
    "{\n"
    "    if (!self isBot())\n"
    "        setCvar(\"scr_dm_weapon_\" + self.name, \"\");\n"
    "    print(\"dm: \" + self.name + \" disconnected\");\n"
    "}\n"
    "\n"
    "dmMenus()\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    for (;;)\n"
    "    {\n"
    "        self waittill(\"menuresponse\", menu, response);\n"
    "        if (menu == game[\"menu_team\"])\n"
    "        {\n"
    "            if (response == \"allies\" || response == \"axis\" || response == \"autoassign\")\n"
    "            {\n"
    "                self.pers[\"team\"] = \"allies\";\n"
    "                self closeMenu();\n"
    "                self openMenu(game[\"menu_weapon\"]);\n"
    "            }\n"
    "        }\n"
    "        else if (menu == game[\"menu_ingame\"] && response == \"changeweapon\" && isDefined(self.pers[\"team\"]))\n"
    "            self openMenu(game[\"menu_weapon\"]);\n"
    "        else if (menu == game[\"menu_weapon\"] && isDefined(self.pers[\"team\"]))\n"
    "        {\n"
    "            weapon = \"thompson_mp\";\n"
    "            if (response == \"m1garand_mp\")\n"
    "                weapon = \"m1garand_mp\";\n"
    "            self.pers[\"weapon\"] = weapon;\n"
    "            if (!self isBot())\n"
    "                setCvar(\"scr_dm_weapon_\" + self.name, weapon);\n"
    "            print(\"dm: \" + self.name + \" chose \" + weapon);\n"
    "            self closeMenu();\n"
    "            if (self.sessionstate != \"playing\" && self.sessionstate != \"dead\" && !level.ended)\n"
    "                self dmSpawn();\n"
    "        }\n"
    "    }\n"
    "}\n"
    "\n"
    "dmPickSpawn()\n"
    "{\n"
    "    players = getentarray(\"player\", \"classname\");\n"
    "    best = level.spawns[0];\n"
    "    bestRoom = -1;\n"
    "    for (i = 0; i < level.spawns.size; i++)\n"
    "    {\n"
    "        room = 100000;\n"
    "        for (j = 0; j < players.size; j++)\n"
    "        {\n"
    "            if (players[j] == self || players[j].sessionstate != \"playing\")\n"
    "                continue;\n"
    "            d = distance(players[j].origin, level.spawns[i].origin);\n"
    "            if (d < room)\n"
    "                room = d;\n"
    "        }\n"
    "        if (room > bestRoom)\n"
    "        {\n"
    "            best = level.spawns[i];\n"
    "            bestRoom = room;\n"
    "        }\n"
    "    }\n"
    "    return best;\n"
    "}\n"
    "\n"
    "dmSpawn()\n"
    "{\n"
    "    spot = self dmPickSpawn();\n"
    "    self.sessionstate = \"playing\";\n"
    "    self.sessionteam = \"none\";\n"
    "    self.maxhealth = 100;\n"
    "    if (!self isBot())\n"
    "        self.maxhealth = 1000;\n"
    "    self.health = self.maxhealth;\n"
    "    self spawn(spot.origin, spot.angles);\n"
    "    self setModel(\"xmodel/demo_body\");\n"
    "    weapon = self.pers[\"weapon\"];\n"
    "    self giveWeapon(weapon);\n"
    "    self giveMaxAmmo(weapon);\n"
    "    self setSpawnWeapon(weapon);\n"
    "    if (!isDefined(self.scorehud))\n"
    "    {\n"
    "        self.scorehud = newClientHudElem(self);\n"
    "        self.scorehud.x = 8;\n"
    "        self.scorehud.y = 8;\n"
    "    }\n"
    "    self.scorehud setValue(self.score);\n"
    "    print(\"dm: \" + self.name + \" spawned\");\n"
    "    self notify(\"spawned\");\n"
    "}\n"
    "\n"
    "dmDamage(inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc, offset)\n"
    "{\n"
    "    if (self.sessionstate != \"playing\" || level.ended)\n"
    "        return;\n"
    "    if (damage < 1)\n"
    "        damage = 1;\n"
    "    self finishPlayerDamage(inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc, offset);\n"
    "}\n"
    "\n"
    "dmKilled(inflictor, attacker, damage, means, weapon, dir, hitloc, offset, deathanim)\n"
    "{\n"
    "    if (self.sessionstate == \"dead\")\n"
    "        return;\n"
    "    self.sessionstate = \"dead\";\n"
    "    self.deaths = self.deaths + 1;\n"
    "    obituary(self, attacker, weapon, means);\n"
    "    if (isPlayer(attacker) && attacker != self)\n"
    "    {\n"
    "        attacker.score = attacker.score + 1;\n"
    "        if (isDefined(attacker.scorehud))\n"
    "            attacker.scorehud setValue(attacker.score);\n"
    "        print(\"dm: \" + attacker.name + \" killed \" + self.name);\n"
    "        if (attacker.score >= level.scorelimit)\n"
    "            level thread dmEnd(attacker.name + \" reached the score limit\");\n"
    "    }\n"
    "    else\n"
    "    {\n"
    "        self.score = self.score - 1;\n"
    "        print(\"dm: \" + self.name + \" died\");\n"
    "    }\n"
    "    self thread dmRespawn();\n"
    "}\n"
    "\n"
    "dmRespawn()\n"
    "{\n"
    "    self endon(\"disconnect\");\n"
    "    wait 1;\n"
    "    if (!isDefined(self.respawntext))\n"
    "    {\n"
    "        self.respawntext = newClientHudElem(self);\n"
    "        self.respawntext.alignX = \"center\";\n"
    "        self.respawntext.alignY = \"middle\";\n"
    "        self.respawntext.x = 320;\n"
    "        self.respawntext.y = 360;\n"
    "        self.respawntext.fontScale = 1.5;\n"
    "        self.respawntext setText(&\"MPSCRIPT_PRESS_ACTIVATE_TO_RESPAWN\");\n"
    "    }\n"
    "    while (!self useButtonPressed())\n"
    "        wait 0.05;\n"
    "    self.respawntext destroy();\n"
    "    self.respawntext = undefined;\n"
    "    if (!level.ended)\n"
    "        self dmSpawn();\n"
    "}\n"
    "\n"
    "dmReport()\n"
    "{\n"
    "    seconds = 0;\n"
    "    while (!level.ended)\n"
    "    {\n"
    "        wait 10;\n"
    "        seconds = seconds + 10;\n"
    "        line = \"dm: \" + seconds + \" s\";\n"
    "        players = getentarray(\"player\", \"classname\");\n"
    "        for (i = 0; i < players.size; i++)\n"
    "            line = line + \", \" + players[i].name + \" \" + players[i].score;\n"
    "        print(line);\n"
    "        if (level.timelimit > 0 && seconds >= level.timelimit * 60)\n"
    "            level thread dmEnd(\"time limit\");\n"
    "    }\n"
    "}\n"
    "\n"
    "dmEnd(reason)\n"
    "{\n"
    "    if (level.ended)\n"
    "        return;\n"
    "    level.ended = true;\n"
    "    print(\"dm: end, \" + reason);\n"
    "    players = getentarray(\"player\", \"classname\");\n"
    "    for (i = 0; i < players.size; i++)\n"
    "        players[i].sessionstate = \"intermission\";\n"
    "    wait level.intermission;\n"
    "    exitLevel(false);\n"
    "}\n";

// What a solid of the yard is made of; a ramp is brick whose top rises along +x.
enum class Solid { Floor, Brick, Crate, Ramp };

// An axis-aligned box from mins to maxs. demoMapFile and demoLoadScreen both read yardSolids, so
// the traced picture shows the same geometry as the map.
struct YardSolid {
    MapVec mins;
    MapVec maxs;
    Solid kind;
};

// The walls stand at x and y of ±512. kYardHeight is the wall height both demoWalls and the load
// screen's wall boxes use.
constexpr float kYardHalf = 512, kYardHeight = 256;

// Inside the yard's walls: crates for cover, a low wall, a ramp and stairs up to two
// platforms, in the map's brush order.
std::vector<YardSolid> yardSolids() {
    // The ramp runs from x -448 to -320 and rises to 64. The platform beside it starts at x -320
    // and is also 64 high, so the ramp's top meets the platform's edge.
    std::vector<YardSolid> solids = {
        {{-64, -64, 0}, {64, 64, 56}, Solid::Crate},        // middle crate
        {{-320, 120, 0}, {-256, 184, 48}, Solid::Crate},    // west crate
        {{256, -184, 0}, {320, -120, 48}, Solid::Crate},    // east crate
        {{96, 200, 0}, {112, 328, 72}, Solid::Brick},       // low wall
        {{-448, -352, 0}, {-320, -256, 64}, Solid::Ramp},   // ramp
        {{-320, -352, 0}, {-192, -256, 64}, Solid::Brick},  // platform at the ramp's top
    };
    // Step i spans x 192+16i to 208+16i and is 8(i+1) high. Step 0 is 8 high at 192..208, and step
    // 7 is 64 high at 304..320. The platform that follows starts at x 320 at that same height.
    for (int i = 0; i < 8; ++i)  // stairs: steps 16 deep and 8 high, 96 wide
        solids.push_back({{192 + 16.0f * float(i), 304, 0}, {208 + 16.0f * float(i), 400, 8.0f * float(i + 1)}, Solid::Brick});
    solids.push_back({{320, 304, 0}, {448, 400, 64}, Solid::Brick});  // platform at the stairs' top
    return solids;
}

// Walled yard 1024 units square. Every brush face is drawn: a checker floor, brick walls
// and crates under a sky.
std::string demoMapFile() {
    MapBuilder map;
    const int floor = map.material("demo/floor", 1);
    const int brick = map.material("demo/brick", 1);
    const int crate = map.material("demo/crate", 1);
    const int sky = map.material("demo/sky", 1);
    // The floor, the sky ceiling and the four walls come first, then the yard's solids in
    // yardSolids order.
    demoWalls(map, kYardHalf, kYardHeight, floor, brick, sky);
    for (const YardSolid& s : yardSolids()) {
        // Ramps always use brick. Of the boxes, only crates take the crate material.
        if (s.kind == Solid::Ramp) map.ramp(s.mins, s.maxs, brick);
        else map.box(s.mins, s.maxs, s.kind == Solid::Crate ? crate : brick);
    }
    map.drawableFaces();

    // The sundirection here is the sun yardColor uses for the load screen. The player start uses
    // the same origin and angles as the first deathmatch spot.
    std::vector<MapEntity> entities{{{"classname", "worldspawn"},
                                     {"message", "Demo Yard"},
                                     {"ambienttrack", "ambient_demo_yard"},
                                     {"sundirection", "-50 40 0"},
                                     {"suncolor", "1 0.95 0.85"}},
                                    {{"classname", "info_player_start"}, {"origin", "-400 -400 16"}, {"angles", "0 45 0"}}};
    // Seven spots stand 16 up on the floor, each yawed towards the middle: (-400,-400) at 45,
    // (400,0) at 180, and so on. The last stands at z 80 on the ramp's platform, whose top is 64.
    const char* const spots[kDemoSpawnPoints][2] = {
        {"-400 -400 16", "0 45 0"}, {"400 -400 16", "0 135 0"},  {"400 0 16", "0 180 0"},
        {"0 -400 16", "0 90 0"},    {"-400 400 16", "0 -45 0"},  {"0 400 16", "0 -90 0"},
        {"-400 0 16", "0 0 0"},     {"-256 -304 80", "0 0 0"},
    };
    for (const auto& spot : spots) {
        // The deathmatch script collects these through getentarray("mp_dm_spawn", "classname").
        entities.push_back({{"classname", "mp_dm_spawn"}, {"origin", spot[0]}, {"angles", spot[1]}});
    }
    map.entities(entityText(entities));
    return map.build();
}

// A room 256 units square with two spawn points: a map whose graph is made at once.
std::string smallDemoMapFile() {
    // A 128-half, 128-high room with no crate material and no inner solids. Its two spawns face
    // each other across the diagonal: (-64,-64) at yaw 45 and (64,64) at -135.
    MapBuilder map;
    const int floor = map.material("demo/floor", 1);
    const int brick = map.material("demo/brick", 1);
    const int sky = map.material("demo/sky", 1);
    demoWalls(map, 128, 128, floor, brick, sky);
    map.drawableFaces();
    map.entities(entityText({{{"classname", "worldspawn"}},
                             {{"classname", "mp_dm_spawn"}, {"origin", "-64 -64 16"}, {"angles", "0 45 0"}},
                             {{"classname", "mp_dm_spawn"}, {"origin", "64 64 16"}, {"angles", "0 -135 0"}}}));
    return map.build();
}

// One colorMap texture naming the image. The image names match the images/<name>.zki members of
// demoMainPack.
std::string demoMaterial(const std::string& technique, const std::string& image) {
    assets::Material m;
    m.techniqueSet = technique;
    m.textures.push_back({"colorMap", 0, assets::kSemanticColorMap, image, {}});
    return writeMaterial(m);
}

// RGB565 of 8-bit channels.
uint16_t rgb565(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// These colours are used by the floor image, the load screen's floor texels and textureMean's
// floor mean.
constexpr std::array<int, 3> kCheckerDark{60, 70, 60}, kCheckerLight{190, 200, 170};

// A 64 x 64 DXT1 checker of 32-pixel squares with every level; blocks that would straddle
// two squares are grey.
std::string checkerImage() {
    std::string payload;
    // Level 6 is 1 x 1 and level 0 is 64 x 64, since side = 64 >> level.
    for (int level = 6; level >= 0; --level) {  // smallest level first
        // square is the checker square's size at this level. blocks rounds up to whole 4-pixel
        // DXT1 blocks, so the 1- and 2-pixel levels still get one block. For example, level 3
        // gives side 8, square 4 and 2 x 2 blocks.
        const int side = 64 >> level, square = 32 >> level, blocks = (side + 3) / 4;
        Bytes b;
        for (int by = 0; by < blocks; ++by)
            for (int bx = 0; bx < blocks; ++bx) {
                uint16_t c = rgb565(128, 128, 128);
                // Only from square 4 up does each block lie inside one square. Levels 4 to 6
                // (square 2, 1 and 0) are all grey.
                if (square >= 4) {
                    // bx * 4 / square is the square column of the block's left edge. At level 0
                    // (square 32), blocks 0 to 7 are column 0 and 8 to 15 are column 1. An even
                    // column plus row is light.
                    const std::array<int, 3> t = ((bx * 4 / square + by * 4 / square) % 2) ? kCheckerDark : kCheckerLight;
                    c = rgb565(t[0], t[1], t[2]);
                }
                // Both end colours are c and all 2-bit indices are 0, so every pixel of the block
                // decodes to c.
                b.u16(c).u16(c).u32(0);
            }
        // Levels are appended smallest first, so the payload ends with the full 64 x 64 level.
        payload += b.str();
    }
    return zkiFile(11, 0, 64, 64, payload);
}

// Bricks of 32 x 16 pixels in half-offset rows with grey mortar, at a pixel of the 64 x 64
// image.
std::array<int, 3> brickTexel(int x, int y) {
    // Every other 16-pixel course shifts by 16, half a brick.
    const int shift = (y / 16) % 2 ? 16 : 0;
    // Mortar is the first two rows of each course and the first two columns of each shifted brick.
    const bool mortar = y % 16 < 2 || (x + shift) % 32 < 2;
    // Neighbouring bricks alternate by a shade of 12. For example, at x 40, y 0 the shift is 0,
    // (40/32 + 0) % 2 is 1, and the colour is 162, 76, 50.
    const int shade = ((x + shift) / 32 + y / 16) % 2 ? 12 : 0;
    return mortar ? std::array<int, 3>{170, 165, 155} : std::array<int, 3>{150 + shade, 70 + shade / 2, 50};
}

// Planks with a dark frame.
std::array<int, 3> crateTexel(int x, int y) {
    // A 4-pixel frame on every edge, plus a diagonal brace where |x - y| < 3.
    if (x < 4 || y < 4 || x >= 60 || y >= 60 || std::abs(x - y) < 3) return {90, 60, 30};
    // Every twelfth row is a darker plank seam.
    return y % 12 == 0 ? std::array<int, 3>{120, 85, 45} : std::array<int, 3>{175, 130, 75};
}

// One level of each.
std::string brickImage() { return zkiFile(1, 2, 64, 64, argbPixels(64, 64, brickTexel)); }
std::string crateImage() { return zkiFile(1, 2, 64, 64, argbPixels(64, 64, crateTexel)); }

// The sky's colour in a direction: deep blue overhead, lighter towards the horizon, a dim
// ground below it.
std::array<int, 3> skyColor(float x, float y, float z) {
    // up is the sine of the direction's elevation, since z is divided by the vector's length.
    const float up = z / std::sqrt(x * x + y * y + z * z);
    if (up < 0.0f) {
        // Below the horizon the colour darkens quickly: t reaches 1 at up = -0.125. Straight down
        // gives 70, 75, 80.
        const float t = std::min(-up * 8.0f, 1.0f);
        return {int(std::lround(190 - 120 * t)), int(std::lround(210 - 135 * t)), int(std::lround(230 - 150 * t))};
    }
    // The square root makes the colour change fastest near the horizon. The horizon gives 190,
    // 210, 230 and straight up gives 90, 140, 220.
    const float t = std::sqrt(up);
    return {int(std::lround(190 - 100 * t)), int(std::lround(210 - 70 * t)), int(std::lround(230 - 10 * t))};
}

// Six 32 x 32 faces in the cube map's order and orientation (+X, -X, +Y, -Y, +Z, -Z; each
// face's rows and columns run as the cube lookup reads them), so the faces meet without a
// seam: each texel has the colour of its direction.
std::string skyImage() {
    constexpr int kSide = 32;
    std::string payload;
    for (int face = 0; face < 6; ++face) {
        payload += argbPixels(kSide, kSide, [face](int col, int row) {
            // Texel centres map onto -1..1. Column 0 gives -1 + 1/32 = -0.96875, and column 31
            // gives 0.96875.
            const float s = (float(col) + 0.5f) * 2.0f / kSide - 1.0f, t = (float(row) + 0.5f) * 2.0f / kSide - 1.0f;
            switch (face) {
            // Each case builds the direction the cube lookup samples for (s, t) on that face.
            // skyColor normalises it, so the vectors need not be unit length.
            case 0: return skyColor(1, -t, -s);
            case 1: return skyColor(-1, -t, s);
            case 2: return skyColor(s, 1, t);
            case 3: return skyColor(s, -1, -t);
            case 4: return skyColor(s, -t, 1);
            default: return skyColor(-s, -t, -1);
            }
        });
    }
    // All six faces go into one payload in the face order of the loop.
    return zkiFile(1, 2 | 4, kSide, kSide, payload);
}

// --- the load screen: the yard traced through its solids ------------------------------

using V3 = std::array<float, 3>;

float dotV(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V3 unitV(const V3& v) {
    const float k = 1.0f / std::sqrt(dotV(v, v));
    return {v[0] * k, v[1] * k, v[2] * k};
}

// The nearest surface a ray meets: its distance, the normal there and the solid's kind.
struct RayHit {
    // t starts far beyond any real hit, so the first solid met always replaces it. yardColor takes
    // any t of 1e29 or more as no hit.
    float t = 1e30f;
    V3 normal{};
    Solid kind = Solid::Floor;
};

// The ray's entry into a solid: the box, and for a ramp its slope (the map's ramp plane).
void traceSolid(const YardSolid& s, const V3& from, const V3& dir, RayHit& hit) {
    struct Plane {
        V3 n;
        float d;  // inside where dotV(n, p) <= d
    };
    // These are the box's six faces as outward normals. For example, the -x plane with d = -mins.x
    // keeps points with x >= mins.x. The seventh entry is filled only for a ramp.
    std::array<Plane, 7> planes = {{{{-1, 0, 0}, -s.mins[0]},
                                    {{1, 0, 0}, s.maxs[0]},
                                    {{0, -1, 0}, -s.mins[1]},
                                    {{0, 1, 0}, s.maxs[1]},
                                    {{0, 0, -1}, -s.mins[2]},
                                    {{0, 0, 1}, s.maxs[2]},
                                    {}}};
    size_t count = 6;
    if (s.kind == Solid::Ramp) {
        // The normal is perpendicular to a slope rising (maxs.z - mins.z) over (maxs.x - mins.x)
        // along +x. The yard ramp rises 64 over 128, giving (-64, 0, 128) normalised to about
        // (-0.447, 0, 0.894).
        const V3 n = unitV({-(s.maxs[2] - s.mins[2]), 0, s.maxs[0] - s.mins[0]});
        // The plane passes through (mins.x, mins.z) and (maxs.x, maxs.z). Points above that line,
        // the wedge over the slope, are outside.
        planes[count++] = {n, n[0] * s.mins[0] + n[2] * s.mins[2]};
    }
    // enter is the latest entry and leave the earliest exit along the ray. leave starts at the
    // nearest hit so far, so farther solids are rejected early.
    float enter = 0, leave = hit.t;
    V3 normal{};
    for (size_t i = 0; i < count; ++i) {
        const Plane& p = planes[i];
        // along is how fast the ray moves towards the plane's outside, and room is how far inside
        // the origin is.
        const float along = dotV(p.n, dir), room = p.d - dotV(p.n, from);
        // A ray parallel to the plane misses the solid if it starts outside that plane; otherwise
        // the plane never bounds it.
        if (along == 0) {
            if (room < 0) return;
            continue;
        }
        const float t = room / along;
        // Moving inward (along < 0) is an entry. The latest entry's normal is the face the ray
        // strikes.
        if (along < 0 && t > enter) {
            enter = t;
            normal = p.n;
        } else if (along > 0) {
            leave = std::min(leave, t);
        }
        // An entry after an exit leaves an empty interval, so the ray misses this solid.
        if (enter > leave) return;
    }
    // enter must be positive, so a ray starting inside a solid records nothing for it.
    if (enter > 0 && enter < hit.t) hit = {enter, normal, s.kind};
}

// The colour a ray brings back: the texture of what it meets (texels of one unit, as the
// map's faces lay them), lit by the sun, or the sky.
// The mean colour of a kind's 64 x 64 texture.
const std::array<int, 3>& textureMean(Solid kind) {
    // Each channel's sum is divided by 64 x 64 = 4096, an integer mean.
    static const auto mean = [](std::array<int, 3> (*texel)(int, int)) {
        std::array<int, 3> sum{};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (size_t k = 0; k < 3; ++k) sum[k] += texel(x, y)[k];
        for (int& v : sum) v /= 64 * 64;
        return sum;
    };
    // Function-local statics, computed on the first call only.
    static const std::array<int, 3> brick = mean(brickTexel), crate = mean(crateTexel);
    // The checker squares cover equal areas, so the mean is the midpoint of the two colours: 125,
    // 135, 115.
    static const std::array<int, 3> floor = {(kCheckerDark[0] + kCheckerLight[0]) / 2, (kCheckerDark[1] + kCheckerLight[1]) / 2,
                                             (kCheckerDark[2] + kCheckerLight[2]) / 2};
    // Ramps, like walls, fall through to the brick mean.
    return kind == Solid::Floor ? floor : kind == Solid::Crate ? crate : brick;
}

// `pixel`: the angle of one pixel of the picture.
std::array<float, 3> yardColor(const std::vector<YardSolid>& solids, const V3& from, const V3& dir, float pixel) {
    RayHit hit;
    // Every solid is tested, and hit keeps only the nearest entry.
    for (const YardSolid& s : solids) traceSolid(s, from, dir, hit);
    if (hit.t >= 1e29f) {
        const std::array<int, 3> c = skyColor(dir[0], dir[1], dir[2]);
        return {float(c[0]), float(c[1]), float(c[2])};
    }
    const V3 p = {from[0] + dir[0] * hit.t, from[1] + dir[1] * hit.t, from[2] + dir[2] * hit.t};
    // The face's texture axes: the two world axes across its normal.
    const int axis = std::fabs(hit.normal[0]) > 0.7f ? 0 : std::fabs(hit.normal[1]) > 0.7f ? 1 : 2;
    // Faces across x use y and -z, faces across y use x and -z, and floors and tops use x and y.
    const float u = axis == 0 ? p[1] : p[0], v = axis == 2 ? p[1] : -p[2];
    // The & 63 wraps negative coordinates too; for example, a u of -0.5 floors to -1 and gives
    // texel 63.
    const int x = int(std::floor(u)) & 63, y = int(std::floor(v)) & 63;
    std::array<int, 3> c;
    switch (hit.kind) {
    // The floor uses 32-unit checker squares, matching checkerImage's full level. The default case
    // also covers ramps.
    case Solid::Floor: c = ((x / 32 + y / 32) % 2) ? kCheckerDark : kCheckerLight; break;
    case Solid::Crate: c = crateTexel(x, y); break;
    default: c = brickTexel(x, y); break;
    }
    // Far and slanting faces take their texture's mean, as a mipmap would, with no moire.
    const float across = hit.t * pixel / std::max(0.1f, std::fabs(dotV(hit.normal, dir)));
    // At 4 units per pixel or less the texel stays as it is. At 20 or more it is fully the mean.
    // For example, 12 blends halfway.
    const float mip = std::clamp((across - 4.0f) / 16.0f, 0.0f, 1.0f);
    const std::array<int, 3>& mean = textureMean(hit.kind);
    for (size_t k = 0; k < 3; ++k) c[k] = int(std::lround(float(c[k]) + (float(mean[k]) - float(c[k])) * mip));
    // The sun of the map's worldspawn, 50 degrees high from yaw 40, and a sky light.
    const V3 sun = unitV({std::cos(0.87f) * std::cos(0.70f), std::cos(0.87f) * std::sin(0.70f), std::sin(0.87f)});
    // Light runs from 0.55 on faces away from the sun up to 1.0 on faces square to it.
    const float light = 0.55f + 0.45f * std::max(0.0f, dotV(hit.normal, sun));
    return {float(c[0]) * light, float(c[1]) * light, float(c[2]) * light};
}

}  // namespace

std::string demoLoadScreen(int width, int height) {
    std::vector<YardSolid> solids = yardSolids();
    const float h = kYardHalf, t = 16;
    // Unlike the map, the floor and walls are listed as solids here. No ceiling box is added, so
    // rays over the walls reach the sky.
    solids.push_back({{-h - t, -h - t, -t}, {h + t, h + t, 0}, Solid::Floor});
    solids.push_back({{-h - t, -h - t, 0}, {-h, h + t, kYardHeight}, Solid::Brick});
    solids.push_back({{h, -h - t, 0}, {h + t, h + t, kYardHeight}, Solid::Brick});
    solids.push_back({{-h, -h - t, 0}, {h, -h, kYardHeight}, Solid::Brick});
    solids.push_back({{-h, h, 0}, {h, h + t, kYardHeight}, Solid::Brick});
    // Over the south-west corner towards the middle, 90 degrees across; 2 x 2 rays a pixel.
    const V3 eye = {0, -500, 200};
    // The view looks along +y and tilts down by atan(0.35), about 19 degrees.
    const V3 forward = unitV({0, 1, -0.35f});
    const V3 right = {1, 0, 0};
    // up = right × forward works out to (0, -forward.z, forward.y), which points up and slightly
    // ahead.
    const V3 up = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                   right[0] * forward[1] - right[1] * forward[0]};
    constexpr int kRays = 2;
    // Width and height are narrowed to int16_t for zkiFile.
    return zkiFile(1, 2, int16_t(width), int16_t(height), argbPixels(width, height, [&](int px, int py) {
                       std::array<float, 3> sum{};
                       for (int j = 0; j < kRays; ++j)
                           for (int i = 0; i < kRays; ++i) {
                               // sx runs from -1 to 1 across the width against a unit forward, so
                               // the view spans 45 degrees each side. The samples sit at a quarter
                               // and three quarters of the pixel.
                               const float sx = ((float(px) + (float(i) + 0.5f) / kRays) * 2 / float(width) - 1);
                               // sy is flipped so row 0 is the top, and scaled by height over
                               // width so pixels stay square.
                               const float sy = (1 - (float(py) + (float(j) + 0.5f) / kRays) * 2 / float(height)) *
                                                float(height) / float(width);
                               const V3 dir = unitV({forward[0] + sx * right[0] + sy * up[0],
                                                    forward[1] + sx * right[1] + sy * up[1],
                                                    forward[2] + sx * right[2] + sy * up[2]});
                               // 2 / width is the angle one pixel spans at the centre, which
                               // drives yardColor's blend towards the mean.
                               const std::array<float, 3> c = yardColor(solids, eye, dir, 2.0f / float(width));
                               for (int k = 0; k < 3; ++k) sum[size_t(k)] += c[size_t(k)];
                           }
                       std::array<int, 3> out;
                       for (int k = 0; k < 3; ++k)
                           out[size_t(k)] = std::clamp(int(std::lround(sum[size_t(k)] / (kRays * kRays))), 0, 255);
                       return out;
                   }));
}

namespace {

std::string demoWeapon(const std::string& name, const std::string& displayName, const std::string& weaponClass,
                       const char* fireTime, const char* damage, const char* clip) {
    // Setting damage and minDamage to the same value keeps the damage the same over the range.
    // Only the smg class gets the smg player animations.
    WeaponKeys keys{{"displayName", displayName},
                       {"weaponType", "bullet"},
                       {"weaponClass", weaponClass},
                       {"playerAnimType", weaponClass == "smg" ? "smg" : "rifle"},
                       {"damage", damage},
                       {"minDamage", damage},
                       {"maxRange", "4000"},
                       {"fireTime", fireTime},
                       {"reloadTime", "2"},
                       {"raiseTime", "0.3"},
                       {"dropTime", "0.3"},
                       {"clipSize", clip},
                       {"maxAmmo", "120"},
                       {"startAmmo", "120"},
                       {"clipName", name + "_clip"},
                       {"ammoName", name + "_ammo"},
                       {"killIcon", "hud_" + name},
                       {"locHead", "1.5"}};
    // The view-weapon keys for this name follow the gameplay keys.
    for (auto& key : demoViewWeaponKeys(name)) keys.push_back(std::move(key));
    return weaponFile(keys);
}

std::vector<ZipMember> demoMainPack(bool smallMap) {
    std::vector<ZipMember> members;
    // The map member has the same path whichever map is chosen.
    members.push_back({"maps/mp/mp_demo.d3dbsp", smallMap ? smallDemoMapFile() : demoMapFile()});
    members.push_back({"materials/demo/floor", demoMaterial("l_demo", "demo_checker")});
    members.push_back({"materials/demo/brick", demoMaterial("l_demo", "demo_brick")});
    members.push_back({"materials/demo/crate", demoMaterial("l_demo", "demo_crate")});
    // The sky alone uses the "sky" technique. The other three share l_demo.
    members.push_back({"materials/demo/sky", demoMaterial("sky", "demo_sky")});
    members.push_back({"images/demo_checker.zki", checkerImage()});
    members.push_back({"images/demo_brick.zki", brickImage()});
    members.push_back({"images/demo_crate.zki", crateImage()});
    members.push_back({"images/demo_sky.zki", skyImage()});
    members.push_back({"codescripts/struct.gsc", kStructScript});
    // The callback setup forwards each engine callback to the function dm.gsc's main() stores on
    // level.
    members.push_back({"maps/mp/gametypes/_callbacksetup.gsc", kDemoCallbackSetup});
    members.push_back({"maps/mp/gametypes/dm.gsc", kDemoDeathmatch});
    // The deathmatch script accepts only "thompson_mp" and "m1garand_mp", the names of these two
    // weapons. The Thompson fires every 0.086 s for 40 with a 30-round clip, and the M1 Garand
    // every 0.2 s for 100 with 8.
    members.push_back({"weapons/mp/thompson_mp", demoWeapon("thompson_mp", "WEAPON_THOMPSON", "smg", "0.086", "40", "30")});
    members.push_back({"weapons/mp/m1garand_mp", demoWeapon("m1garand_mp", "WEAPON_M1GARAND", "rifle", "0.2", "100", "8")});
    // The ambient alias is the track the yard's worldspawn names, and only it carries a loadspec.
    members.push_back({"soundaliases/demo.csv",
                       "name,file,loadspec\n"
                       "ambient_demo_yard,ambient/demo_yard.wav,mp_demo\n"
                       "weap_thompson_fire,weapons/thompson_fire.wav,\n"
                       "weap_m1garand_fire,weapons/m1garand_fire.wav,\n"});
    // The samples the aliases name: short tones of our own.
    members.push_back({"sound/ambient/demo_yard.wav", wavFile(22050, 1, sineSamples(22050, 1, 110, 0.5, 3000))});
    members.push_back({"sound/weapons/thompson_fire.wav", wavFile(22050, 1, sineSamples(22050, 1, 880, 0.1))});
    members.push_back({"sound/weapons/m1garand_fire.wav", wavFile(22050, 1, sineSamples(22050, 1, 660, 0.15))});
    // The script reads these limits. A 10-minute time limit ends the match once dmReport's count
    // reaches 600 seconds. scr_dm_intermission is left unset, so the script holds 5 seconds.
    members.push_back({"default_mp.cfg",
                       "// Talmora demo game: defaults\n"
                       "set scr_dm_scorelimit 30\n"
                       "set scr_dm_timelimit 10\n"
                       "set g_gametype dm\n"
                       "set developer_script 1\n" +
                           demoKeyBinds()});
    members.push_back({"language.cfg", "set loc_language 0\n"});
    // The rotation names only dm on mp_demo.
    members.push_back({"config_mp_server.cfg",
                       "set sv_hostname \"Talmora demo\"\n"
                       "set sv_maxclients 8\n"
                       "set sv_mapRotation \"gametype dm map mp_demo\"\n"});
    return members;
}

}  // namespace

void demoWalls(MapBuilder& map, float half, float height, int floor, int brick, int sky) {
    // The walls and slabs are 16 thick. The floor's top lies at z 0 and the sky slab sits on top
    // of the walls.
    const float t = 16;
    map.box({-half - t, -half - t, -t}, {half + t, half + t, 0}, floor);
    map.box({-half - t, -half - t, height}, {half + t, half + t, height + t}, sky);
    // The west and east walls run the full outer length, corners included. The south and north
    // walls span only -half..half, so no corner is built twice.
    map.box({-half - t, -half - t, 0}, {-half, half + t, height}, brick);
    map.box({half, -half - t, 0}, {half + t, half + t, height}, brick);
    map.box({-half, -half - t, 0}, {half, -half, height}, brick);
    map.box({-half, half, 0}, {half, half + t, height}, brick);
}

// Gives 16 names, zk_00.zkd to zk_15.zkd, then 11, localized_english_zk00.zkd to
// localized_english_zk10.zkd: 27 in all.
std::vector<std::string> demoPackNames() {
    std::vector<std::string> names;
    char name[64];
    for (int n = 0; n <= 15; ++n) {
        // %02d pads to two digits, so 5 becomes zk_05.zkd.
        std::snprintf(name, sizeof name, "zk_%02d.zkd", n);
        names.emplace_back(name);
    }
    for (int n = 0; n <= 10; ++n) {
        std::snprintf(name, sizeof name, "localized_english_zk%02d.zkd", n);
        names.emplace_back(name);
    }
    return names;
}

namespace {

std::vector<DemoPack> makeDemoGamePacks(bool smallMap) {
    const std::vector<std::string> names = demoPackNames();
    std::vector<DemoPack> packs;
    // The first name (zk_00.zkd) carries the main pack and the second (zk_01.zkd) the client pack.
    packs.push_back({names.front(), makeZip(demoMainPack(smallMap))});
    packs.push_back({names[1], makeZip(demoClientPack())});
    for (size_t i = 2; i < names.size(); ++i) {
        // The pack named kSpDemoPack gets the single-player members. Every other name gets one
        // text file naming itself.
        if (names[i] == kSpDemoPack) {
            packs.push_back({names[i], makeZip(spDemoPackMembers())});
            continue;
        }
        packs.push_back(
            {names[i], makeZip({{"demo/" + names[i] + ".txt", "Talmora demo game pack " + names[i] + "\n"}})});
    }
    return packs;
}

}  // namespace

const std::vector<DemoPack>& demoGamePacks(bool smallMap) {
    // Written once per process: the images and sounds take a while and never change.
    if (smallMap) {
        // Each map choice has its own static, built with that argument on its first call. The
        // reference returned stays valid for the rest of the process.
        static const std::vector<DemoPack> small = makeDemoGamePacks(true);
        return small;
    }
    static const std::vector<DemoPack> yard = makeDemoGamePacks(false);
    return yard;
}

void writeDemoGame(const std::filesystem::path& folder) {
    std::error_code ec;
    // With an error_code, a folder that already exists is no error, and a failure throws with the
    // path and the system's message.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("demo game: cannot create " + folder.string() + ": " + ec.message());
    // Writes each pack of the default variant to folder/<pack name>.
    for (const DemoPack& pack : demoGamePacks()) writeFile(folder / pack.name, pack.bytes);
}

}  // namespace tlm::test
