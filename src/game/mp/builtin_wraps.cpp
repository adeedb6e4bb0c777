/*
 * Replaces script built-ins with wrappers: each captures, at wrap time, the built-in then
 * registered under its name and passes it to the row's body, so wrapping a name twice chains both.
 */
#include "game/mp/builtin_wraps.hpp"

#include "game/world/world.hpp"

namespace tlm::game {

namespace {

void wrap(World& world, const WrapRow& row) {
    world.vm.registerBuiltin(row.name, [&world, row, earlier = world.vm.builtin(row.name)](script::CallContext& call) {
        return row.body(world, call, earlier, row.name);
    });
}

}  // namespace

void registerWraps(World& world, std::span<const WrapRow> rows) {
    for (const WrapRow& row : rows) wrap(world, row);
}

void registerWrapsOfRegistered(World& world, std::span<const WrapRow> rows) {
    for (const WrapRow& row : rows) {
        if (world.vm.hasBuiltin(row.name)) wrap(world, row);
    }
}

}  // namespace tlm::game
