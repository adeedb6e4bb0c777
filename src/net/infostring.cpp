/*
 * Parses and rewrites backslash-separated key/value text with one shared scanner. Lookups stop at
 * the first matching pair, while setting a key walks every pair to rebuild the text. leadingInt
 * turns a found value into a clamped int32.
 */
#include "net/infostring.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <limits>

namespace tlm::net {

namespace {

// Calls `pair(key, value)` for each complete pair, in order, until it returns true.
template <typename Visit>
void forEachPair(std::string_view info, Visit pair) {
    size_t pos = !info.empty() && info[0] == '\\' ? 1 : 0;
    for (;;) {
        const size_t keyEnd = info.find('\\', pos);
        if (keyEnd == std::string_view::npos) return;  // a key without a value
        const size_t valueEnd = info.find('\\', keyEnd + 1);
        const std::string_view key = info.substr(pos, keyEnd - pos);
        const std::string_view value =
            info.substr(keyEnd + 1, valueEnd == std::string_view::npos ? std::string_view::npos : valueEnd - keyEnd - 1);
        // The last value runs to the end of the text. Example: \a\1\b\2 yields a/1, then b/2 with
        // no closing backslash, and the scan ends there.
        if (pair(key, value) || valueEnd == std::string_view::npos) return;
        pos = valueEnd + 1;
    }
}

std::string withoutSpecials(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"' || b < 0x20 || b == 0x7F) continue;
        clean.push_back(c);
    }
    return clean;
}

void appendPair(std::string& out, std::string_view key, std::string_view value) {
    out.push_back('\\');
    out.append(key);
    out.push_back('\\');
    out.append(value);
}

}  // namespace

// The running value is held at 2^31, so a long run of digits cannot overflow int64. After the
// sign, a negative value is exactly INT32_MIN at most, and a positive one is cut to INT32_MAX.
// Example: "-99999999999" gives -2147483648 and "3000000000" gives 2147483647.
int32_t leadingInt(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && util::isAsciiSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; pos < text.size() && util::isAsciiDigit(text[pos]); ++pos) {
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), kLimit);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}

int32_t infoIntForKey(std::string_view info, std::string_view key) { return leadingInt(infoValueForKey(info, key)); }

std::string infoValueForKey(std::string_view info, std::string_view key) {
    std::string found;
    forEachPair(info, [&](std::string_view k, std::string_view v) {
        if (k != key) return false;
        found.assign(v);
        return true;
    });
    return found;
}

// Every pair with the key is dropped, not only the first, and a trailing key with no value is lost
// as well, because forEachPair never reports it.
void infoSetValueForKey(std::string& info, std::string_view key, std::string_view value) {
    const std::string cleanKey = withoutSpecials(key);
    const std::string cleanValue = withoutSpecials(value);
    std::string out;
    out.reserve(info.size() + cleanKey.size() + cleanValue.size() + 2);
    forEachPair(info, [&](std::string_view k, std::string_view v) {
        if (k != cleanKey) appendPair(out, k, v);
        return false;
    });
    // Whenever the rebuilt text holds a pair, it starts with a backslash.
    if (!cleanValue.empty()) appendPair(out, cleanKey, cleanValue);
    info = std::move(out);
}

std::string infoCleanText(std::string_view text) { return withoutSpecials(text); }

}  // namespace tlm::net
