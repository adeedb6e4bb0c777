/*
 * Runs the server browser over one UDP socket. refresh clears every list and sends out-of-band
 * "getinfo" requests: broadcast to four ports plus any extra addresses, or, for favourites, to
 * each address once poll sees its lookup finish. poll drains every waiting datagram, sending info
 * replies to server rows and status replies from statusTarget to statusRows. rebuild makes `rows`,
 * indices into `servers` that are filtered and stable-sorted by one column, and finds the
 * selection again by address because row numbers shift. column and statusColumn render the cells.
 */
#include "net/browser.hpp"

#include "net/connectionless.hpp"
#include "net/infostring.hpp"
#include "net/outofband.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace tlm::net {

namespace {

constexpr std::string_view kInfoResponse = "infoResponse\n";
constexpr std::string_view kStatusResponse = "statusResponse\n";
constexpr int32_t kColumnCount = 11;

// substr clamps at the end, so text shorter than `head` simply compares unequal.
bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word at `pos`, which moves past it and the blanks before it.
std::string_view nextWord(std::string_view line, size_t& pos) {
    while (pos < line.size() && isSpaceOrTab(line[pos])) ++pos;
    const size_t begin = pos;
    while (pos < line.size() && !isSpaceOrTab(line[pos])) ++pos;
    return line.substr(begin, pos - begin);
}

std::string cut(std::string text, size_t length) {
    if (text.size() > length) text.resize(length);
    return text;
}

// What a row sorts by in one column: a number, or a text in lower case.
struct SortKey {
    int64_t number = 0;
    std::string text;

    bool operator<(const SortKey& other) const {
        return number != other.number ? number < other.number : text < other.text;
    }
};

// Column numbers match those of column(). Column 10, and any column not listed, sorts by ping.
SortKey sortKey(const LanServer& s, int32_t column) {
    switch (column) {
        case 0: return {infoIntForKey(s.info, "pswrd"), {}};
        case 1: return {infoIntForKey(s.info, "hw"), {}};
        case 2: return {0, util::asciiLower(s.hostname())};
        case 3: return {0, util::asciiLower(s.map())};
        case 4: return {s.clients(), {}};
        case 5: return {0, util::asciiLower(s.gametype())};
        case 6: return {infoIntForKey(s.info, "voice"), {}};
        case 7: return {infoIntForKey(s.info, "pure"), {}};
        case 8: return {infoIntForKey(s.info, "mod"), {}};
        default: return {s.ping, {}};
    }
}

// The socket counts as open with a real descriptor or with a nonzero memoryPort.
bool isOpen(const UdpSocket& socket) { return socket.fd >= 0 || socket.memoryPort != 0; }

}  // namespace

std::string LanServer::hostname() const { return infoValueForKey(info, "hostname"); }
std::string LanServer::map() const { return infoValueForKey(info, "mapname"); }
std::string LanServer::gametype() const { return infoValueForKey(info, "gametype"); }
int32_t LanServer::clients() const { return infoIntForKey(info, "clients"); }
int32_t LanServer::maxClients() const { return infoIntForKey(info, "sv_maxclients"); }
bool LanServer::password() const { return infoIntForKey(info, "pswrd") != 0; }

bool passesFilter(const LanServer& server, const BrowserFilter& filter) {
    // A favourite with no reply yet is always listed, whatever the filter, so it stays visible
    // while it is resolving or silent.
    if (server.fromFavorites && server.ping < 1) return true;
    const int32_t clients = server.clients();
    const int32_t maxClients = server.maxClients();
    // Without a max client count in the info, a server never counts as full.
    if (!filter.showFull && maxClients > 0 && clients == maxClients) return false;
    if (!filter.showEmpty && clients == 0) return false;
    const bool password = server.password();
    if (!filter.showPassword && password) return false;
    if (!filter.showNoPassword && !password) return false;
    if (filter.pureOnly && infoIntForKey(server.info, "pure") == 0) return false;
    if (filter.dedicatedOnly) {
        const int32_t hw = infoIntForKey(server.info, "hw");
        // Only servers whose hw value is 1, 2 or 3 pass as dedicated.
        if (hw < 1 || hw > 3) return false;
    }
    if (filter.mod >= 0 && infoIntForKey(server.info, "mod") != filter.mod) return false;
    if (filter.friendlyFire >= 0 && infoIntForKey(server.info, "ff") != filter.friendlyFire) return false;
    if (filter.killcam >= 0 && infoIntForKey(server.info, "kc") != filter.killcam) return false;
    return filter.gametype.empty() || util::equalsIgnoreAsciiCase(server.gametype(), filter.gametype);
}

bool LanBrowser::ensureSocket() {
    if (isOpen(socket)) return true;
    if (!socket.open(0, 0)) return false;
    socket.enableBroadcast();  // refused broadcasts only keep the local network scan empty
    return true;
}

bool LanBrowser::send(const NetAddress& to, const std::string& text) {
    const std::vector<uint8_t> bytes = makeOutOfBand(text);
    return socket.sendTo(to, bytes.data(), int32_t(bytes.size()));
}

bool LanBrowser::refresh(int64_t nowMs, const std::vector<NetAddress>& extras) {
    // Every row and the selection are dropped, so row or server indices held elsewhere no longer
    // apply.
    servers.clear();
    rows.clear();
    resolvers.clear();
    selected = -1;
    hasSelection = false;
    if (!ensureSocket()) return false;
    refreshTime = nowMs;
    const std::string request = "getinfo " + challenge;
    if (source == 2) {
        for (const Favorite& f : favorites) {
            LanServer row;
            row.fromFavorites = true;
            row.name = f.name;
            row.addressText = f.address;
            servers.push_back(std::move(row));
            // Resolvers are appended in step with the rows, and poll relies on each resolver
            // sharing its row's index.
            resolvers.emplace_back().start(f.address, kDefaultServerPort, nowMs);
        }
    } else if (source == 0) {
        // Broadcasts go to ports 28960 to 28963.
        for (uint16_t port = kDefaultServerPort; port < kDefaultServerPort + 4; ++port) {
            send({kBroadcastIp, port}, request);
        }
        for (const NetAddress& extra : extras) send(extra, request);
    }
    // Polling at once collects replies and lookups that are already waiting. Rebuilding then shows
    // favourite rows before any of them replies.
    poll(nowMs);
    rebuild();
    return true;
}

bool LanBrowser::takeInfoResponse(const NetAddress& from, std::string_view info, int64_t nowMs) {
    // The clamp keeps ping at 1 or more, so 0 can mean "no reply yet"; a reply in the same
    // millisecond as the refresh gets ping 1.
    const int32_t ping = static_cast<int32_t>(
        std::clamp<int64_t>(nowMs - refreshTime, 1, std::numeric_limits<int32_t>::max()));
    for (LanServer& s : servers) {
        if (!(s.address == from)) continue;
        if (s.ping >= 1) return false;  // only the first reply counts
        s.info.assign(info);
        s.ping = ping;
        return true;
    }
    // In favourites mode a sender that is not already a row is ignored; otherwise new rows stop at
    // kMaxLanServers.
    if (source == 2 || servers.size() >= kMaxLanServers) return false;
    LanServer row;
    row.address = from;
    row.info.assign(info);
    row.ping = ping;
    servers.push_back(std::move(row));
    return true;
}

void LanBrowser::takeStatusResponse(std::string_view text) {
    statusRows.clear();
    size_t lineEnd = text.find('\n');
    // The first line holds the info string; without any newline the whole text is that line.
    const std::string_view head = text.substr(0, lineEnd);
    // The info pairs, while the text goes on with a backslash and a complete key.
    for (size_t pos = 0; pos < head.size() && head[pos] == '\\';) {
        const size_t keyEnd = head.find('\\', pos + 1);
        if (keyEnd == std::string_view::npos) break;
        size_t valueEnd = head.find('\\', keyEnd + 1);
        if (valueEnd == std::string_view::npos) valueEnd = head.size();
        statusRows.push_back({std::string(head.substr(pos + 1, keyEnd - pos - 1)), "", "",
                              std::string(head.substr(keyEnd + 1, valueEnd - keyEnd - 1))});
        pos = valueEnd;
    }
    std::vector<StatusRow> players;
    // Each later line becomes a player row "score ping name". A trailing newline adds no empty
    // row.
    while (lineEnd != std::string_view::npos && lineEnd + 1 < text.size()) {
        const size_t begin = lineEnd + 1;
        lineEnd = text.find('\n', begin);
        const std::string_view line = text.substr(begin, lineEnd == std::string_view::npos ? lineEnd : lineEnd - begin);
        size_t pos = 0;
        StatusRow player;
        // Cell 0 is the player's position in the reply, counted from 0.
        player[0] = std::to_string(players.size());
        player[1] = nextWord(line, pos);
        player[2] = nextWord(line, pos);
        while (pos < line.size() && isSpaceOrTab(line[pos])) ++pos;
        std::string_view name = line.substr(pos);
        // When the name starts with a quote, its first and last characters are dropped, so
        // "\"Bob\"" becomes Bob.
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        player[3] = name;
        players.push_back(std::move(player));
    }
    if (players.empty()) return;
    // A blank row and a header row separate the players from the info pairs, and they are added
    // only when players exist.
    statusRows.push_back({});
    statusRows.push_back({"num", "score", "ping", "name"});
    statusRows.insert(statusRows.end(), players.begin(), players.end());
}

void LanBrowser::poll(int64_t nowMs) {
    if (!isOpen(socket)) return;
    bool changed = false;
    if (source == 2) {
        const std::string request = "getinfo " + challenge;
        for (size_t i = 0; i < resolvers.size() && i < servers.size(); ++i) {
            Resolver& r = resolvers[i];
            // After a lookup finishes, the row takes the resolved address, so the server's reply
            // can match it in takeInfoResponse.
            if (r.poll(nowMs) != Resolver::kDone) continue;
            servers[i].address = {r.ip, r.port};
            r = Resolver{};
            send(servers[i].address, request);
        }
    }
    std::vector<uint8_t> buffer(kStatusDatagramLimit);
    for (;;) {
        NetAddress from;
        // A length of 0 or less ends the drain for this poll.
        const int32_t length = socket.receive(buffer.data(), int32_t(buffer.size()), from, 0);
        if (length <= 0) break;
        const std::optional<std::string> text = outOfBandText(buffer.data(), length);
        // Datagrams that outOfBandText rejects are skipped.
        if (!text) continue;
        if (startsWith(*text, kInfoResponse)) {
            changed = takeInfoResponse(from, std::string_view(*text).substr(kInfoResponse.size()), nowMs) || changed;
        } else if (startsWith(*text, kStatusResponse) && from == statusTarget) {
            takeStatusResponse(std::string_view(*text).substr(kStatusResponse.size()));
        }
    }
    // Only info replies that changed a row trigger a rebuild; a status reply does not.
    if (changed) rebuild();
}

void LanBrowser::rebuild() {
    rows.clear();
    for (size_t i = 0; i < servers.size(); ++i) {
        if (passesFilter(servers[i], filter)) rows.push_back(int32_t(i));
    }
    // Keys are indexed by server index and sized to all servers, but only rows that passed the
    // filter get a key filled in.
    std::vector<SortKey> keys(servers.size());
    for (int32_t i : rows) keys[size_t(i)] = sortKey(servers[size_t(i)], sortColumn);
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
        // Descending swaps the arguments rather than negating the test, so equal keys still keep
        // arrival order.
        return sortDescending ? keys[size_t(b)] < keys[size_t(a)] : keys[size_t(a)] < keys[size_t(b)];
    });
    // Without a selected server the stored row index is left as it is.
    if (!hasSelection) return;
    selected = -1;
    // A selected server that the filter now hides sets selected to -1, but hasSelection stays
    // true, so the row is found again once the server is shown.
    for (size_t r = 0; r < rows.size(); ++r) {
        if (servers[size_t(rows[r])].address == selectedAddress) {
            selected = int32_t(r);
            break;
        }
    }
}

void LanBrowser::setFilter(const BrowserFilter& newFilter) {
    // An equal filter skips the rebuild.
    if (newFilter == filter) return;
    filter = newFilter;
    rebuild();
}

void LanBrowser::sortBy(int32_t column) {
    // Picking a different column keeps the current direction.
    if (column == sortColumn) sortDescending = !sortDescending;
    sortColumn = column;
    rebuild();
}

void LanBrowser::select(int32_t row) {
    // An out-of-range row is still stored in selected, but it clears hasSelection and leaves
    // selectedAddress unchanged.
    selected = row;
    const LanServer* server = rowServer(row);
    hasSelection = server != nullptr;
    if (server) selectedAddress = server->address;
}

const LanServer* LanBrowser::rowServer(int32_t row) const {
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    return &servers[size_t(rows[size_t(row)])];
}

std::string LanBrowser::column(int32_t row, int32_t col) const {
    const LanServer* s = rowServer(row);
    if (!s || col < 0 || col >= kColumnCount) return {};
    // A flag cell shows "X" when its info key is nonzero, and is empty otherwise.
    const auto flag = [&](const char* key) { return std::string(infoIntForKey(s->info, key) != 0 ? "X" : ""); };
    switch (col) {
        case 0: return flag("pswrd");
        case 2:
            // The hostname is cut to 19 characters. Before a reply, the cell shows the address, or
            // the favourite's typed text while that favourite is unresolved.
            if (s->ping >= 1) return cut(s->hostname(), 19);
            return s->address == NetAddress{} ? s->addressText : s->address.toString();
        case 3: return s->map();
        case 4:
            if (s->info.empty()) return {};
            // For example "12 (18)"; the cell is empty until the server replies.
            return std::to_string(s->clients()) + " (" + std::to_string(s->maxClients()) + ")";
        case 5: {
            std::string type = cut(s->gametype(), 15);
            return type.empty() ? "?" : type;
        }
        case 6: return flag("voice");
        case 7: return flag("pure");
        case 8: return flag("mod");
        // Shows "..." until the first reply. Columns 1 and 9 are always empty.
        case 10: return s->ping > 0 ? std::to_string(s->ping) : "...";
        default: return {};
    }
}

bool LanBrowser::queryStatus(int64_t) {
    statusRows.clear();
    // With no selection, the status comes from the first shown row.
    const LanServer* s = rowServer(selected < 0 ? 0 : selected);
    if (!s) return false;
    if (!ensureSocket()) return false;
    statusTarget = s->address;
    // statusRows was cleared above, so the old status stays gone until the reply arrives.
    return send(statusTarget, "getstatus " + challenge);
}

std::string LanBrowser::statusColumn(int32_t row, int32_t col) const {
    if (row < 0 || size_t(row) >= statusRows.size() || col < 0 || col > 3) return {};
    return statusRows[size_t(row)][size_t(col)];
}

}  // namespace tlm::net
