#pragma once

// The one routine that makes every world of the client: settings, cheats, hooks, the carried
// game object, the key bindings and the level's start (a remote mirror, a local match with
// its test staging, or the level script).

#include "game/save/save_file.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::client {

struct ClientApp;

// A text read as a decimal integer: leading white space and one sign skipped, reading stops
// at the first other character, no digit reads 0; held within the int range.
int32_t leadingInteger(std::string_view text);

// "mp/<name>" is a multiplayer map named <name>; anything else a single-player map.
struct WorldMapName {
    std::string name;
    bool multiplayer = false;
};
WorldMapName worldMapName(const std::string& clientMapName);

// The non-empty pieces of a TLM_MP_SAY value, each after the byte 0x15.
std::vector<std::string> stagedSayings(std::string_view value);
// The first two words of TLM_MP_QUICK (menu, response); missing words are empty.
std::pair<std::string, std::string> quickResponse(std::string_view value);


// Makes and starts the world of the map; the previous world's `game` object's fields are
// carried over when given, and the carried player goes to the new player. With a save the
// level is prepared without its script. Errors reach the caller.
std::unique_ptr<game::World> createWorld(ClientApp& app, const std::string& mapName, const script::ObjectPtr& gameObject,
                                         const game::LoadedSave* save = nullptr,
                                         std::optional<game::CarriedPlayer> carried = std::nullopt);

}  // namespace tlm::client
