// Random HUD element records decoded against random configstrings, then encoded again.
#include "fuzz.hpp"

#include "net/netfield.hpp"
#include "netgame/hud_codec.hpp"
#include "script/value.hpp"

#include <array>
#include <cstring>
#include <memory>

using namespace tlm::netgame;

namespace {

// Lays out 32 int32 words, 128 bytes in all, with only words 0, 12, 15 and 29 set, then appends
// three configstring lines. The lines land in this order: localized string 0, material 0 and
// localized string 1. The empty text after the final newline goes to material 1.
std::string seedRecord(int type, int label, int material) {
    std::array<int32_t, 32> words{};
    words[0] = type;
    words[12] = label;
    words[15] = material;
    words[29] = 3;
    std::string input(reinterpret_cast<const char*>(words.data()), sizeof words);
    return input + "\"Score\nMP_TEXT\nhud/white\n";
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"text", seedRecord(1, 1, 0)}, {"picture", seedRecord(4, 2, 3)}, {"waypoint", seedRecord(13, 0, 3)},
            {"clock", seedRecord(9, 2, 1)}};
}

// The first 128 bytes are the record; the rest are configstring lines, given in turn to the
// localized string range and the material range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Zero-filled first, so input shorter than the record leaves the rest of the record at 0.
    std::array<uint8_t, tlm::net::kHudElemSize> record{};
    std::memcpy(record.data(), data, std::min(size, record.size()));
    Configstrings table;
    if (size > record.size()) {
        const std::string_view rest = tlm::fuzz::input(data + record.size(), size - record.size());
        size_t start = 0;
        // Runs while start <= size, so an empty last line after a trailing newline is still
        // stored. The loop ends when start reaches size + 1.
        for (int line = 0; start <= rest.size(); ++line) {
            // find returns npos when no newline is left, and min clamps that to the end of the
            // text.
            const size_t end = std::min(rest.find('\n', start), rest.size());
            const int base = line % 2 ? kCsMaterials : kCsLocalizedStrings;
            table[base + line / 2] = std::string(rest.substr(start, end - start));
            start = end + 1;
        }
    }
    // Each script object the decoder asks for is freshly made. Decoding may fail, and the element
    // is encoded back only when it succeeds.
    const auto elem = decodeHudElem(record.data(), [] { return std::make_shared<tlm::script::Object>(); }, table,
                                    -1000000000000LL);
    if (elem) {
        ConfigstringRange materials{{}, kCsMaterials, 4, false, true, {}};
        ConfigstringRange strings{{}, kCsLocalizedStrings, 4, false, false, {}};
        HudStrings hud{&materials, &strings};
        // Writes back into the same record buffer. It uses ranges built here, not the table the
        // decode read.
        encodeHudElem(record.data(), *elem, hud);
    }
    return 0;
}
