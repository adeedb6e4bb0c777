#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::fuzz {

// Stops the run, as a finding, when a property of the target does not hold.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// Named seed inputs of one target.
using Seeds = std::vector<std::pair<std::string, std::string>>;

// Defined by every target: its seed corpus, made with the tests' format writers.
Seeds seeds();

inline std::string_view input(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first two 0 bytes into three parts; a part without its 0 byte is empty.
inline std::array<std::string_view, 3> splitAtZeros(std::string_view in) {
    const size_t a = in.find('\0');
    const size_t b = a == std::string_view::npos ? a : in.find('\0', a + 1);
    return {in.substr(0, a), a == std::string_view::npos ? "" : in.substr(a + 1, b == std::string_view::npos ? b : b - a - 1),
            b == std::string_view::npos ? "" : in.substr(b + 1)};
}

// A command line as an input: the arguments joined by 0 bytes.
inline std::string joinArgs(const std::vector<std::string>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text += '\0';
        text += args[i];
    }
    return text;
}

// The arguments of an input split at its 0 bytes; none for an empty input.
inline std::vector<std::string> splitArgs(std::string_view in) {
    std::vector<std::string> args;
    if (in.empty()) return args;
    size_t start = 0;
    for (size_t nul = in.find('\0');; nul = in.find('\0', start)) {
        args.emplace_back(in.substr(start, nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    return args;
}

// Reads bytes and raw values off the input; past its end every byte reads as 0.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool done() const { return at_ >= in_.size(); }
    uint8_t byte() { return done() ? 0 : static_cast<uint8_t>(in_[at_++]); }
    template <typename T>
    T raw() {
        unsigned char bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

private:
    std::string_view in_;
    size_t at_ = 0;
};

}  // namespace tlm::fuzz
