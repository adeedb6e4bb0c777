// Texts into the ambient configstring reader and its tracker: the fade is never negative,
// play follows the alias, a repeated text never acts, and a first text acts only for a track.
#include "fuzz.hpp"

#include "netgame/ambient_config.hpp"

#include <cstdlib>
#include <string>

namespace {

void ambientCheck(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"track", std::string("\x10\x27\x00\x00", 4) + "n\\ambient_yard\\t\\12500"},
        {"stop", std::string("\xe0\x2e\x00\x00", 4) + "t\\13000"},
        {"keys", std::string("\x00\x00\x00\x00", 4) + "\\n\\x\\nn\\y\\t\\-5\\t\\"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    const int now = in.raw<int32_t>();
    const std::string text(tlm::fuzz::input(data, size).substr(size < 4 ? size : 4));

    const tlm::netgame::AmbientConfig config = tlm::netgame::parseAmbientConfig(text, now);
    ambientCheck(config.fadeMs >= 0);
    ambientCheck(config.play == !config.alias.empty());
    ambientCheck(config.alias.size() <= text.size());

    tlm::netgame::AmbientConfigTracker tracker;
    const auto first = tracker.update(text, now);
    ambientCheck(first.has_value() == config.play);
    ambientCheck(!tracker.update(text, now).has_value());
    const auto stop = tracker.update(text + "\\x", now);
    ambientCheck(stop.has_value());
    return 0;
}
