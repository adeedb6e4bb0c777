#pragma once

// Number conversions the menus share: truncation to 32 bits and clock arithmetic, both
// saturating instead of overflowing.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tlm::ui {

// The number truncated toward zero, saturating at the 32-bit range; NaN gives 0.
inline int32_t menuInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A 64-bit result brought back into the 32-bit range.
inline int32_t clampInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A stack time plus a delay in milliseconds.
inline int32_t later(int32_t now, int64_t delay) { return clampInt(int64_t{now} + delay); }

}  // namespace tlm::ui
