#pragma once

// Wrapping a built-in: the new body keeps the function registered so far under the name
// (empty when there was none) and calls it for the selves it leaves alone.

#include "script/vm.hpp"

#include <span>

namespace tlm::game {

class World;

using WrapBody = script::Value (*)(World& world, script::CallContext& call, const script::Builtin& earlier,
                                  const char* name);

struct WrapRow {
    const char* name;
    WrapBody body;
};

// Wraps every row's name, in table order.
void registerWraps(World& world, std::span<const WrapRow> rows);
// Wraps only the names that are registered already.
void registerWrapsOfRegistered(World& world, std::span<const WrapRow> rows);

}  // namespace tlm::game
