/*
 * Counts the lines a client is not allowed to print, asking its RequestBudget with kPerSecond as
 * both take() arguments. The count is reported once the budget grants another line. The first
 * printLeftOut overload reports and resets the count without asking the budget.
 */
#include "net/line_limit.hpp"

namespace tlm::net {

namespace {

void printCount(std::FILE* out, int32_t slot, int32_t count) {
    std::fprintf(out, "client %d: %d lines left out\n", slot, count);
}

}  // namespace

bool LineLimit::allow(int64_t now) {
    if (budget.take(static_cast<int32_t>(now), kPerSecond, kPerSecond)) return true;
    ++leftOut;
    return false;
}

int32_t LineLimit::takeLeftOut(int64_t now) {
    // With nothing left out, || stops before take(), so no grant is spent on an empty report.
    if (leftOut == 0 || !budget.take(static_cast<int32_t>(now), kPerSecond, kPerSecond)) return 0;
    const int32_t n = leftOut;
    leftOut = 0;
    return n;
}

void printLeftOut(std::FILE* out, int32_t slot, LineLimit& lines) {
    if (lines.leftOut == 0) return;
    printCount(out, slot, lines.leftOut);
    lines.leftOut = 0;
}

void printLeftOut(std::FILE* out, int32_t slot, LineLimit& lines, int64_t now) {
    if (const int32_t n = lines.takeLeftOut(now)) printCount(out, slot, n);
}

}  // namespace tlm::net
