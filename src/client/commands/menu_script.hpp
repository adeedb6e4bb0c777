#pragma once

// The menus' "uiscript" requests: the server list and favourites, starting a server, the
// click after a level load, save deletion and the player profiles.

#include "net/address.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::client {

struct ClientApp;

// `name` is the lower-cased word after "uiscript", `args` the words after it.
void runMenuScript(ClientApp& app, const std::string& name, const std::vector<std::string>& args);

// Writes "favorites.txt" whole; a failure keeps the old file and prints a warning.
void writeFavorites(ClientApp& app);
void updateProfileCount(ClientApp& app);
void selectProfileRow(ClientApp& app, int row);
// No weapon class but the grenades occurs in the text.
bool noWeaponClassListed(std::string_view text);

// Where "joinserver" goes: a favourite whose address is not known yet is looked up by its
// text; any other row is joined at its address. None without a row.
struct JoinTarget {
    bool lookup = false;
    std::string text;
    net::NetAddress address;
};
std::optional<JoinTarget> joinTarget(const ClientApp& app);

// Fills every client slot of the menu environment.
void installMenuEnv(ClientApp& app);

}  // namespace tlm::client
