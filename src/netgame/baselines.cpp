// The baseline entity records sent with the game state.
#include "net/netfield.hpp"
#include "net/server_game.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/world_game.hpp"

#include "game/world/world.hpp"
#include "script/value.hpp"

namespace tlm::netgame {

namespace {

// A map entity index from 1 to this count lands between kWireFirstOther and kWireLastOther.
constexpr int32_t kMaxBaselineHint = kWireLastOther - (kWireFirstOther - 1);  // 936

}  // namespace

// Snapshot entities in the wire range are taken first. Map entities are added only under numbers
// still free, with zeroed records that hold just origin and angles.
std::map<int32_t, std::vector<uint8_t>> WorldGame::baselines() {
    std::map<int32_t, std::vector<uint8_t>> out;
    const net::SnapshotView view = snapshot(-1);
    for (const auto& [number, record] : view.entities) {
        if (number < kWireCorpses || number > kWireLastOther) continue;
        // A listed entity without a record still gets a zeroed record of the entity-state size.
        out[number] = record ? *record : Record(size_t(net::kEntityStateSize), 0);
    }
    const snap::EntityOffsets& at = snap::entityOffsets();
    for (const std::unique_ptr<game::Entity>& entity : world->entities) {
        if (!entity->object || entity->object->freed) continue;
        const int32_t hint = entity->mapEntityIndex;
        if (hint < 1 || hint > kMaxBaselineHint || entity->classname == "trigger_radius") continue;
        const int32_t number = hint + kWireFirstOther - 1;
        // A number already filled from the snapshot keeps that record.
        if (out.count(number)) continue;
        Record record(size_t(net::kEntityStateSize), 0);
        std::array<float, 3> v{};
        // Vectors go 12 bytes past the pos and apos offsets; a missing or non-vector field leaves
        // those bytes zero.
        if (snap::fieldVec(*entity->object, "origin", v)) snap::putVec(record, at.pos + 12, v);
        if (snap::fieldVec(*entity->object, "angles", v)) snap::putVec(record, at.apos + 12, v);
        out[number] = std::move(record);
    }
    return out;
}

}  // namespace tlm::netgame
