#include "util/ascii.hpp"

#include <charconv>

namespace tlm::util {

float textToFloat(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && isAsciiSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double d = 0.0;
    auto fmt = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        fmt = std::chars_format::hex;
    }
    std::from_chars(p, end, d, fmt);
    return static_cast<float>(negative ? -d : d);
}

}  // namespace tlm::util
