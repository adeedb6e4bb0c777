#include "util/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tlm::util {

namespace {

bool isHexDigit(char c) { return isAsciiDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'f'); }

bool isNumberDigit(char c, bool hex) { return hex ? isHexDigit(c) : isAsciiDigit(c); }

// A digit, or a point followed by a digit, starts at p.
bool startsNumber(const char* p, const char* end, bool hex) {
    if (p == end) return false;
    if (isNumberDigit(*p, hex)) return true;
    return *p == '.' && end - p > 1 && isNumberDigit(p[1], hex);
}

// For a number too large or too small for a double: whether it is too large, by the sign of
// its magnitude (digits before the point, or minus the zeros after it, plus the exponent).
bool beyondLargest(const char* p, const char* end, bool hex) {
    while (p < end && *p == '0') ++p;
    long long order = 0;
    while (p < end && isNumberDigit(*p, hex)) ++order, ++p;
    if (p < end && *p == '.') {
        ++p;
        if (order == 0) {
            while (p < end && *p == '0') --order, ++p;
        }
        while (p < end && isNumberDigit(*p, hex)) ++p;
    }
    if (hex) order *= 4;
    if (end - p > 1 && asciiLower(*p) == (hex ? 'p' : 'e')) {
        const char* q = p + 1;
        const bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        long long exponent = 0;
        for (; q < end && isAsciiDigit(*q); ++q) exponent = std::min(exponent * 10 + (*q - '0'), 1'000'000'000LL);
        order += negative ? -exponent : exponent;
    }
    return order > 0;
}

}  // namespace

std::string escapeControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The number at the start of the text as atof reads it, and where its reading stopped;
// null when nothing parses.
const char* readFloat(std::string_view text, double& value) {
    value = 0.0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && isAsciiSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // "0x" counts only with a hex number after it; otherwise the "0" alone is read.
    const bool hex = end - p > 2 && p[0] == '0' && asciiLower(p[1]) == 'x' && startsNumber(p + 2, end, true);
    if (hex) p += 2;
    const bool named = !hex && p < end && (asciiLower(*p) == 'i' || asciiLower(*p) == 'n');  // inf, nan
    if (!startsNumber(p, end, hex) && !named) return nullptr;  // no number: no sign either
    double d = 0.0;
    const auto result = std::from_chars(p, end, d, hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return nullptr;
    if (result.ec == std::errc::result_out_of_range) d = beyondLargest(p, end, hex) ? HUGE_VAL : 0.0;
    value = negative ? -d : d;
    return result.ptr;
}

}  // namespace

float textToFloat(std::string_view text) {
    double value = 0.0;
    readFloat(text, value);
    return static_cast<float>(value);
}

size_t floatTextLength(std::string_view text) {
    double value = 0.0;
    const char* stop = readFloat(text, value);
    return stop ? static_cast<size_t>(stop - text.data()) : 0;
}

int32_t textToInt(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && isAsciiSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Magnitudes are kept up to one past the largest, which is as far as either sign reaches.
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; p < end && isAsciiDigit(*p); ++p) magnitude = std::min(magnitude * 10 + (*p - '0'), kLimit);
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

}  // namespace tlm::util
