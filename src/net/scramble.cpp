#include "net/scramble.hpp"

#include <algorithm>
#include <numeric>

namespace tlm::net {

void scramble(uint8_t* bytes, int count, uint8_t key, std::string_view text) {
    // The mask repeats after twice the text's period together with the odd/even alternation,
    // so beyond a stretch of whole repeats it is reused.
    constexpr int64_t kMaxStretch = 4096;
    constexpr int64_t kMinStretch = 256;
    const int64_t period = text.empty() ? 1 : 2 * std::lcm(int64_t(2), int64_t(text.size()));
    const int64_t stretch = period <= kMaxStretch ? (kMinStretch + period - 1) / period * period : int64_t(count);
    const int first = int(std::min<int64_t>(count, stretch));
    uint8_t mask[kMaxStretch];
    uint32_t k = key;
    size_t t = 0;
    for (int i = 0; i < first; ++i) {
        if (t >= text.size()) t = 0;
        const uint32_t c = text.empty() ? 0u : static_cast<uint8_t>(text[t]);
        k = (k ^ ((i & 1) ? c << 1 : c)) & 0xFF;
        bytes[i] ^= static_cast<uint8_t>(k);
        if (first < count) mask[i] = static_cast<uint8_t>(k);
        ++t;
    }
    for (int start = first; start < count; start += first) {
        const int n = std::min(first, count - start);
        for (int i = 0; i < n; ++i) bytes[start + i] ^= mask[i];
    }
}

int32_t commandHashKey(std::string_view text, int maxLength) {
    uint32_t sum = 0;  // wraps like the protocol's signed 32-bit sum
    uint32_t weight = kCommandHashWeight;
    for (size_t i = 0; i < text.size() && int64_t(i) < maxLength && text[i] != '\0'; ++i, ++weight) {
        const auto c = static_cast<int32_t>(static_cast<int8_t>(text[i]));
        sum += static_cast<uint32_t>(c) * weight;
    }
    const auto s = static_cast<int32_t>(sum);
    return s ^ (s >> 10) ^ (s >> 20);
}

}  // namespace tlm::net
