/*
 * addMpScripts puts two scripts into a GameFolder for multiplayer tests. The callback script's
 * handlers each store self in level.self and append a line to level.calls, so a test can read back
 * which callbacks ran and in what order. The gametype script's main creates that list with "main"
 * as its first entry and sets the team menu name that the menu watcher compares against.
 */
#include "support/mp_game_folder.hpp"

namespace tlm::test {

namespace {

const char* const kCallbackSetup =
    "record(text)\n"
    "{\n"
    "    level.calls[level.calls.size] = text;\n"
    "}\n"
    "\n"
    "CodeCallback_StartGameType()\n"
    "{\n"
    "    level.self = self;\n"
    "    record(\"start\");\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerConnect()\n"
    "{\n"
    "    level.self = self;\n"
    "    record(\"connect \" + self.name);\n"
    "    self thread watchBegin();\n"
    "    self thread watchMenus();\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerDisconnect()\n"
    "{\n"
    "    level.self = self;\n"
    "    record(\"disconnect \" + self.name);\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc)\n"
    "{\n"
    "    level.self = self;\n"
    "    record(\"damage \" + self.name + \" \" + damage);\n"
    "}\n"
    "\n"
    "CodeCallback_PlayerKilled(inflictor, attacker, damage, means, weapon, dir, hitloc)\n"
    "{\n"
    "    level.self = self;\n"
    "    record(\"killed \" + self.name + \" \" + means);\n"
    "}\n"
    "\n"
    "watchBegin()\n"
    "{\n"
    "    self waittill(\"begin\");\n"
    "    record(\"begin \" + self.name);\n"
    "}\n"
    "\n"
    "watchMenus()\n"
    "{\n"
    "    for (;;)\n"
    "    {\n"
    "        self waittill(\"menuresponse\", menu, response);\n"
    "        record(\"menu \" + self.name + \" \" + menu + \" \" + response);\n"
    "        if (menu == game[\"menu_team\"])\n"
    "        {\n"
    "            if (response == \"autoassign\")\n"
    "                response = \"allies\";\n"
    "            self.sessionteam = response;\n"
    "            self.sessionstate = \"playing\";\n"
    "        }\n"
    "    }\n"
    "}\n";

const char* const kTinyGametype =
    "main()\n"
    "{\n"
    "    level.calls = [];\n"
    "    level.calls[0] = \"main\";\n"
    "    game[\"menu_team\"] = \"team_select\";\n"
    "}\n";

}  // namespace

void addMpScripts(GameFolder& folder) {
    folder.add("maps/mp/gametypes/_callbacksetup.gsc", kCallbackSetup);
    // The gametype file is named from kMpGametype, so the script path and the gametype the tests
    // select stay the same.
    folder.add(std::string("maps/mp/gametypes/") + kMpGametype + ".gsc", kTinyGametype);
}

}  // namespace tlm::test
