#pragma once

// The player's favourite servers: named addresses, kept in the text of "favorites.txt"
// (one "address<tab>name" line each).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

constexpr size_t kMaxFavorites = 128;

struct Favorite {
    std::string name;
    std::string address;  // as typed: a host, optionally ":port"

    bool operator==(const Favorite&) const = default;
};

class FavoriteList {
public:
    // 1 added at the end, 0 already listed (same host and port, any letter case), -1 list
    // full, -2 address refused by splitHostPort. Line feeds in the name become blanks.
    int32_t add(std::string_view name, std::string_view address, uint16_t defaultPort);
    bool contains(std::string_view address, uint16_t defaultPort) const;
    // Removes the first entry whose address text equals this one ignoring case.
    bool remove(std::string_view address);
    // The file text: "address\tname\n" per entry.
    std::string format() const;
    // Replaces the list with the file text's entries; bad, repeated and surplus lines are
    // dropped.
    void parse(std::string_view text, uint16_t defaultPort);

    std::vector<Favorite> entries;
};

// Adds the favourite; the localized key of the message that tells how it went.
std::string favoriteMessage(FavoriteList& list, std::string_view name, std::string_view address,
                            uint16_t defaultPort);

}  // namespace tlm::net
