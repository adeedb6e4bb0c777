// The server game's configstring table: the info strings, the level values, the synced
// settings and the name ranges filled from the world's precache lists.
#include "netgame/world_game.hpp"

#include "assets/d3dbsp.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "net/infostring.hpp"
#include "util/ascii.hpp"
#include "util/private_setting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tlm::netgame {

namespace {

// The weapon definition keys whose values registerWeaponNames adds to the sounds range; an empty
// value adds nothing.
constexpr std::string_view kWeaponSoundKeys[] = {"loopfiresound", "loopfiresoundplayer", "stopfiresound",
                                                 "stopfiresoundplayer"};

// A colour of three or four numbers as four components rounded to 8 bits; other text as it is.
std::string teamColour(const std::string& value) {
    // Components that sscanf does not fill stay 0, so a three-number colour gets a fourth
    // component of 0.
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Fewer than three numbers read (sscanf gives 0 to 2, or EOF on no input) keeps the text
    // unchanged.
    if (value.empty() || std::sscanf(value.c_str(), "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]) < 3) return value;
    for (float& component : c) {
        // The NaN test comes first because std::clamp compares, and every comparison with NaN is
        // false, so clamp would hand the NaN back.
        const float clamped = std::isnan(component) ? 0.0f : std::clamp(component, 0.0f, 1.0f);
        // Rounds to the nearest step of 1/255: "1 0.5 0" gives 0.5 * 255 = 127.5, rounded to 128,
        // then 128 / 255, printed below as "1 0.501961 0 0".
        component = std::round(clamped * 255.0f) / 255.0f;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g %g", c[0], c[1], c[2], c[3]);
    return text;
}

// Only gametype, mapname, sv_hostname and sv_maxclients come from the game; every other key has a
// fixed value.
std::string serverInfo(const WorldGame& game) {
    std::string info;
    const std::pair<const char*, std::string> pairs[] = {
        {"g_antilag", "1"},
        {"g_gametype", game.gametype},
        {"gamename", "Varrowfield 2"},
        {"mapname", game.mapName},
        {"protocol", "118"},
        {"scr_friendlyfire", "0"},
        {"scr_killcam", "1"},
        {"shortversion", "1.3"},
        {"sv_allowAnonymous", "0"},
        {"sv_floodProtect", "1"},
        {"sv_hostname", game.hostName},
        {"sv_maxclients", std::to_string(game.maxClients)},
        {"sv_maxPing", "0"},
        {"sv_maxRate", "0"},
        {"sv_minPing", "0"},
        {"sv_privateClients", "0"},
        {"sv_pure", "0"},
        {"sv_voice", "0"},
    };
    for (const auto& [key, value] : pairs) net::infoSetValueForKey(info, key, value);
    return info;
}

// Only sv_serverid varies, taken from the level's serverId passed in.
std::string systemInfo(int32_t serverId) {
    std::string info;
    const std::pair<const char*, std::string> pairs[] = {
        {"bg_fallDamageMaxHeight", "480"},
        {"bg_fallDamageMinHeight", "256"},
        {"g_synchronousClients", "0"},
        {"sv_cheats", "0"},
        {"sv_disableClientConsole", "0"},
        {"sv_pure", "0"},
        {"sv_serverid", std::to_string(serverId)},
        {"sv_voice", "0"},
        {"sv_voiceQuality", "1"},
        {"timescale", "1"},
    };
    for (const auto& [key, value] : pairs) net::infoSetValueForKey(info, key, value);
    return info;
}

// A non-empty value of the map entity's key, or null.
const std::string* mapValue(const assets::BspEntity& entity, std::string_view key) {
    // An empty value counts as absent, so callers take their own default: northyaw then becomes
    // "0".
    const std::string* value = entity.get(key);
    return value && !value->empty() ? value : nullptr;
}

}  // namespace

// The command goes to slot -1, so all clients, as "d <index> <text>": index 12 with text "abc"
// becomes "d 12 abc". Nothing is sent while registering or when no hook is set. forwardToClients
// sends an empty text for an entry that left the dynamic table.
void WorldGame::announce(int32_t index, const std::string& text) {
    if (!serverCommandHook || registering) return;
    serverCommandHook(-1, "d " + std::to_string(index) + " " + text);
}

// weapons.index places the weapon name; a negative result, or no world, stops before any sound or
// hint is added. The definition is only checked to exist, and its fields are then read by name.
void WorldGame::registerWeaponNames(const std::string& weapon) {
    if (weapons.index(weapon) < 0 || !world) return;
    const std::shared_ptr<const game::WeaponDef>& def = game::weapon(*world, weapon);
    if (!def) return;
    for (const std::string_view key : kWeaponSoundKeys) {
        const std::string sound = game::weaponField(*world, weapon, key);
        if (!sound.empty()) sounds.index(sound);
    }
    for (const std::string_view key : {"usehintstring", "drophintstring"}) {
        const std::string hint = game::weaponField(*world, weapon, key);
        if (!hint.empty()) hintTexts.index(hint);
    }
}

// syncedAssets_ counts, per precache kind, the names already indexed, so each call only indexes
// names added since. precacheitem has no range of its own: its names go through
// registerWeaponNames, which fills weapons, sounds and hintTexts.
void WorldGame::syncNames() {
    if (!world) return;
    const std::pair<const char*, ConfigstringRange*> kinds[] = {
        {"precacheitem", nullptr},       {"precachemodel", &models},     {"precacheshader", &materials},
        {"precachestring", &localizedStrings}, {"loadfx", &effects},     {"precacheheadicon", &headIcons},
        {"sound", &sounds},
    };
    const std::map<std::string, game::AssetNames>& lists = world->assetLists.usedAssets;
    for (const auto& [kind, range] : kinds) {
        const auto list = lists.find(kind);
        if (list == lists.end()) continue;
        // The lists only grow: names taken once are in their range already.
        size_t& taken = syncedAssets_[kind];
        const std::vector<std::string>& names = list->second.names;
        // A count past the list's length means the list was replaced, for example by a new level,
        // so it is read again from its first name.
        if (taken > names.size()) taken = 0;
        for (; taken < names.size(); ++taken) {
            if (range) range->index(names[taken]);
            else registerWeaponNames(names[taken]);
        }
    }
}

// Entries with an empty source are left out rather than stored empty, so forwardToClients clears
// them on the clients with an empty text.
Configstrings WorldGame::dynamicConfigstrings() const {
    Configstrings table;
    if (!world) return table;
    if (!world->sound.ambientState.empty()) table[kCsAmbient] = world->sound.ambientState;
    table[kCsRestartTime] = std::to_string(restartTime);
    if (!world->fog.fogCommand.empty()) table[kCsFog] = world->fog.fogCommand;

    // (name as written, value) by lower-cased name.
    std::map<std::string, std::pair<std::string, std::string>> synced;
    const auto setting = [this](const std::string& name) -> const std::string* {
        const auto it = world->cvars.find(std::string_view(name));
        return it == world->cvars.end() ? nullptr : &it->second;
    };
    for (const SyncedDvar& dvar : kSyncedDvars) {
        const std::string name(dvar.name);
        const std::string* value = setting(name);
        // An unset dvar takes its fallback from kSyncedDvars.
        synced[util::asciiLower(name)] = {name, value ? *value : std::string(dvar.fallback)};
    }
    // operator[] creates a missing colour entry with an empty value; teamColour then keeps it
    // empty, and the slot holds the name with no value.
    for (const char* colour : {"g_teamcolor_allies", "g_teamcolor_axis"}) {
        std::string& value = synced[colour].second;
        value = teamColour(value);
    }
    if (world->mpState) {
        for (const std::string& name : world->mpState->serverInfoCvars) {
            if (util::privateSetting(name)) continue;
            const std::string* value = setting(name);
            synced[util::asciiLower(name)] = {name, value ? *value : std::string()};
        }
    }
    // Slots follow the map's order, alphabetical by lower-cased name; names past kSyncedSlots are
    // dropped. The name is always written, the value only when it is not empty.
    int32_t i = 0;
    for (const auto& [key, entry] : synced) {
        if (i == kSyncedSlots) break;
        table[kCsSyncedNames + i] = entry.first;
        if (!entry.second.empty()) table[kCsSyncedValues + i] = entry.second;
        ++i;
    }
    return table;
}

// Builds the whole table: fixed info strings first, then worldspawn values, then the dynamic
// entries overwrite by index, then capped status icons and menus, and last each name range's
// entries.
Configstrings WorldGame::configstrings() {
    Configstrings table;
    table[kCsServerInfo] = serverInfo(*this);
    table[kCsSystemInfo] = systemInfo(serverId);
    table[kCsQyv] = "qyv";
    if (!mapEntities.empty()) {
        const assets::BspEntity& worldspawn = mapEntities.front();
        // A non-empty world ambient state from dynamicConfigstrings replaces this worldspawn
        // "n\\track" value.
        if (const std::string* track = mapValue(worldspawn, "ambienttrack")) table[kCsAmbient] = "n\\" + *track;
        if (const std::string* message = mapValue(worldspawn, "message")) table[kCsMessage] = *message;
        const std::string* north = mapValue(worldspawn, "northyaw");
        table[kCsNorthYaw] = north ? *north : "0";
    }
    // The mask is derived from how many weapon names the range holds.
    table[kCsWeaponMask] = weaponMask(static_cast<int>(weapons.names.size()));
    table[kCsWinner] = "\\winner\\0";
    for (auto& [index, text] : dynamicConfigstrings()) table[index] = std::move(text);
    if (world) {
        if (world->mpState) {
            const std::vector<std::string>& icons = world->mpState->statusIcons;
            // At most kStatusIcons icons and kMenus menus are written; the rest are not sent.
            for (size_t i = 0; i < icons.size() && i < kStatusIcons; ++i) {
                table[kCsStatusIcons + static_cast<int>(i)] = icons[i];
            }
        }
        const std::vector<std::string>& menus = world->ui.precachedMenus;
        for (size_t i = 0; i < menus.size() && i < kMenus; ++i) table[kCsMenus + static_cast<int>(i)] = menus[i];
    }
    for (const ConfigstringRange* range :
         {&weapons, &materials, &localizedStrings, &models, &effects, &sounds, &hintTexts, &headIcons}) {
        range->emit(table);
    }
    return table;
}

}  // namespace tlm::netgame
