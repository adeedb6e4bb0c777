/*
 * Builds the sound alias table from the CSV files in the soundaliases/ folder of the file system.
 * load first reads the volume-mod group factors and the .vfcurve falloff curves. It then feeds
 * each CSV through a TableReader, which maps the header's column names to positions and turns each
 * later row that loadspecAllows lets through into a SoundAlias, with the group factor and curve
 * applied. Rows with the same lowercase name collect as variants, and pick chooses among them at
 * random; loadLevel runs a map pass and then a menu pass into the same table.
 */
#include "audio/sound_aliases.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>

#include "fs/vfs.hpp"
#include "util/ascii.hpp"

namespace tlm::audio {
namespace {

using Curve = std::vector<std::pair<float, float>>;
using Groups = std::map<std::string, float, std::less<>>;
using Curves = std::map<std::string, Curve, std::less<>>;

const char* const kFolder = "soundaliases/";

enum Column {
    kFile,
    kVolMin,
    kVolMax,
    kPitchMin,
    kPitchMax,
    kDistMin,
    kDistMax,
    kChannel,
    kLoop,
    kMasterSlave,
    kReverb,
    kFalloffCurve,
    kType,
    kStartDelay,
    kLfe,
    kSecondary,
    kSubtitle,
    kVolMod,
    kLoadSpec,
    kColumnCount
};

// The header names of the columns, in the order of Column.
const std::array<const char*, kColumnCount> kColumnNames = {
    "file",     "vol_min",    "vol_max",        "pitch_min",          "pitch_max", "dist_min",
    "dist_max", "channel",    "loop",           "masterslave",        "reverb",    "volumefalloffcurve",
    "type",     "startdelay", "lfe percentage", "secondaryaliasname", "subtitle",  "vol_mod",
    "loadspec"};

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           util::equalsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// A missing file and a read that throws both give none, so every caller simply skips that file.
std::optional<std::string> readText(const fs::Vfs& vfs, std::string_view name) {
    try {
        auto bytes = vfs.read(name);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The C library's float conversion; nothing converted, or not a number, gives none.
std::optional<float> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || std::isnan(value)) return std::nullopt;
    return value;
}

template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        fn(text.substr(start, nl - start));
        start = nl + 1;
    }
}

Groups readGroups(const fs::Vfs& vfs) {
    Groups groups;
    const auto text = readText(vfs, std::string(kFolder) + "volumemodgroups.def");
    if (!text) return groups;
    forEachLine(*text, [&](std::string_view line) {
        std::istringstream in{std::string(line)};
        std::string word;
        float factor = 0;
        // Lines without a number after the first word, and lines whose first word starts with //,
        // are skipped. A later line for the same lowercase group replaces an earlier one; "Ambient
        // 0.5" stores ambient as 0.5.
        if (!(in >> word >> factor) || word.rfind("//", 0) == 0) return;
        groups[util::asciiLower(word)] = factor;
    });
    return groups;
}

std::optional<Curve> parseCurve(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    int count = 0;
    // The text must be SNDCURVE, then a count of 2 to 8, then that many x y pairs with x in 0..1.
    // Too few pairs reject the curve, and any text after the last pair is ignored.
    if (!(in >> word) || word != "SNDCURVE" || !(in >> count) || count < 2 || count > 8) return std::nullopt;
    Curve points;
    float x = 0, y = 0;
    while (static_cast<int>(points.size()) < count && in >> x >> y) {
        if (x < 0 || x > 1) return std::nullopt;
        points.emplace_back(x, y);
    }
    if (static_cast<int>(points.size()) != count) return std::nullopt;
    // The ends are forced to (0, 1) and (1, 0) whatever the file gave; the order of the points
    // between them is not checked.
    points.front() = {0.0f, 1.0f};
    points.back() = {1.0f, 0.0f};
    return points;
}

Curves readCurves(const fs::Vfs& vfs, const std::vector<std::string>& files) {
    constexpr std::string_view kSuffix = ".vfcurve";
    Curves curves;
    for (const auto& file : files) {
        if (!endsWithIgnoreCase(file, kSuffix)) continue;
        const auto text = readText(vfs, file);
        if (!text) continue;
        auto curve = parseCurve(*text);
        if (!curve) continue;
        std::string_view base(file);
        // With no slash, rfind gives npos and npos + 1 wraps to 0, so nothing is cut. For example,
        // soundaliases/Car.vfcurve is stored as car, and a later file with the same base replaces
        // it.
        base.remove_prefix(base.rfind('/') + 1);
        base.remove_suffix(std::min(base.size(), kSuffix.size()));
        curves[util::asciiLower(base)] = std::move(*curve);
    }
    return curves;
}

// Splits into fields, reusing the strings of the vector.
void splitInto(std::string_view line, std::vector<std::string>& fields, size_t& count) {
    // The vector never shrinks, so entries from count on still hold an earlier line's text. A
    // quote starts quoted text anywhere in a field; inside it a doubled quote gives one quote and
    // commas are kept. Example: a,"b,""c""",d gives a | b,"c" | d.
    count = 1;
    if (fields.empty()) fields.emplace_back();
    fields[0].clear();
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields[count - 1] += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields[count - 1] += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            if (fields.size() == count) fields.emplace_back();
            fields[count++].clear();
        } else if (c == '"') {
            quoted = true;
        } else if (c != '\r') {
            fields[count - 1] += c;
        }
    }
}

struct Context {
    const Groups& groups;
    const Curves& curves;
    const std::string& map;
    bool menuPass;
    std::string_view allName;
};

class TableReader {
public:
    TableReader(const Context& context, SoundAliases::Table& table) : context_(context), table_(table) {}

    void read(std::string_view text) {
        forEachLine(text, [&](std::string_view line) { row(line); });
    }

private:
    const std::string& value(Column column) const {
        const int at = columns_[column];
        // A column missing from the header (-1), or one past this row's field count, reads as
        // empty, so it falls back to its default.
        return at >= 0 && static_cast<size_t>(at) < count_ ? fields_[at] : empty_;
    }

    std::string lowerValue(Column column) const { return util::asciiLower(value(column)); }

    float numberOr(Column column, float fallback) const { return number(value(column)).value_or(fallback); }

    void row(std::string_view line) {
        splitInto(line, fields_, count_);
        // Blank lines and lines whose first field starts with # are skipped even before the
        // header.
        if (fields_[0].empty() || fields_[0][0] == '#') return;
        // Each file's first kept line is its header. Scanning the fields from last to first lets
        // the leftmost of two equal names win, because it is assigned last.
        if (!haveHeader_) {
            haveHeader_ = true;
            columns_.fill(-1);
            for (size_t i = count_; i-- > 0;) {
                const std::string name = util::asciiLower(fields_[i]);
                for (int c = 0; c < kColumnCount; ++c) {
                    if (name == kColumnNames[c]) columns_[c] = static_cast<int>(i);
                }
            }
            return;
        }
        const std::string& loadspec = value(kLoadSpec);
        // loadLevel runs this menu pass after the map pass, which already took the rows without a
        // loadspec, so skipping them here keeps them from being added twice.
        if (context_.menuPass && loadspec.empty()) return;
        if (!loadspecAllows(loadspec, context_.map, context_.allName)) return;
        if (value(kFile).empty()) return;
        SoundAlias alias = build();
        // Nothing clears the table, so a second load adds its rows to the variants already stored.
        auto it = table_.find(alias.name);
        if (it == table_.end()) it = table_.emplace(alias.name, std::vector<SoundAlias>{}).first;
        it->second.push_back(std::move(alias));
    }

    SoundAlias build() const {
        SoundAlias a;
        // The name is always the first field, whatever the header calls that column.
        a.name = util::asciiLower(fields_[0]);
        a.file = value(kFile);
        a.volMin = numberOr(kVolMin, 1);
        // A missing or unreadable maximum takes the minimum just read. For example, vol_min 0.7
        // with an empty vol_max gives a fixed 0.7.
        a.volMax = numberOr(kVolMax, a.volMin);
        a.pitchMin = numberOr(kPitchMin, 1);
        a.pitchMax = numberOr(kPitchMax, a.pitchMin);
        // A rate not above 0 would make the mixer divide by zero or read before the sample.
        if (!(a.pitchMin > 0)) a.pitchMin = 1;
        if (!(a.pitchMax > 0)) a.pitchMax = 1;
        a.distMin = numberOr(kDistMin, 120);
        a.distMax = numberOr(kDistMax, 0);
        a.channel = lowerValue(kChannel);
        a.looping = lowerValue(kLoop) == "looping";

        const std::string masterSlave = lowerValue(kMasterSlave);
        if (masterSlave == "master") {
            a.master = true;
        } else if (auto level = number(masterSlave); level && *level >= 0 && *level <= 1) {
            a.slaveLevel = *level;
        }
        const std::string reverb = lowerValue(kReverb);
        a.fullDryLevel = reverb.find("fulldrylevel") != std::string::npos;
        a.noWetLevel = reverb.find("nowetlevel") != std::string::npos;

        const std::string curveName = lowerValue(kFalloffCurve);
        if (!curveName.empty()) {
            if (auto it = context_.curves.find(curveName); it != context_.curves.end()) a.falloffCurve = it->second;
        }
        a.streamed = lowerValue(kType) == "streamed";
        // The value is truncated and clamped to the int32 range before the cast, because
        // converting an out-of-range float to int is undefined. For example, 1500.7 gives 1500 and
        // 1e12 gives 2147483647.
        const double delay = std::trunc(numberOr(kStartDelay, 0));
        a.startDelayMs = static_cast<int32_t>(std::clamp(delay, -2147483648.0, 2147483647.0));
        a.lfe = std::clamp(numberOr(kLfe, 0), 0.0f, 1.0f);
        a.secondaryAlias = lowerValue(kSecondary);
        a.subtitle = value(kSubtitle);

        const std::string group = lowerValue(kVolMod);
        if (!group.empty()) {
            const auto it = context_.groups.find(group);
            // An unknown group gives factor 0, which silences the alias. A factor of exactly 1
            // leaves the volumes unclamped; a volume of 0.8 becomes 0.4 with factor 0.5 and 1 with
            // factor 2.
            const float factor = it == context_.groups.end() ? 0.0f : it->second;
            if (factor != 1.0f) {
                a.volMin = std::clamp(a.volMin * factor, 0.0f, 1.0f);
                a.volMax = std::clamp(a.volMax * factor, 0.0f, 1.0f);
            }
        }
        return a;
    }

    const Context& context_;
    SoundAliases::Table& table_;
    std::vector<std::string> fields_;
    size_t count_ = 0;
    bool haveHeader_ = false;
    std::array<int, kColumnCount> columns_{};
    const std::string empty_;
};

bool holdsWord(std::string_view s, std::string_view word) {
    if (word.empty()) return false;
    // Only a whole-word hit counts. Before it must come the start or a byte below 0x22 (a control
    // character, space or !), and after it the end or a byte below 0x21. So "!mp_a mp_b" holds
    // mp_a, but "mp_ab" does not.
    for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
        const size_t end = at + word.size();
        const bool before = at == 0 || static_cast<unsigned char>(s[at - 1]) < 0x22;
        const bool after = end == s.size() || static_cast<unsigned char>(s[end]) < 0x21;
        if (before && after) return true;
    }
    return false;
}

}  // namespace

bool loadspecAllows(std::string_view loadspec, std::string_view mapName, std::string_view allName) {
    if (loadspec.empty()) return true;
    const std::string s = util::asciiLower(loadspec);
    const std::string map = util::asciiLower(mapName);
    // A leading ! inverts the result except on the menu map. "mp_a mp_b" loads on mp_a but not on
    // mp_c, and "!mp_a" does the reverse. A loadspec equal to allName loads on every map except
    // menu.
    const bool base = s[0] != '!' || map == "menu";
    if (holdsWord(s, map)) return base;
    if (map == "menu") return !base;
    return s == allName ? base : !base;
}

std::vector<std::string> splitAliasFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t count = 0;
    splitInto(line, fields, count);
    // An empty line still gives one empty field.
    fields.resize(count);
    return fields;
}

void SoundAliases::load(const fs::Vfs& vfs, std::string_view mapName, bool menuPass, std::string_view allName) {
    // Groups and curves are read once, before any table, so every CSV can refer to them. Each CSV
    // gets a fresh reader and so needs its own header line.
    const Groups groups = readGroups(vfs);
    const std::vector<std::string> files = vfs.list(kFolder);
    const Curves curves = readCurves(vfs, files);
    const std::string map = util::asciiLower(mapName);
    const Context context{groups, curves, map, menuPass, allName};
    for (const auto& file : files) {
        if (!endsWithIgnoreCase(file, ".csv")) continue;
        if (const auto text = readText(vfs, file)) TableReader(context, table_).read(*text);
    }
}

void SoundAliases::loadLevel(const fs::Vfs& vfs, std::string_view map, std::string_view allName) {
    load(vfs, map, false, allName);
    load(vfs, "menu", true, allName);
}

bool SoundAliases::exists(std::string_view name) const {
    const auto it = table_.find(util::asciiLower(name));
    return it != table_.end() && !it->second.empty();
}

const SoundAlias* SoundAliases::pick(std::string_view name, std::mt19937& rng) const {
    const auto it = table_.find(util::asciiLower(name));
    if (it == table_.end() || it->second.empty()) return nullptr;
    // Each variant has the same chance. The pointer points into the table's vector, so a later
    // load that appends to this name can invalidate it.
    std::uniform_int_distribution<size_t> draw(0, it->second.size() - 1);
    return &it->second[draw(rng)];
}

}  // namespace tlm::audio
