/*
 * Tests saveStateReader, which opens a save body after its 12-byte prefix of magic and version. It
 * also tests the developerMode value the reader derives from that version and from the settings.
 * streamString and developerEntry build a settings entry in the stream's own encoding, so bodies
 * can be made with or without one.
 */
#include "save_fixture.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using tlm::game::saveStateReader;
using tlm::test::saveBody;

namespace save_reader_test {

// A settings entry as the stream writes it: the name and the value as length-prefixed texts.
std::string streamString(const std::string& text) {
    std::string out;
    const auto n = static_cast<uint32_t>(text.size());
    // Writes the length as four bytes, lowest first, ahead of the text.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    return out + text;
}

std::string developerEntry(const std::string& value) {
    // The bytes before and after keep the entry away from either end of the body.
    return "before" + streamString("developer_script") + streamString(value) + "after";
}

}  // namespace save_reader_test

using namespace save_reader_test;

TEST(SaveStateReader, CursorEndAndVersion) {
    const std::vector<uint8_t> body = saveBody(17, "stream bytes");
    const tlm::script::StateReader reader = saveStateReader(body);
    EXPECT_EQ(reader.version, 17u);
    // The cursor starts after the 8-byte magic and the 4-byte version. The twelve bytes of "stream
    // bytes" remain.
    EXPECT_EQ(reader.position, body.data() + 12);
    EXPECT_EQ(reader.end, body.data() + body.size());
    EXPECT_EQ(reader.remaining(), 12u);
}

TEST(SaveStateReader, DeveloperScriptValueByBodyVersion) {
    const std::string cut = streamString("developer_script");
    // Versions 16 and 17 leave developerMode empty, and versions 1 and 12 always give true.
    // Versions 13 to 15 read the developer_script entry. There, "0" or an empty value gives false
    // and other values give true. A missing entry gives true, and an entry whose value can't be
    // read gives false.
    const struct {
        const char* what;
        uint32_t version;
        std::string rest;
        std::optional<bool> developer;
    } cases[] = {
        {"17 carries its modes", 17, developerEntry("0"), std::nullopt},
        {"16 carries its modes", 16, developerEntry("0"), std::nullopt},
        {"12 is always developer", 12, developerEntry("0"), true},
        {"1 is always developer", 1, developerEntry("0"), true},
        {"14 with 0", 14, developerEntry("0"), false},
        {"14 with 1", 14, developerEntry("1"), true},
        {"14 with 7abc", 14, developerEntry("7abc"), true},
        {"14 with empty", 14, developerEntry(""), false},
        {"14 without the entry", 14, "no settings here", true},
        {"13 with 1", 13, developerEntry("1"), true},
        {"15 with 0", 15, developerEntry("0"), false},
        {"14 with fewer than 4 bytes after the name", 14, cut + "\x01", false},
        {"14 with a length beyond the body", 14, cut + streamString("1").substr(0, 4), false},
        // Only the value's own bytes count: the digits after "0" in the body are not part of it.
        {"14 with the value's bytes followed by digits", 14, cut + streamString("0") + "999", false},
        {"14 shorter than the entry", 14, "", true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> body = saveBody(c.version, c.rest);
        EXPECT_EQ(saveStateReader(body).developerMode, c.developer) << c.what;
    }
}

TEST(SaveStateReader, ABodyShorterThanItsPrefixFails) {
    const std::vector<uint8_t> body(11, 0);
    // A body shorter than the 12 prefix bytes raises this error instead of giving a reader.
    EXPECT_EQ(tlm::test::errorOf([&] { saveStateReader(body); }), "savegame: truncated state");
}
