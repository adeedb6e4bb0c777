#pragma once

// The server list behind the multiplayer browser menus: servers found by a broadcast on the
// local network or among the favourites, filtered, sorted, shown as cells, and one
// server's status with its players.

#include "net/address.hpp"
#include "net/favorites.hpp"
#include "net/resolver.hpp"
#include "net/udp.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlm::net {

constexpr uint16_t kDefaultServerPort = 28960;
// One refresh lists at most this many servers; later senders are ignored.
constexpr size_t kMaxLanServers = 1024;

struct LanServer {
    NetAddress address;  // 0.0.0.0:0 while a favourite's name is unresolved
    std::string info;    // the info string of its reply, empty until it replies
    int32_t ping = 0;    // ms from the refresh to its first reply, at least 1; 0 before
    std::string name;         // favourite rows only
    std::string addressText;  // favourite rows only
    bool fromFavorites = false;

    std::string hostname() const;
    std::string map() const;
    std::string gametype() const;
    int32_t clients() const;
    int32_t maxClients() const;
    bool password() const;
};

struct BrowserFilter {
    bool showFull = true;
    bool showEmpty = true;
    bool showPassword = true;
    bool showNoPassword = true;
    bool pureOnly = false;
    bool dedicatedOnly = false;
    int32_t mod = -1;  // -1: any
    int32_t friendlyFire = -1;
    int32_t killcam = -1;
    std::string gametype;  // empty: any; else equal ignoring case

    bool operator==(const BrowserFilter&) const = default;
};

bool passesFilter(const LanServer& server, const BrowserFilter& filter);

class LanBrowser {
public:
    using StatusRow = std::array<std::string, 4>;

    // Starts a new scan; false only when the socket cannot be opened.
    bool refresh(int64_t nowMs, const std::vector<NetAddress>& extras);
    // Collects finished name lookups and reads every waiting reply.
    void poll(int64_t nowMs);
    // Opens the socket on any free port with broadcast allowed, unless it is open.
    bool ensureSocket();
    void setFilter(const BrowserFilter& newFilter);
    // The same column again reverses the order.
    void sortBy(int32_t column);
    void select(int32_t row);
    // The server of a shown row, or null.
    const LanServer* rowServer(int32_t row) const;
    // The text of one cell of a shown row (columns 0 to 10).
    std::string column(int32_t row, int32_t col) const;
    // Asks the selected server (the first shown row when none is) for its status.
    bool queryStatus(int64_t nowMs);
    // One cell (columns 0 to 3) of the last status; empty when out of range.
    std::string statusColumn(int32_t row, int32_t col) const;
    // Filters and sorts the rows again and finds the selected server among them.
    void rebuild();

    int32_t selected = -1;
    std::string challenge = "xxx";
    UdpSocket socket;
    std::vector<LanServer> servers;  // in order of arrival
    std::vector<int32_t> rows;       // indices into servers, filtered and sorted
    std::vector<Favorite> favorites;
    std::vector<Resolver> resolvers;  // one per favourite row, same index as in servers
    std::vector<StatusRow> statusRows;
    BrowserFilter filter;
    NetAddress statusTarget;
    NetAddress selectedAddress;
    bool hasSelection = false;
    int32_t source = 0;  // 0 local network, 2 favourites
    int32_t sortColumn = 10;
    bool sortDescending = false;
    int64_t refreshTime = -1000000;

private:
    bool send(const NetAddress& to, const std::string& text);
    // True when the reply changed or added a server row.
    bool takeInfoResponse(const NetAddress& from, std::string_view info, int64_t nowMs);
    void takeStatusResponse(std::string_view text);
};

}  // namespace tlm::net
