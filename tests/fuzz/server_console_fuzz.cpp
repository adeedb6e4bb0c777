// Random console lines into ServerConsole::execute and random requests into its remote
// console, over the fake host. The input is a list of items separated by 0 bytes; the first
// byte of each picks whether it is a console line or a remote request, the sender and how
// far the clock moves ('@' reads as 0).
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/server_console.hpp"
#include "support/fake_console_host.hpp"

#include <string>

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"commands", "\x01set a 1; set b \"x;y\" // c"s + '\0' + "\x01kick all" + '\0' + "\x01status" + '\0' +
                         "\x01say \"hi" + '\0' + "\x01dumpuser ^1Ann" + '\0' + "\x01clientkick 12"},
        {"exec", "\x01exec loop"s + '\0' + "\x01exec sub/../x" + '\0' + "\x01map_rotate" + '\0' + "\x01map_rotate"},
        {"rcon", "\x82rcon pw status"s + '\0' + "\xC3rcon pw set a \"1;quit\"" + '\0' + "\x84rcon wrong x" + '\0' +
                     "\xF5rcon" + '\0' + "\x86rcon pw big"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::FakeConsoleHost host;
    host.files["loop.cfg"] = "exec loop";
    host.files["server.cfg"] = "set sv_mapRotation \"gametype tdm map mp_town map\"; map_rotate";
    host.clientList = {{0, 1, 50, 1, "^1Ann", 0, "10.0.0.1:1", 7, 5000, "\\name\\^1Ann\\password\\x", false},
                       {3, 0, 0, 0, "Bot", 0, "bot", 0, 0, "", true}};
    host.testClientRoom = 3;
    tlm::net::ServerConsole console(host);
    console.output = [](const std::string& text) { check(!text.empty() && text.back() == '\n'); };
    console.cvars["rcon_password"] = "pw";
    console.cvars["big"] = std::string(3000, 'v');
    console.rconLimits.senderSlots = 4;

    int64_t now = 0;
    tlm::fuzz::forEachRequest(
        tlm::fuzz::input(data, size), [](uint8_t) { return 0; },
        [&](uint8_t pick, const std::string& text) {
            now += (pick >> 4) * 100;
            if (pick & 0x80) {
                const auto replies = console.rcon(text, "10.0.0." + std::to_string(pick & 7) + ":1", now);
                if (replies) {
                    check(!replies->empty());
                    for (const std::string& reply : *replies) check(reply.rfind("print\n", 0) == 0 && reply.size() <= 6 + 1200);
                }
            } else {
                console.execute(text);
            }
            check(console.execDepth == 0);
            check(console.rconSenders.size() <= 4);
        });
    return 0;
}
