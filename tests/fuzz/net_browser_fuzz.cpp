// Random replies to a LAN browser's poll. The input is a list of replies separated by 0
// bytes; the first byte of each picks the sender (one of eight, the first being the server
// whose status was asked), whether the text is an "infoResponse" or a "statusResponse"
// (or sent as it is), and the browser's source at the first reply.
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/browser.hpp"
#include "net/outofband.hpp"
#include "net/udp.hpp"

#include <array>
#include <string>

using tlm::fuzz::check;
using tlm::net::LanBrowser;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"info", "\x01\\hostname\\a\\clients\\3\\sv_maxclients\\8\\gametype\\dm"s + '\0' +
                     "\x02\\hostname\\b\\pswrd\\1\\pure\\1" + '\0' + "\x01\\hostname\\again"},
        {"status", "\x08\\a\\1\\b\\2\n5 40 \"Al\"\n0 999  \"Bo b\"\n-3 12 x\n"s + '\0' + "\x08\\x\n\n\"\n"},
        {"favourites", "\xc1\\hostname\\fav"s + '\0' + "\x43\\hostname\\stranger" + '\0' + "\x10getinfo xxx"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::net::MemoryUdp exchange;
    LanBrowser browser;
    std::array<tlm::net::UdpSocket, 8> senders;
    check(browser.ensureSocket());
    for (auto& s : senders) check(s.open(0, 0));
    const tlm::net::NetAddress to{tlm::net::kLoopbackIp, browser.socket.localPort()};
    int64_t now = 0;
    bool started = false;
    tlm::fuzz::forEachRequest(tlm::fuzz::input(data, size), [](uint8_t) { return 0; }, [&](uint8_t pick, const std::string& text) {
        if (!started) {
            browser.source = pick & 0x80 ? 2 : 0;
            browser.favorites = {{"fav", "127.0.0.1:" + std::to_string(senders[1].localPort())}, {"bad", "x:0"}};
            check(browser.refresh(now, {}));
            browser.statusTarget = {tlm::net::kLoopbackIp, senders[0].localPort()};
            started = true;
        }
        const int kind = (pick >> 3) & 3;
        const std::string body = kind == 0 ? "infoResponse\n" + text : kind == 1 ? "statusResponse\n" + text : text;
        const std::vector<uint8_t> bytes = tlm::net::makeOutOfBand(body);
        senders[pick & 7].sendTo(to, bytes.data(), int32_t(bytes.size()));
        now += pick >> 5;
        browser.poll(now);
        if (pick & 0x40) browser.sortBy(pick & 15);
        if (pick & 0x20) browser.select(0);

        check(browser.servers.size() <= tlm::net::kMaxLanServers);
        check(browser.rows.size() <= browser.servers.size());
        for (size_t r = 0; r < browser.rows.size(); ++r) {
            check(browser.rows[r] >= 0 && size_t(browser.rows[r]) < browser.servers.size());
            for (int32_t c = 0; c < 12; ++c) browser.column(int32_t(r), c);
        }
        check(!browser.hasSelection || browser.selected < int32_t(browser.rows.size()));
        for (size_t r = 0; r < browser.statusRows.size(); ++r) browser.statusColumn(int32_t(r), 3);
        for (const auto& s : browser.servers) check(s.ping >= 0);
    });
    return 0;
}
