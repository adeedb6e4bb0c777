#include "support/demo_game.hpp"

#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "support/weapon_writer.hpp"
#include "support/zip_writer.hpp"

#include <cstdio>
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
// player at the spawn point farthest from the living, a kill scores one, the dead come back
// on use. Prints the "dm:" lines the server log shows (print needs developer_script, which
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
    "}\n"
    "\n"
    "dmStart()\n"
    "{\n"
    "    precacheMenu(game[\"menu_team\"]);\n"
    "    precacheMenu(game[\"menu_weapon\"]);\n"
    "    level.spawns = getentarray(\"mp_dm_spawn\", \"classname\");\n"
    "    level.scorelimit = getCvarInt(\"scr_dm_scorelimit\");\n"
    "    if (level.scorelimit < 1)\n"
    "        level.scorelimit = 30;\n"
    "    level.timelimit = getCvarInt(\"scr_dm_timelimit\");\n"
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
    "    self openMenu(game[\"menu_team\"]);\n"
    "}\n"
    "\n"
    "dmDisconnect()\n"
    "{\n"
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
    "                self openMenu(game[\"menu_weapon\"]);\n"
    "            }\n"
    "        }\n"
    "        else if (menu == game[\"menu_weapon\"] && isDefined(self.pers[\"team\"]))\n"
    "        {\n"
    "            weapon = \"thompson_mp\";\n"
    "            if (response == \"m1garand_mp\")\n"
    "                weapon = \"m1garand_mp\";\n"
    "            self.pers[\"weapon\"] = weapon;\n"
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
    "    self.health = 100;\n"
    "    self spawn(spot.origin, spot.angles);\n"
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
    "    while (!self useButtonPressed())\n"
    "        wait 0.05;\n"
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
    "    wait 5;\n"
    "    exitLevel(false);\n"
    "}\n";

// Walled yard 1024 units square: crates for cover, a ramp and stairs up to two platforms.
std::string demoMapFile() {
    MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.box({-64, -64, 0}, {64, 64, 56});      // middle crate
    map.box({-320, 120, 0}, {-256, 184, 48});  // west crate
    map.box({256, -184, 0}, {320, -120, 48});  // east crate
    map.box({96, 200, 0}, {112, 328, 72});     // low wall
    map.ramp({-448, -352, 0}, {-320, -256, 64});
    map.box({-320, -352, 0}, {-192, -256, 64});  // platform at the ramp's top
    map.stairs({192, 352, 0}, 8, 16, 8, 96);
    map.box({320, 304, 0}, {448, 400, 64});  // platform at the stairs' top

    std::vector<MapEntity> entities{{{"classname", "worldspawn"},
                                     {"message", "Demo Yard"},
                                     {"ambienttrack", "ambient_demo_yard"}}};
    const char* const spots[kDemoSpawnPoints][2] = {
        {"-400 -400 16", "0 45 0"}, {"400 -400 16", "0 135 0"},  {"400 0 16", "0 180 0"},
        {"0 -400 16", "0 90 0"},    {"-400 400 16", "0 -45 0"},  {"0 400 16", "0 -90 0"},
        {"-400 0 16", "0 0 0"},     {"-256 -304 80", "0 0 0"},
    };
    for (const auto& spot : spots) {
        entities.push_back({{"classname", "mp_dm_spawn"}, {"origin", spot[0]}, {"angles", spot[1]}});
    }
    map.entities(entityText(entities));
    return map.build();
}

std::string demoWeapon(const std::string& name, const std::string& weaponClass, const char* fireTime,
                       const char* damage, const char* clip) {
    return weaponFile({{"displayName", name},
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
                       {"locHead", "1.5"}});
}

std::vector<ZipMember> demoMainPack() {
    std::vector<ZipMember> members;
    members.push_back({"maps/mp/mp_demo.d3dbsp", demoMapFile()});
    members.push_back({"codescripts/struct.gsc", kStructScript});
    members.push_back({"maps/mp/gametypes/_callbacksetup.gsc", kDemoCallbackSetup});
    members.push_back({"maps/mp/gametypes/dm.gsc", kDemoDeathmatch});
    members.push_back({"weapons/mp/thompson_mp", demoWeapon("thompson_mp", "smg", "0.086", "40", "30")});
    members.push_back({"weapons/mp/m1garand_mp", demoWeapon("m1garand_mp", "rifle", "0.2", "100", "8")});
    members.push_back({"soundaliases/demo.csv",
                       "name,file,loadspec\n"
                       "ambient_demo_yard,ambient/demo_yard.wav,mp_demo\n"
                       "weap_thompson_fire,weapons/thompson_fire.wav,\n"
                       "weap_m1garand_fire,weapons/m1garand_fire.wav,\n"});
    // The samples the aliases name: short tones of our own.
    members.push_back({"sound/ambient/demo_yard.wav", wavFile(22050, 1, sineSamples(22050, 1, 110, 0.5, 3000))});
    members.push_back({"sound/weapons/thompson_fire.wav", wavFile(22050, 1, sineSamples(22050, 1, 880, 0.1))});
    members.push_back({"sound/weapons/m1garand_fire.wav", wavFile(22050, 1, sineSamples(22050, 1, 660, 0.15))});
    members.push_back({"default_mp.cfg",
                       "// Talmora demo game: defaults\n"
                       "set scr_dm_scorelimit 30\n"
                       "set scr_dm_timelimit 10\n"
                       "set g_gametype dm\n"
                       "set developer_script 1\n"});
    members.push_back({"language.cfg", "set loc_language 0\n"});
    members.push_back({"config_mp_server.cfg",
                       "set sv_hostname \"Talmora demo\"\n"
                       "set sv_maxclients 8\n"
                       "set sv_mapRotation \"gametype dm map mp_demo\"\n"});
    return members;
}

}  // namespace

std::vector<std::string> demoPackNames() {
    std::vector<std::string> names;
    char name[64];
    for (int n = 0; n <= 15; ++n) {
        std::snprintf(name, sizeof name, "zk_%02d.zkd", n);
        names.emplace_back(name);
    }
    for (int n = 0; n <= 10; ++n) {
        std::snprintf(name, sizeof name, "localized_english_zk%02d.zkd", n);
        names.emplace_back(name);
    }
    return names;
}

std::vector<DemoPack> demoGamePacks() {
    const std::vector<std::string> names = demoPackNames();
    std::vector<DemoPack> packs;
    packs.push_back({names.front(), makeZip(demoMainPack())});
    for (size_t i = 1; i < names.size(); ++i) {
        packs.push_back(
            {names[i], makeZip({{"demo/" + names[i] + ".txt", "Talmora demo game pack " + names[i] + "\n"}})});
    }
    return packs;
}

void writeDemoGame(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("demo game: cannot create " + folder.string() + ": " + ec.message());
    for (const DemoPack& pack : demoGamePacks()) writeFile(folder / pack.name, pack.bytes);
}

}  // namespace tlm::test
