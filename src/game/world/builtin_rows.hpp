#pragma once

// One way to register built-ins: each family is a table of rows, a name and a free
// function, registered in table order. A name registered again keeps the later body.

#include "script/vm.hpp"

#include <span>

namespace tlm::game {

class World;

using BuiltinBody = script::Value (*)(World& world, script::CallContext& call);

struct BuiltinRow {
    const char* name;
    BuiltinBody body;
};

void registerRows(World& world, std::span<const BuiltinRow> rows);

// The body of the names that are accepted and ignored.
script::Value ignoreCall(World& world, script::CallContext& call);

}  // namespace tlm::game
