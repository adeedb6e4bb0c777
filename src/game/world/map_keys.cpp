/*
 * Turns map entity key texts into typed script values, and supplies the numeric conversions used
 * elsewhere. parseKeyTypes fills a KeyTypes table from type files. applyMapKeys then sets each
 * entity key on its script object. A fixed text key stays text, a key named in the table gets its
 * declared type, and any other key gets a type guessed from the form of its text. The remaining
 * helpers turn text, doubles and script values into clamped integers, milliseconds, vectors and
 * wrapped angles.
 */
#include "game/world/map_keys.hpp"

#include "assets/d3dbsp.hpp"
#include "script/value.hpp"
#include "util/ascii.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tlm::game {

namespace {

// Keys whose values stay text whatever they look like.
constexpr std::array<std::string_view, 5> kTextKeys = {"model", "target", "classname", "targetname",
                                                       "script_noteworthy"};

// The match is exact; applyMapKeys lowercases keys before asking.
bool isTextKey(std::string_view key) {
    for (std::string_view k : kTextKeys) {
        if (k == key) return true;
    }
    return false;
}

// Splits off the next blank-separated word of `line` starting at `pos`.
std::string_view nextWord(std::string_view line, size_t& pos) {
    while (pos < line.size() && util::isAsciiSpace(line[pos])) ++pos;
    // pos is left just after the word, so repeated calls walk along the line. An empty result
    // means no words are left.
    const size_t start = pos;
    while (pos < line.size() && !util::isAsciiSpace(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

char typeOfWord(std::string_view word) {
    // Type words are case-sensitive. Anything else gives 0, which parseKeyTypes skips.
    if (word == "int") return 'i';
    if (word == "float") return 'f';
    if (word == "string") return 's';
    if (word == "vector") return 'v';
    return 0;
}

Vec3 readVector(const std::string& text) {
    Vec3 v{0.0f, 0.0f, 0.0f};
    // Components that sscanf cannot read stay 0, so "1 2" gives (1, 2, 0).
    std::sscanf(text.c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    return v;
}

// The value by its form: an integer, a float, three numbers or text.
script::Value valueByForm(const std::string& text) {
    if (text.empty()) return text;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    char* stop = nullptr;
    // Each parse must consume the whole text. "12" is an integer, "1.5" a float and "1 2 3" a
    // vector, while "12 " and "abc" stay text.
    const long n = std::strtol(begin, &stop, 10);
    if (stop == end) return static_cast<int32_t>(n);
    const float f = std::strtof(begin, &stop);
    if (stop == end) return f;
    Vec3 v{};
    int used = 0;
    // %n gives the bytes read, so anything after the third number, even a trailing blank, leaves
    // the value as text.
    if (std::sscanf(begin, "%f %f %f%n", &v[0], &v[1], &v[2], &used) == 3 &&
        static_cast<size_t>(used) == text.size())
        return v;
    return text;
}

}  // namespace

void parseKeyTypes(std::string_view text, KeyTypes& types) {
    size_t lineStart = 0;
    // The <= lets a final line without a newline be read. A text ending in a newline yields an
    // empty last line, which is skipped.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Everything from "//" on is dropped before the words are read, so "int // key" has no
        // key.
        if (size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
        size_t pos = 0;
        const std::string_view typeWord = nextWord(line, pos);
        const std::string_view key = nextWord(line, pos);
        if (key.empty()) continue;
        const char type = typeOfWord(typeWord);
        if (type == 0) continue;
        // Keys are stored lowercase to match the lowercase lookup in applyMapKeys; the type word
        // itself is not lowercased.
        types.insert_or_assign(util::asciiLower(key), type);
    }
}

void applyMapKeys(const assets::BspEntity& entity, script::Object& object, const KeyTypes& types) {
    for (const auto& [rawKey, text] : entity.pairs) {
        const std::string key = util::asciiLower(rawKey);
        script::Value value;
        // The fixed text keys win over any declared type.
        if (isTextKey(key)) {
            value = text;
        } else if (auto type = types.find(key); type != types.end()) {
            switch (type->second) {
            // Declared types convert without checking the form: a 'f' text that is no number gives
            // 0, and 's' keeps the text.
            case 'f': value = std::strtof(text.c_str(), nullptr); break;
            case 'v': value = readVector(text); break;
            case 'i': value = textToInt(text); break;
            default: value = text; break;
            }
        } else {
            value = valueByForm(text);
        }
        object.set(key, std::move(value));
    }
}

int32_t textToInt(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

int32_t clampToInt32(double value) {
    if (std::isnan(value)) return 0;
    // 2147483648.0 is 2^31, the first value above the int32 range. Values at or below −2^31 − 1
    // give the minimum, and the rest truncate toward zero, so −2.7 gives −2.
    if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Adding 0.5 before truncating rounds half up for positive seconds, so 1.2345 s gives 1235 ms.
int32_t roundedMilliseconds(float seconds) { return clampToInt32(static_cast<double>(seconds) * 1000.0 + 0.5); }

int32_t truncatedMilliseconds(float seconds) { return clampToInt32(static_cast<double>(seconds) * 1000.0); }

// Non-finite angles give 0 before wrap360 sees them.
float wrapDegrees(float angle) { return std::isfinite(angle) ? wrap360(angle) : 0.0f; }

std::optional<int32_t> numberAsInt(const script::Value& v) {
    if (v.is<int32_t>()) return v.asInt();
    // Floats go through clampToInt32, so 3.9 gives 3 and 1e10 gives the int32 maximum.
    if (v.is<float>()) return clampToInt32(static_cast<double>(v.asFloat()));
    return std::nullopt;
}

Vec3 vectorOr0(const script::Value& v) {
    return v.is<Vec3>() ? v.asVector() : Vec3{0.0f, 0.0f, 0.0f};
}

}  // namespace tlm::game
