/*
 * Parses the text form of an effect into elements of keyword lists and curve graphs, and answers
 * flag and curve queries on the result. splitLines breaks the text into numbered lines of words.
 * Parser walks those lines, reading each element as a type word followed by a braced block whose
 * lines are keyword lines, bracketed word lists or braced curve blocks. Legacy channel lines
 * inside curve blocks are collected and applied once the element closes. Flag names are checked
 * against kFlagNames while parsing and turned into bits lazily, with the results cached on the
 * element.
 */
#include "assets/efx.hpp"

#include "assets/efx_legacy.hpp"
#include "util/ascii.hpp"

#include <charconv>
#include <stdexcept>

namespace tlm::assets {

namespace {

using util::asciiLower;

enum class FlagList { flags, spawnflags };

struct FlagName {
    FlagList list;
    // Each entry sets bits in only one of the two masks; the other is 0.
    std::string_view name;
    uint32_t flagBits;
    uint32_t spawnFlagBits;
};

// "absoluteVel" and "absoluteAccel" under "spawnflags" set element flag bits.
constexpr FlagName kFlagNames[] = {
    {FlagList::flags, "depthHack", EfxFlag::depthHack, 0},
    {FlagList::flags, "setShaderTime", EfxFlag::setShaderTime, 0},
    {FlagList::flags, "useModel", EfxFlag::useModel, 0},
    {FlagList::flags, "useBBox", EfxFlag::useBBox, 0},
    {FlagList::flags, "usePhysics", EfxFlag::usePhysics, 0},
    {FlagList::flags, "impactKills", EfxFlag::impactKills, 0},
    {FlagList::flags, "impactFx", EfxFlag::impactFx, 0},
    {FlagList::flags, "deathFx", EfxFlag::deathFx, 0},
    {FlagList::flags, "useAlpha", EfxFlag::useAlpha, 0},
    {FlagList::flags, "useRandomColors", EfxFlag::useRandomColors, 0},
    {FlagList::flags, "useRandomAlpha", EfxFlag::useRandomAlpha, 0},
    {FlagList::flags, "useRandomSize", EfxFlag::useRandomSize, 0},
    {FlagList::flags, "useRandomSize2", EfxFlag::useRandomSize2, 0},
    {FlagList::flags, "useRandomLength", EfxFlag::useRandomLength, 0},
    {FlagList::flags, "useRandomRotationDelta", EfxFlag::useRandomRotationDelta, 0},
    {FlagList::flags, "useRandomVelocity", EfxFlag::useRandomVelocity, 0},
    {FlagList::flags, "useRandomVelocity2", EfxFlag::useRandomVelocity2, 0},
    {FlagList::flags, "absoluteVel", EfxFlag::absoluteVel, 0},
    {FlagList::flags, "absoluteVel2", EfxFlag::absoluteVel2, 0},
    {FlagList::flags, "affectedByWind", EfxFlag::affectedByWind, 0},
    {FlagList::flags, "emitFx", EfxFlag::emitFx, 0},
    {FlagList::flags, "relative", EfxFlag::relative, 0},
    {FlagList::flags, "blocksSight", EfxFlag::blocksSight, 0},
    {FlagList::flags, "disableFarPlaneCulling", EfxFlag::disableFarPlaneCulling, 0},
    {FlagList::spawnflags, "org2fromTrace", 0, EfxSpawnFlag::org2fromTrace},
    {FlagList::spawnflags, "traceImpactFx", 0, EfxSpawnFlag::traceImpactFx},
    {FlagList::spawnflags, "org2isOffset", 0, EfxSpawnFlag::org2isOffset},
    {FlagList::spawnflags, "cheapOrgCalc", 0, EfxSpawnFlag::cheapOrgCalc},
    {FlagList::spawnflags, "cheapOrg2Calc", 0, EfxSpawnFlag::cheapOrg2Calc},
    {FlagList::spawnflags, "orgOnSphere", 0, EfxSpawnFlag::orgOnSphere},
    {FlagList::spawnflags, "orgOnCylinder", 0, EfxSpawnFlag::orgOnCylinder},
    {FlagList::spawnflags, "axisFromSphere", 0, EfxSpawnFlag::axisFromSphere},
    {FlagList::spawnflags, "randrotaroundfwd", 0, EfxSpawnFlag::randrotaroundfwd},
    {FlagList::spawnflags, "evenDistribution", 0, EfxSpawnFlag::evenDistribution},
    {FlagList::spawnflags, "frustumCull", 0, EfxSpawnFlag::frustumCull},
    {FlagList::spawnflags, "absoluteVel", EfxFlag::absoluteVel, 0},
    {FlagList::spawnflags, "absoluteAccel", EfxFlag::absoluteVel2, 0},
};

const FlagName* findFlag(FlagList list, std::string_view word) {
    // Both sides are lowercased, so "DEPTHHACK" matches depthHack. The lookup is scoped to one
    // list, so a name found under flags is not found under spawnflags.
    std::string key = asciiLower(word);
    for (const auto& flag : kFlagNames) {
        if (flag.list == list && asciiLower(flag.name) == key) return &flag;
    }
    return nullptr;
}

struct Line {
    int number;
    std::vector<std::string> words;

    // Matches only a line that is exactly that one word, compared case-sensitively.
    bool is(std::string_view word) const { return words.size() == 1 && words[0] == word; }
    // Every stored line has at least one word, so skipping the first is in range.
    std::vector<std::string> args() const { return {words.begin() + 1, words.end()}; }
};

// The text's lines that have words; carriage returns are dropped wherever they stand.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 1;
    std::vector<std::string> words;
    std::string word;
    auto endWord = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    // Runs one step past the end with a synthetic newline, so the last line is flushed even
    // without a trailing newline.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '\n';
        if (c == '\r') continue;
        if (c == '\n') {
            endWord();
            // Blank lines are dropped but still counted, so number keeps matching the text's line
            // numbers in error messages.
            if (!words.empty()) lines.push_back({number, std::move(words)});
            words.clear();
            ++number;
        } else if (util::isAsciiSpace(c)) {
            endWord();
        } else {
            word += c;
        }
    }
    return lines;
}

[[noreturn]] void unexpectedEnd() { throw std::runtime_error("efx: unexpected end"); }

class Parser {
public:
    explicit Parser(std::string_view text) : lines_(splitLines(text)) {}

    EfxEffect parse() {
        EfxEffect effect;
        while (pos_ < lines_.size()) {
            const Line& line = lines_[pos_++];
            // At top level, each line must be a single type word that opens an element.
            if (line.words.size() != 1) throw std::runtime_error("efx: expected an element type");
            effect.elements.push_back(element(line.words[0]));
        }
        return effect;
    }

private:
    const Line& next() {
        if (pos_ >= lines_.size()) unexpectedEnd();
        return lines_[pos_++];
    }

    void expect(std::string_view word) {
        const Line& line = next();
        if (!line.is(word)) {
            throw std::runtime_error("efx: expected " + std::string(word) + " at line " +
                                     std::to_string(line.number) + ", got " + line.words[0]);
        }
    }

    EfxElement element(const std::string& type) {
        EfxElement element;
        element.type = type;
        std::vector<EfxLegacyChannel> channels;
        expect("{");
        for (;;) {
            const Line& line = next();
            if (line.is("}")) break;
            // Keywords are lowercased, while the words after them keep their case.
            std::string keyword = asciiLower(line.words[0]);
            // A keyword with arguments on its own line is a plain keyword. A lone keyword followed
            // by a "[" line opens a word list. Any other lone keyword opens a curve block.
            if (line.words.size() >= 2) {
                keywordLine(element, std::move(keyword), line);
            } else if (pos_ < lines_.size() && lines_[pos_].is("[")) {
                ++pos_;
                // A repeated keyword replaces the earlier value.
                element.keywords[keyword] = listBlock();
            } else {
                curveBlock(element, keyword, channels);
            }
        }
        // Legacy channels from every curve block of the element are applied together, after the
        // closing brace.
        applyLegacyChannels(element, channels);
        return element;
    }

    static void keywordLine(EfxElement& element, const std::string& word, const Line& line) {
        // The name value keeps its case and is also stored under keywords below.
        if (word == "name") element.name = line.words[1];
        // Singular flag and spawnflag are stored under the plural keys that computeBits looks up.
        const std::string keyword = word == "flag" ? std::string("flags")
                                    : word == "spawnflag" ? std::string("spawnflags")
                                                          : word;
        if (keyword == "flags" || keyword == "spawnflags") {
            FlagList list = keyword == "flags" ? FlagList::flags : FlagList::spawnflags;
            for (size_t i = 1; i < line.words.size(); ++i) {
                // One unknown flag name rejects the whole effect, so computeBits only meets known
                // names in parsed elements.
                if (!findFlag(list, line.words[i])) {
                    throw std::runtime_error("efx: unknown " + keyword + " name " + line.words[i] +
                                             " (the effect fails to load, 0x486917)");
                }
            }
        }
        element.keywords[keyword] = line.args();
    }

    // Concatenates the words of every line up to "]"; line boundaries are not kept.
    std::vector<std::string> listBlock() {
        std::vector<std::string> words;
        for (;;) {
            const Line& line = next();
            if (line.is("]")) return words;
            words.insert(words.end(), line.words.begin(), line.words.end());
        }
    }

    void curveBlock(EfxElement& element, const std::string& name, std::vector<EfxLegacyChannel>& channels) {
        EfxGraph graph;
        // rgb and rgbrand curves carry three value columns and others carry one. Each row also has
        // a time column before the values.
        graph.columns = name == "rgb" || name == "rgbrand" ? 3 : 1;
        EfxLegacyChannel channel;
        channel.name = name;
        bool legacy = false;
        expect("{");
        for (;;) {
            const Line& line = next();
            if (line.is("}")) break;
            std::string word = asciiLower(line.words[0]);
            std::vector<std::string> args = line.args();
            if (word == "curve") {
                curveRows(graph);
            } else if (word == "scale") {
                // A single scale word applies to both entries, and words after the second are
                // ignored.
                if (!args.empty()) {
                    graph.scale[0] = efxNumber(args[0]);
                    graph.scale[1] = args.size() > 1 ? efxNumber(args[1]) : graph.scale[0];
                }
            } else if (readLegacyLine(channel, word, args)) {
                legacy = true;
            }
        }
        closeRows(graph);
        if (legacy) channels.push_back(channel);
        // A repeated curve name replaces the earlier graph.
        element.graphs[name] = std::move(graph);
    }

    void curveRows(EfxGraph& graph) {
        expect("[");
        for (;;) {
            const Line& line = next();
            if (line.is("]")) return;
            // Rows are padded with zeros or cut to time plus columns: "0.5 1" in an rgb curve
            // gives {0.5, 1, 0, 0}.
            std::vector<float> row(static_cast<size_t>(graph.columns) + 1, 0.0f);
            for (size_t i = 0; i < row.size() && i < line.words.size(); ++i) row[i] = efxNumber(line.words[i]);
            graph.rows.push_back(std::move(row));
        }
    }

    // Curves run from time 0 to 1; the rows added at either end repeat the first row.
    static void closeRows(EfxGraph& graph) {
        if (graph.rows.empty()) return;
        std::vector<float> first = graph.rows.front();
        // Rows spanning 0.2 to 0.8 gain a copy of the first row at time 1 and another at time 0,
        // so both ends take the first row's values.
        if (graph.rows.back()[0] != 1.0f) {
            graph.rows.push_back(first);
            graph.rows.back()[0] = 1.0f;
        }
        if (first[0] != 0.0f) {
            first[0] = 0.0f;
            graph.rows.insert(graph.rows.begin(), std::move(first));
        }
    }

    std::vector<Line> lines_;
    size_t pos_ = 0;
};

uint32_t computeBits(const EfxElement& element, bool spawn) {
    uint32_t bits = 0;
    for (FlagList list : {FlagList::flags, FlagList::spawnflags}) {
        auto it = element.keywords.find(list == FlagList::flags ? "flags" : "spawnflags");
        if (it == element.keywords.end()) continue;
        for (const auto& word : it->second) {
            // The spawn argument picks which mask is ORed in. absoluteVel under spawnflags
            // therefore counts toward flagBits, not spawnFlagBits.
            if (const FlagName* flag = findFlag(list, word)) bits |= spawn ? flag->spawnFlagBits : flag->flagBits;
        }
    }
    return bits;
}

// Index 0 of a row is time, so value column c sits at index c + 1.
float valueAt(const std::vector<float>& row, int column) { return row[static_cast<size_t>(column) + 1]; }

// The column's value at `time` on the segment from row a to row b.
float interpolate(const std::vector<float>& a, const std::vector<float>& b, float time, int column) {
    float t0 = a[0];
    float t1 = b[0];
    // A zero-length segment gives f = 0 and the left row's value.
    float f = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
    float y0 = valueAt(a, column);
    return y0 + (valueAt(b, column) - y0) * f;
}

}  // namespace

float efxNumber(std::string_view word) {
    // from_chars rejects a leading plus, so a single one is stripped, while "+-1" keeps it and
    // fails. Unparsable words read as 0, and text after a valid number is ignored, so "1.5x" gives
    // 1.5.
    if (word.size() > 1 && word[0] == '+' && word[1] != '-') word.remove_prefix(1);
    float value = 0.0f;
    auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return result.ec == std::errc() ? value : 0.0f;
}

EfxEffect parseEfx(std::string_view text) { return Parser(text).parse(); }

std::vector<std::string> EfxElement::list(std::string_view keyword) const {
    // The lookup key is lowercased to match the lowercased keys the parser stores; the list is
    // returned by value.
    auto it = keywords.find(asciiLower(keyword));
    return it == keywords.end() ? std::vector<std::string>{} : it->second;
}

std::vector<float> EfxElement::numbers(std::string_view keyword) const {
    std::vector<float> out;
    for (const auto& word : list(keyword)) out.push_back(efxNumber(word));
    return out;
}

uint32_t EfxElement::flagBits() const {
    // A negative cache value means not yet computed. The bits are stored on the first call and
    // reused afterwards.
    if (flagBitsCache < 0) {
        uint32_t bits = computeBits(*this, false);
        // Three or more min or max numbers turn on useBBox and usePhysics, even without those flag
        // names.
        if (numbers("min").size() >= 3 || numbers("max").size() >= 3) bits |= EfxFlag::useBBox | EfxFlag::usePhysics;
        flagBitsCache = bits;
    }
    return static_cast<uint32_t>(flagBitsCache);
}

uint32_t EfxElement::spawnFlagBits() const {
    if (spawnFlagBitsCache < 0) spawnFlagBitsCache = computeBits(*this, true);
    return static_cast<uint32_t>(spawnFlagBitsCache);
}

float EfxGraph::sample(float time, int column) const {
    if (rows.empty()) return 0.0f;
    // At or before the first row the first value holds, and past the last row the last value
    // holds.
    if (time <= rows.front()[0]) return valueAt(rows.front(), column);
    for (size_t i = 1; i < rows.size(); ++i) {
        // Scans for the first row at or past time and interpolates on the segment ending there:
        // rows (0, 2) and (1, 4) give 3 at time 0.5.
        if (rows[i][0] >= time) return interpolate(rows[i - 1], rows[i], time, column);
    }
    return valueAt(rows.back(), column);
}

float EfxGraph::integral(float time, int column) const {
    // Sums trapezoids under the piecewise-linear curve from the first row's time up to time. Past
    // the last row nothing more is added, unlike sample, which holds the last value.
    if (rows.size() < 2 || time <= rows.front()[0]) return 0.0f;
    float area = 0.0f;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1];
        const auto& b = rows[i];
        if (b[0] <= time) {
            area += (b[0] - a[0]) * (valueAt(a, column) + valueAt(b, column)) / 2.0f;
        } else {
            // The partial last segment: with rows (0, 2) and (1, 4), time 0.5 adds 0.5 * (2 + 3) /
            // 2 = 1.25.
            area += (time - a[0]) * (valueAt(a, column) + interpolate(a, b, time, column)) / 2.0f;
            break;
        }
    }
    return area;
}

}  // namespace tlm::assets
