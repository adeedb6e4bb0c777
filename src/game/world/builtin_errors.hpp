#pragma once

// Error texts that several built-ins share.

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

// A built-in called with a wrong number of arguments.
inline constexpr const char* kParameterCount = "Incorrect number of parameters\n";

// Self or an argument that is no entity.
inline constexpr const char* kNotAnEntity = "not an entity";

// "entity <number> is not a player", with -1 for a value that is no entity.
inline std::string entityNotAPlayer(int32_t number) {
    return "entity " + std::to_string(number) + " is not a player";
}

// "<builtin>: entity is not a player"
inline std::string notAPlayer(std::string_view builtin) {
    return std::string(builtin) + ": entity is not a player";
}

// "<builtin> on a non-entity"
inline std::string onNonEntity(std::string_view builtin) { return std::string(builtin) + " on a non-entity"; }

// "<builtin>: bad index"
inline std::string badIndex(std::string_view builtin) { return std::string(builtin) + ": bad index"; }

// "<builtin>: fade time must be >= 0\n"
inline std::string negativeFadeTime(std::string_view builtin) {
    return std::string(builtin) + ": fade time must be >= 0\n";
}

}  // namespace tlm::game
