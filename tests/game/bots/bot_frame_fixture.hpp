#pragma once

// A fixture match for the bot frame: bots first, then people, all placed by hand, an empty
// navigation graph, weapon files written on demand and the world's generator seeded.

#include "game/bots/bot_fixture.hpp"
#include "game/bots/bot_state.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/weapons/inventory.hpp"
#include "game/world/object_keys.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <memory>
#include <string>

namespace tlm::test {

class BotFrameFixture : public BotFixture {
protected:
    // `bots` bots in slots 0.., then `people` clients, in the gametype (the fixture's when
    // empty), over `map` when given.
    void startArena(int bots, int people, const std::string& gametype = "", const MapBuilder* map = nullptr) {
        if (map) {
            load(*map, {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
            addMpScripts(folder);
            if (!gametype.empty()) folder.add("maps/mp/gametypes/" + gametype + ".gsc", "main()\n{\n    level.calls = [];\n}\n");
            world->cvars["sv_maxclients"] = std::to_string(bots + people);
            world->mpState->dedicated = true;
            game::mpStart(*world, gametype.empty() ? kMpGametype : gametype);
        } else {
            startBots(bots + people, gametype);
        }
        for (int i = 0; i < bots; ++i) game::mpAddBot(*world, "");
        for (int i = 0; i < people; ++i) game::mpConnect(*world, "P" + std::to_string(i));
        game::mpBotSystem(*world).nav = game::NavGraph{};
        world->combat.random.state = 0x1234u;
        world->levelTime = 1000;
    }

    // A floor with its top at z 0, for bots that must stand where they are put: the bots
    // move their players.
    static MapBuilder floorArena() {
        MapBuilder map;
        map.box({-4096, -4096, -16}, {4096, 4096, 0});
        return map;
    }

    game::Entity& player(int32_t slot) { return *game::mpClientEntity(*world, slot); }

    // A begun, playing, living player of the team at the origin, looking along +x.
    void play(int32_t slot, const std::string& team, const game::Vec3& origin) {
        client(static_cast<size_t>(slot)).state = 2;
        script::Object& o = *player(slot).object;
        o.set("sessionstate", "playing");
        o.set("sessionteam", team);
        o.set("health", int32_t{100});
        o.set("origin", origin);
        o.set("angles", game::Vec3{});
        setPers(slot, "team", team);
    }

    void setPers(int32_t slot, const std::string& key, const std::string& value) {
        const script::Value pers = player(slot).object->get("pers");
        pers.get<script::ArrayPtr>()->set(script::ArrayKey::ofString(key), script::Value(value));
    }

    // One bot pass, then 50 ms.
    void pass() {
        game::mpBotsFrame(*world);
        world->levelTime += 50;
    }

    void addWeapon(const std::string& name, const WeaponKeys& keys) {
        folder.add("weapons/mp/" + name, weaponFile(keys));
    }

    // Gives the slot's player the weapon in the slot ("primary", "primaryb" or none) with the
    // clip and stock, under "<name>_clip" and "<name>_ammo".
    void give(int32_t slot, const std::string& name, const std::string& weaponSlot, int32_t clip, int32_t stock) {
        game::Inventory& inventory = world->inventory(player(slot));
        inventory.owned.insert(name);
        if (weaponSlot == "primary") inventory.primary = name;
        if (weaponSlot == "primaryb") inventory.primaryb = name;
        inventory.clip[name + "_clip"] = clip;
        inventory.stock[name + "_ammo"] = stock;
    }

    void hold(int32_t slot, const std::string& name) { game::keys::kWeapon.set(*player(slot).object, name); }

    // The keys of a plain weapon with its own clip and ammunition names.
    static WeaponKeys gun(const std::string& name, const std::string& cls, WeaponKeys more = {}) {
        WeaponKeys keys{{"weaponClass", cls},        {"clipName", name + "_clip"}, {"ammoName", name + "_ammo"},
                        {"clipSize", "10"},          {"fireTime", "0.05"},         {"damage", "1"},
                        {"reloadTime", "1"},         {"raiseTime", "0"}};
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    }
};

}  // namespace tlm::test
