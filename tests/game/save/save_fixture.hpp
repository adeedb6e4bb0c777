#pragma once

// A single-player world over a small box map with a player, for the save tests, and save
// files made by hand around a given body.

#include "game/save/save_file.hpp"
#include "game/world/level_fixture.hpp"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

class SaveFixture : public LevelFixture {
protected:
    // The world over the named map with the level script, started (level main and first
    // frame). The box map has a player.
    game::World& started(const std::string& script = "main()\n{\n}\n", const std::string& map = "m") {
        const std::string entities =
            entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addMap(map, MapBuilder().box({-512, -512, -64}, {512, 512, 0}).entities(entities).build());
        folder.addLevelScript(map, script);
        world = std::make_unique<game::World>(folder.vfs(), map, false, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        world->cvars["developer_script"] = "1";
        world->start();
        return *world;
    }
};

// A body: the magic (or another 8 bytes), the version and the rest.
inline std::vector<uint8_t> saveBody(uint32_t version, std::string_view rest = "", std::string_view magic = "TALMSAVE") {
    std::vector<uint8_t> body(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(version >> (8 * i)));
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
}

// A loadable file around the body, its lengths in the header.
inline std::vector<uint8_t> saveFileAround(const std::vector<uint8_t>& body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> compressed(size);
    compress2(compressed.data(), &size, body.data(), static_cast<uLong>(body.size()), 1);
    compressed.resize(size);
    ui::SaveHeaderFields fields;
    fields.mapName = "m";
    fields.name = "hand";
    fields.bodyLength = static_cast<uint32_t>(body.size());
    fields.compressedLength = static_cast<uint32_t>(compressed.size());
    std::vector<uint8_t> file = ui::buildSaveHeader(fields);
    file.insert(file.end(), compressed.begin(), compressed.end());
    return file;
}

inline void pokeU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t peekU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

}  // namespace tlm::test
