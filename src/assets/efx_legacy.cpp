/*
 * Converts the older curve form (start and end ranges, two parameters and shape words) into
 * ordinary `EfxGraph` curves, and holds the one pseudo-random generator used by random shapes.
 * `readLegacyLine` fills a channel line by line. Once the element is complete,
 * `applyLegacyChannels` reads its "life" and passes each channel to `convert`, which normalizes
 * the values and builds a two-row, three-row or sixteen-row curve. Random shapes draw from the
 * shared state while converting, so their rows depend on every draw made before.
 */
#include "assets/efx_legacy.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::assets {

namespace {

uint32_t gGeneratorState = 0x89ABCDEF;

std::vector<float> toNumbers(const std::vector<std::string>& words) {
    std::vector<float> out;
    for (const auto& word : words) out.push_back(efxNumber(word));
    return out;
}

// "start" or "end": three colour components for "rgb" and "rgbrand", else a range of one.
bool readRange(std::array<std::pair<float, float>, 3>& range, bool colour, const std::vector<float>& v) {
    if (colour) {
        if (v.size() == 3) {
            for (size_t i = 0; i < 3; ++i) range[i] = {v[i], v[i]};
        } else if (v.size() >= 6) {
            for (size_t i = 0; i < 3; ++i) range[i] = {v[i], v[i + 3]};
        } else {
            return false;
        }
        return true;
    }
    if (v.empty()) return false;
    range[0] = v.size() == 1 ? std::pair{v[0], v[0]} : std::pair{std::min(v[0], v[1]), std::max(v[0], v[1])};
    return true;
}

uint32_t shapeFlags(const std::vector<std::string>& words) {
    uint32_t flags = 0;
    // Case does not matter, and only the first four words count; unknown words add nothing. Bits
    // are ORed, so "wave" together with "nonlinear" sets both shape bits and reads as clamp.
    for (size_t i = 0; i < words.size() && i < 4; ++i) {
        std::string word = util::asciiLower(words[i]);
        if (word == "linear") flags |= EfxLegacyChannel::kLinear;
        else if (word == "random") flags |= EfxLegacyChannel::kRandom;
        else if (word == "nonlinear") flags |= EfxLegacyChannel::kNonlinear;
        else if (word == "wave") flags |= EfxLegacyChannel::kWave;
        else if (word == "clamp") flags |= EfxLegacyChannel::kClamp;
    }
    return flags;
}

float mid(const std::pair<float, float>& range) { return range.first + (range.second - range.first) * 0.5f; }

std::vector<float> row(float time, const std::vector<float>& values) {
    std::vector<float> out{time};
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// The sixteen rows of a shaped channel from the normalized start and end values.
std::vector<std::vector<float>> shapedRows(uint32_t flags, const std::vector<float>& start,
                                           const std::vector<float>& end, float midLife, float p, float knee) {
    bool linear = (flags & EfxLegacyChannel::kLinear) != 0;
    std::vector<std::vector<float>> rows;
    float t = 0.0f;
    // Steps of about 1/15 give sixteen rows from 0 to 1, and the min stops rounding from carrying
    // the last row past 1.
    for (int n = 0; n < 16; ++n, t += 0.06666667f) {
        float time = std::min(t, 1.0f);
        float w = linear ? 1.0f - time : 1.0f;
        // Bits 2-3 choose the shape. With none set, w stays 1, or follows the linear fade, so a
        // channel with no words repeats its start values.
        switch ((flags / 4) & 3) {
        case 2:  // wave
            w = w * std::cos(midLife * p * 0.003141593f * time);
            break;
        case 3: {  // clamp
            float u = time < knee ? (knee - time) / knee : 0.0f;
            w = linear ? (w + u) * 0.5f : u;
            break;
        }
        case 1: {  // nonlinear
            float u = time > knee ? 1.0f - (time - knee) / (1.0f - knee) : 1.0f;
            w = linear ? (w + u) * 0.5f : u;
            break;
        }
        default:
            break;
        }
        std::vector<float> values;
        for (size_t i = 0; i < start.size(); ++i) {
            values.push_back(std::max((1.0f - w) * end[i] + w * start[i], 0.0f));
        }
        if (flags & EfxLegacyChannel::kRandom) {
            // Each value is scaled by its own draw, a factor from 0 to 32767/32768, and each draw
            // advances the shared state.
            for (float& v : values) v *= static_cast<float>(fxGeneratorDraw()) / 32768.0f;
        }
        rows.push_back(row(time, values));
    }
    return rows;
}

EfxGraph convert(const EfxLegacyChannel& channel, float midLife) {
    EfxGraph graph;
    graph.columns = channel.name == "rgb" ? 3 : 1;
    std::vector<float> s;
    std::vector<float> e;
    for (int i = 0; i < graph.columns; ++i) {
        s.push_back(mid(channel.start[i]));
        e.push_back(mid(channel.end[i]));
    }
    // The scale range is centred on base and is as wide as the first start component's range.
    // Alpha keeps base 1; other channels use 4/3 of the larger midpoint, with a floor of 1. Start
    // (2, 4) and end 6 give base 8, spread 2, scale (7, 9), and values normalized to 0.375 and
    // 0.75.
    float spread = channel.start[0].second - channel.start[0].first;
    float base = channel.name == "alpha" ? 1.0f : std::max(std::max(s[0], e[0]) * 1.3333334f, 1.0f);
    graph.scale = {base - spread * 0.5f, base + spread * 0.5f};
    float inverse = 1.0f / base;
    for (float& v : s) v = inverse * v;
    for (float& v : e) v = inverse * v;

    // Masking with 0xD drops the random bit. Linear alone then gives a straight two-row line even
    // with "random", and nonlinear alone holds the start value until the knee. Any other mix,
    // including no words, goes to shapedRows.
    uint32_t shape = channel.shapeFlags & 0xD;
    if (shape == EfxLegacyChannel::kLinear) {
        graph.rows = {row(0.0f, s), row(1.0f, e)};
        return graph;
    }
    const auto& p = channel.parameters;
    // The parameter midpoint is normalized like the values, and the knee is a hundredth of it:
    // parameters 50 with base 8 give 6.25 and a knee of 0.0625.
    float parameter = inverse * (p[0] + (p[1] - p[0]) * 0.5f);
    float knee = parameter * 0.01f;
    if (shape == EfxLegacyChannel::kNonlinear) {
        graph.rows = {row(0.0f, s), row(knee, s), row(1.0f, e)};
    } else {
        graph.rows = shapedRows(channel.shapeFlags, s, e, midLife, parameter, knee);
    }
    return graph;
}

}  // namespace

bool readLegacyLine(EfxLegacyChannel& channel, std::string_view keyword, const std::vector<std::string>& words) {
    bool colour = channel.name == "rgb" || channel.name == "rgbrand";
    if (keyword == "start") return readRange(channel.start, colour, toNumbers(words));
    if (keyword == "end") return readRange(channel.end, colour, toNumbers(words));
    if (keyword == "parms" || keyword == "parm") {
        if (words.empty()) return false;
        std::vector<float> v = toNumbers(words);
        channel.parameters = {v[0], v.size() > 1 ? v[1] : v[0]};
        return true;
    }
    if (keyword == "flags" || keyword == "flag") {
        channel.shapeFlags = shapeFlags(words);
        return true;
    }
    return false;
}

void applyLegacyChannels(EfxElement& element, const std::vector<EfxLegacyChannel>& channels) {
    if (channels.empty()) return;
    std::vector<float> life = element.numbers("life");
    float lifeMin = life.empty() ? 0.0f : life[0];
    float lifeMax = life.size() > 1 ? life[1] : lifeMin;
    float midLife = lifeMin + (lifeMax - lifeMin) * 0.5f;
    for (const auto& channel : channels) {
        // "rgbrand" never becomes a curve. A later channel replaces the curve of an earlier
        // channel with the same name, and it also replaces any curve the element already had under
        // that name.
        if (channel.name == "rgbrand") continue;
        element.graphs[channel.name] = convert(channel, midLife);
    }
}

uint32_t* fxGeneratorSeed() { return &gGeneratorState; }

uint32_t fxGeneratorDraw() {
    gGeneratorState = gGeneratorState * 214013u + 2531011u;
    return gGeneratorState >> 17;
}

}  // namespace tlm::assets
