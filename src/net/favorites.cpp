/*
 * Keeps the favourite server list: add and contains compare addresses in a lower-cased host:port
 * form, so one server typed two ways is listed once, while remove matches the stored text ignoring
 * case. format and parse turn the list into tab-separated lines and back, and parse goes through
 * add, so add's checks and size limit apply to the file too.
 */
#include "net/favorites.hpp"

#include "net/resolver.hpp"
#include "util/ascii.hpp"

#include <algorithm>

namespace tlm::net {

namespace {

// The form duplicates are told by: "host:port" in lower case, or the whole text in lower
// case when it does not split.
std::string canonical(std::string_view address, uint16_t defaultPort) {
    std::string host;
    uint16_t port = 0;
    // Text splitHostPort refuses is still compared, whole and lowered.
    if (!splitHostPort(address, host, port, defaultPort)) return util::asciiLower(address);
    return util::asciiLower(host) + ':' + std::to_string(port);
}

}  // namespace

int32_t FavoriteList::add(std::string_view name, std::string_view address, uint16_t defaultPort) {
    std::string host;
    uint16_t port = 0;
    // Checked first, so an unparseable address answers -2 even when the list is full; a duplicate
    // answers 0 even when full.
    if (!splitHostPort(address, host, port, defaultPort)) return -2;
    if (contains(address, defaultPort)) return 0;
    if (entries.size() >= kMaxFavorites) return -1;
    std::string oneLine(name);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    entries.push_back({std::move(oneLine), std::string(address)});
    return 1;
}

bool FavoriteList::contains(std::string_view address, uint16_t defaultPort) const {
    const std::string wanted = canonical(address, defaultPort);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Favorite& f) { return canonical(f.address, defaultPort) == wanted; });
}

bool FavoriteList::remove(std::string_view address) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Favorite& f) { return util::equalsIgnoreAsciiCase(f.address, address); });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

std::string FavoriteList::format() const {
    std::string text;
    for (const Favorite& f : entries) {
        text += f.address;
        text += '\t';
        text += f.name;
        text += '\n';
    }
    return text;
}

void FavoriteList::parse(std::string_view text, uint16_t defaultPort) {
    entries.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line needs no line feed: npos stops it at the end of the text.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped; everything after the first tab is the name, so a name
        // may hold further tabs.
        if (tab == std::string_view::npos) continue;
        add(line.substr(tab + 1), line.substr(0, tab), defaultPort);
    }
}

std::string favoriteMessage(FavoriteList& list, std::string_view name, std::string_view address,
                            uint16_t defaultPort) {
    // Empty name and address are refused before add; add's -2 and any other answer give the
    // bad-address key.
    if (name.empty()) return "@EXE_FAVORITENAMEEMPTY";
    if (address.empty()) return "@EXE_FAVORITEADDRESSEMPTY";
    switch (list.add(name, address, defaultPort)) {
        case 1: return "@EXE_FAVORITEADDED";
        case 0: return "@EXE_FAVORITEINLIST";
        case -1: return "@EXE_FAVORITELISTFULL";
        default: return "@EXE_BADSERVERADDRESS";
    }
}

}  // namespace tlm::net
