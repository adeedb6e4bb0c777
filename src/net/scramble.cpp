#include "net/scramble.hpp"

namespace tlm::net {

void scramble(uint8_t* bytes, int count, uint8_t key, std::string_view text) {
    uint32_t k = key;
    size_t t = 0;
    for (int i = 0; i < count; ++i) {
        if (t >= text.size()) t = 0;
        const uint32_t c = text.empty() ? 0u : static_cast<uint8_t>(text[t]);
        k = (k ^ ((i & 1) ? c << 1 : c)) & 0xFF;
        bytes[i] ^= static_cast<uint8_t>(k);
        ++t;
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
