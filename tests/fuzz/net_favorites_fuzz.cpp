// Random text as a favourites file: what is read must be written back as a file that
// reads into the same list.
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/favorites.hpp"
#include "net/resolver.hpp"

#include <string>

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"file", "1.2.3.4\tA\nh:28961\tB\nH\tdouble\nno tab\n"},
        {"odd lines", "bad host\tx\n\tempty\nwin\tname\r\nh:0\tzero\nlast\tno line feed"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::net::FavoriteList list;
    list.parse(tlm::fuzz::input(data, size), 28960);
    check(list.entries.size() <= tlm::net::kMaxFavorites);
    for (const tlm::net::Favorite& f : list.entries) {
        std::string host;
        uint16_t port = 0;
        check(tlm::net::splitHostPort(f.address, host, port, 28960));
        check(f.name.find('\n') == std::string::npos);
        check(list.contains(f.address, 28960));
    }
    tlm::net::FavoriteList again;
    again.parse(list.format(), 28960);
    check(again.entries == list.entries);
    return 0;
}
