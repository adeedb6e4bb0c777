/*
 * Keeps the fog as a timed blend between two settings and turns the blend into shader constants.
 * command and commandExp take the fog as it stands now as the start, set a new target and choose
 * whether to blend or switch at once. current interpolates start to target by time, and consts
 * derives scale, shift or density and colour from that. runFogCommand parses the command text and
 * picks the linear or exponential form by density.
 */
#include "game/world/fog_state.hpp"

#include "game/world/fog_command.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tlm::game {

namespace {

uint8_t colorByte(float channel) {
    // A channel of 0..1 becomes a rounded byte, clamped: 0.5 gives 127.5, rounded to 128, and 1.2
    // gives 255.
    return uint8_t(std::clamp(std::lround(double(channel) * 255.0), 0L, 255L));
}

std::array<uint8_t, 3> colorBytes(float r, float g, float b) { return {colorByte(r), colorByte(g), colorByte(b)}; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

void FogState::command(float start, float end, float r, float g, float b, int transitionMs, int64_t nowMs) {
    // Starting from the current blend lets a command given mid-transition continue from where the
    // fog is now.
    from = current(nowMs);
    to = {true, false, 0.0f, start, end, colorBytes(r, g, b)};
    startMs = nowMs;
    // The blend runs only from a linear fog that is on; otherwise endMs equals now and the change
    // is immediate.
    endMs = from.on && !from.exponential ? nowMs + transitionMs : nowMs;
}

void FogState::commandExp(float density, float r, float g, float b, int transitionMs, int64_t nowMs) {
    from = current(nowMs);
    to = {true, true, density, 0.0f, 1.0f, colorBytes(r, g, b)};
    startMs = nowMs;
    endMs = from.on && from.exponential ? nowMs + transitionMs : nowMs;
}

FogSetting FogState::current(int64_t nowMs) const {
    if (!to.on)
        return {};
    if (nowMs >= endMs)
        return to;
    const int64_t span = endMs - startMs;
    // Example: startMs 1000, endMs 2000, now 1250 gives t = 0.25; spans under 2 divide by 1.
    const float t = std::clamp(float(nowMs - startMs) / float(span < 2 ? 1 : span), 0.0f, 1.0f);
    FogSetting blended;
    blended.on = true;
    blended.exponential = to.exponential;
    blended.density = lerp(from.density, to.density, t);
    blended.start = lerp(from.start, to.start, t);
    blended.end = lerp(from.end, to.end, t);
    for (std::size_t i = 0; i < 3; ++i)
        blended.color[i] = uint8_t(int(float(from.color[i]) + (float(to.color[i]) - float(from.color[i])) * t));
    return blended;
}

FogConsts FogState::consts(int64_t nowMs) const {
    FogConsts out;
    const FogSetting c = current(nowMs);
    if (!c.on)
        return out;
    if (c.exponential) {
        out.exponential = 1;
        out.on = true;
        out.density = -c.density;
    } else if (c.start < c.end) {
        const float k = 1.0f / (c.end - c.start);
        out.on = true;
        out.scale = -k;
        out.shift = c.end * k;
    } else {
        // A linear fog whose start is not below its end yields constants that are off.
        return out;
    }
    for (std::size_t i = 0; i < 3; ++i)
        out.color[i] = float(c.color[i]) / 255.0f;
    return out;
}

namespace {

// Milliseconds read as a number, truncated and held to the int range (NaN gives 0).
int transitionMs(double ms) {
    // NaN is the only value not equal to itself.
    if (!(ms == ms))
        return 0;
    return int(std::clamp(ms, -2147483648.0, 2147483647.0));
}

}  // namespace

void runFogCommand(FogState& fog, std::string_view args, int64_t nowMs) {
    // Density defaults to 1 and every other value to 0.
    std::array<double, 7> values{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    const std::string text(args);
    const char* at = text.c_str();
    for (double& value : values) {
        char* end = nullptr;
        const double read = std::strtod(at, &end);
        // Parsing stops at the first text that is not a number, and the remaining values keep
        // their defaults: "0 1000" gives an immediate black linear fog.
        if (end == at)
            break;
        value = read;
        at = end;
    }
    const auto [start, end, density, r, g, b, ms] = values;
    if (density >= 1.0)
        fog.command(float(start), float(end), float(r), float(g), float(b), transitionMs(ms), nowMs);
    else
        fog.commandExp(float(density), float(r), float(g), float(b), transitionMs(ms), nowMs);
}

}  // namespace tlm::game
