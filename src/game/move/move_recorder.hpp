#pragma once

// The most recent player moves of the local player, written to a replay file when a movement
// goes wrong.

#include "game/move/player_move.hpp"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace tlm::game {

// Everything one playerMove call needs to be repeated exactly.
struct RecordedMove {
    PlayerState before;
    PlayerState after;
    PlayerInput input;
    float seconds = 0.0f;
    MoveParams params;
    std::vector<EntityClip> clips;
};

class MoveRecorder {
public:
    explicit MoveRecorder(size_t cap) : cap_(cap) {}

    // Appends a move, dropping the oldest when cap moves are kept already.
    void add(RecordedMove move);
    // Writes the count, then every move oldest first, replacing the file whole; false when
    // it cannot be written.
    bool write(const std::string& path) const;

    size_t cap() const { return cap_; }
    const std::deque<RecordedMove>& moves() const { return moves_; }

private:
    size_t cap_;
    std::deque<RecordedMove> moves_;
};

// Sizes of the records in the replay file.
inline constexpr size_t kReplayStateSize = 256;
inline constexpr size_t kReplayInputSize = 48;
inline constexpr size_t kReplayParamsSize = 232;
inline constexpr size_t kReplayClipSize = 68;

}  // namespace tlm::game
