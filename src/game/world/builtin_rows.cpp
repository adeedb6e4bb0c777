/*
 * Wraps each row's function in a closure that captures the world by reference, then registers it
 * with the VM; ignoreCall returns an empty value.
 */
#include "game/world/builtin_rows.hpp"

#include "game/world/world.hpp"

namespace tlm::game {

void registerRows(World& world, std::span<const BuiltinRow> rows) {
    for (const BuiltinRow& row : rows) {
        world.vm.registerBuiltin(row.name,
                                 [&world, body = row.body](script::CallContext& call) { return body(world, call); });
    }
}

script::Value ignoreCall(World&, script::CallContext&) { return {}; }

}  // namespace tlm::game
