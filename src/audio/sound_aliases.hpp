#pragma once

// The game's sound alias tables: alias name to the variants that can play for it, built
// per map from the csv tables, falloff curves and volume groups under "soundaliases/".

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::audio {

// One variant of an alias.
struct SoundAlias {
    std::string name;  // lower-case
    std::string file;  // below sound/, as written
    float volMin = 1;
    float volMax = 1;
    float pitchMin = 1;  // playback-rate factors, always above 0
    float pitchMax = 1;
    float distMin = 120;
    float distMax = 0;    // 0: the table gives none
    std::string channel;  // lower-case
    bool looping = false;
    bool master = false;
    float slaveLevel = -1;  // 0..1, -1 when not a slave
    bool noWetLevel = false;
    bool fullDryLevel = false;
    std::vector<std::pair<float, float>> falloffCurve{{0.0f, 1.0f}, {1.0f, 0.0f}};
    bool streamed = false;
    int32_t startDelayMs = 0;
    float lfe = 0;               // 0..1
    std::string secondaryAlias;  // lower-case
    std::string subtitle;
};

class SoundAliases {
public:
    using Table = std::map<std::string, std::vector<SoundAlias>, std::less<>>;

    // Appends the variants whose "loadspec" admits the map. With menuPass only
    // rows with a "loadspec" are taken. Read errors only leave entries out.
    void load(const fs::Vfs& vfs, std::string_view map, bool menuPass, std::string_view allName);
    // The map's aliases, then the menu's that the map did not take.
    void loadLevel(const fs::Vfs& vfs, std::string_view map, std::string_view allName);

    bool exists(std::string_view name) const;
    // A variant chosen uniformly, or null for an unknown name. Valid until the next load.
    const SoundAlias* pick(std::string_view name, std::mt19937& rng) const;

    const Table& table() const { return table_; }

private:
    Table table_;
};

// Whether a row's "loadspec" admits the map, allName standing for every map of its kind.
bool loadspecAllows(std::string_view loadspec, std::string_view map, std::string_view allName);

// The fields of one line of an alias table (quotes as in csv, carriage returns outside
// quotes dropped, nothing trimmed).
std::vector<std::string> splitAliasFields(std::string_view line);

}  // namespace tlm::audio
