#pragma once

// The running world and what its hooks keep across worlds: the serial, the carried
// settings and the client's held voices.

#include "audio/mixer.hpp"
#include "game/world/world.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tlm::client {

// The voices the client holds on to, 0 when none plays.
struct ClientVoices {
    audio::ClientSoundHandles handles;  // music and ambient
    int32_t shockLoop = 0;
    int64_t shockStart = -1;  // the shock the loop belongs to; -1 for none
    int32_t heartbeat = 0;
};

struct ClientWorld {
    std::unique_ptr<game::World> world;  // null while none runs
    std::shared_ptr<game::World::ScriptNames> scriptNames = std::make_shared<game::World::ScriptNames>();
    int32_t serial = 0;  // one more for every world made
    std::map<std::string, std::string> carriedSettings;
    std::optional<std::pair<int32_t, int32_t>> botRequest;  // count, skill
    ClientVoices voices;
    std::unordered_map<std::string, std::pair<int, int>> atlasSizes;  // material name to frames
    std::unordered_map<std::string, float> viewAnimLengths;           // lower-case name to seconds
};

}  // namespace tlm::client
