// Random text to the tokenizer, the info strings and the out-of-band readers. The input is
// an info string, a key and a value, split at its first two 0 bytes.
#include "fuzz.hpp"

#include "net/infostring.hpp"
#include "net/outofband.hpp"
#include "net/tokenizer.hpp"

#include <string>

using tlm::fuzz::check;

namespace {

// Drops backslashes, double quotes, control bytes below 0x20 and DEL. The check below expects an
// info string to hold a key and a value in this form.
std::string cleaned(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c != '\\' && c != '"' && b >= 0x20 && b != 0x7F) out.push_back(c);
    }
    return out;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"userinfo", "\\name\\bob\\rate\\5000\\snaps\\20"s + '\0' + "name" + '\0' + "al\\x"},
        {"command", "say \"hi \\\"there\\\"\" /* c */ x // rest"s + '\0' + "k" + '\0'},
        {"out of band", "\xff\xff\xff\xffgetstatus xxx\nmore 100%"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = tlm::fuzz::input(data, size);

    const auto tokens = tlm::net::tokenize(input);
    // Tokens are capped in number, and together they are never longer than the input.
    check(tokens.size() <= tlm::net::kMaxTokens);
    size_t total = 0;
    for (const auto& t : tokens) total += t.size();
    check(total <= input.size());

    // The input splits at its first two 0 bytes into an info string, a key and a value.
    const auto [info, key, value] = tlm::fuzz::splitAtZeros(input);

    const std::string found = tlm::net::infoValueForKey(info, key);
    check(found.find('\\') == std::string::npos);
    std::string set(info);
    tlm::net::infoSetValueForKey(set, key, value);
    // Setting a pair and then looking up the cleaned key must give the cleaned value. The result
    // is empty or starts with a backslash.
    check(tlm::net::infoValueForKey(set, cleaned(key)) == cleaned(value));
    check(set.empty() || set[0] == '\\');
    std::string again = set;
    // Setting the same pair a second time must change nothing.
    tlm::net::infoSetValueForKey(again, key, value);
    check(again == set);

    const auto packet = tlm::net::makeOutOfBand(input);
    // Wrapping text as out-of-band and reading it back must return the text unchanged.
    check(tlm::net::outOfBandText(packet.data(), int32_t(packet.size())) == std::string(input));
    if (const auto line = tlm::net::parseOutOfBand(data, int32_t(size))) {
        // An accepted raw line is at most 1023 characters and holds no newline or percent sign.
        check(line->size() <= 1023 && line->find_first_of("\n%") == std::string::npos);
    }
    return 0;
}
