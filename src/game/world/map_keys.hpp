#pragma once

// Typed values from the texts of map entity keys, and the entity key type files that
// decide the types.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::assets {
struct BspEntity;
}
namespace tlm::script {
struct Object;
class Value;
}

namespace tlm::game {

// Lower-case key name to value type: 'i' integer, 'f' float, 's' string, 'v' vector.
using KeyTypes = std::map<std::string, char>;

// Adds the lines "<type> <key>" of one key type file; "//" starts a comment. Lines
// without two words or with another type word than "int", "float", "string" or
// "vector" are skipped. A later line for the same key wins.
void parseKeyTypes(std::string_view text, KeyTypes& types);

// Sets one field of the object per key of the map entity, in map order.
void applyMapKeys(const assets::BspEntity& entity, script::Object& object, const KeyTypes& types);

// The decimal integer at the start of the text, as atoi reads it: leading blanks, a sign,
// digits; 0 when there are none. Values beyond 64 bits saturate; the result is their
// 32-bit truncation.
int32_t textToInt(const std::string& text);

// Rounds toward zero into the 32-bit range: values beyond it give its ends, NaN gives 0.
int32_t clampToInt32(double value);

// Seconds from a script as whole milliseconds: rounded half up, then held in the 32-bit
// range (NaN gives 0).
int32_t roundedMilliseconds(float seconds);
// Seconds from a script as whole milliseconds toward zero, held in the 32-bit range (NaN
// gives 0).
int32_t truncatedMilliseconds(float seconds);

// The integer value of an integer or float field, a float clamped as clampToInt32; none
// for other kinds.
std::optional<int32_t> numberAsInt(const script::Value& v);

// A vector field's value; (0, 0, 0) for other kinds.
Vec3 vectorOr0(const script::Value& v);

// An angle in degrees brought into [0, 360); a value that is not finite gives 0.
float wrapDegrees(float angle);

}  // namespace tlm::game
