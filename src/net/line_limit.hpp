#pragma once

// Output lines that one client causes: a few a second, the rest counted so that one line
// can say how many were left out.

#include "net/connectionless.hpp"

#include <cstdint>
#include <cstdio>

namespace tlm::net {

struct LineLimit {
    static constexpr int32_t kPerSecond = 20;

    RequestBudget budget;
    int32_t leftOut = 0;

    // Whether a line may go out at `now` (ms); a line that may not is counted in leftOut.
    bool allow(int64_t now);
    // The lines left out so far when a line may go out at `now` (leftOut goes back to 0);
    // 0 when none were left out or none may go out yet.
    int32_t takeLeftOut(int64_t now);
};

// After allow() let a line through: "client N: M lines left out" on `out` when any were.
void printLeftOut(std::FILE* out, int32_t slot, LineLimit& lines);
// The same line when lines were left out and one may go out at `now`.
void printLeftOut(std::FILE* out, int32_t slot, LineLimit& lines, int64_t now);

}  // namespace tlm::net
