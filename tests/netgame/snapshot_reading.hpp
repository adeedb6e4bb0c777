/*
 * Inline helpers read one 4-byte word or float from a snapshot record at a byte offset, finding
 * the offset by field name in the player-state or entity-state field tables. memcpy copies the
 * bytes, so the offset needs no alignment, but the caller must keep offset + 4 within the record.
 */
#pragma once

// The fields of a written snapshot read by name, for the snapshot tests.

#include "net/netfield.hpp"
#include "net/server_game.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace snapshot_reading {

using Bytes = std::vector<uint8_t>;

// The word is read in host byte order.
inline int32_t wordAt(const Bytes& record, int32_t offset) {
    int32_t v = 0;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}
inline float floatAt(const Bytes& record, int32_t offset) {
    float v = 0;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}
inline int32_t ps(const tlm::net::SnapshotView& view, const char* field) {
    return wordAt(view.playerState, tlm::net::fieldNamed(tlm::net::kPlayerStateFields, field).offset);
}
inline float psFloat(const tlm::net::SnapshotView& view, const char* field) {
    return floatAt(view.playerState, tlm::net::fieldNamed(tlm::net::kPlayerStateFields, field).offset);
}
inline int32_t ent(const Bytes& record, const char* field) {
    return wordAt(record, tlm::net::fieldNamed(tlm::net::kEntityStateFields, field).offset);
}
inline float entFloat(const Bytes& record, const char* field) {
    return floatAt(record, tlm::net::fieldNamed(tlm::net::kEntityStateFields, field).offset);
}

}  // namespace snapshot_reading
