/*
 * Turns script calls for fog, reverb, blur, shadow hints and cull distance into checked values.
 * Each call converts and validates its arguments, then either appends a client command to
 * world.outbox.clientCommands or stores state in world.fog or on an entity. Fog calls go through
 * floatArgs, fogArgError and fogText, then queueFog, which queues a "fog" command, keeps its text
 * in world.fog.fogCommand, and sets fogSightLimitSq for AI sight. Both reverb calls share one
 * routine that checks the player, the argument count and the priority before building the command.
 * Every failure throws runtime_error carrying the message the script sees.
 */
#include "game/world/builtins_fog.hpp"

#include "game/world/builtin_errors.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The AI stops seeing at this fraction of the way from the fog's start to its end.
constexpr float kFogSightFraction = 0.828f;

// One accepted setshadowhint word and the bits it stores on the entity.
struct ShadowHint {
    std::string_view word;
    uint32_t bits;
};
constexpr ShadowHint kShadowHints[] = {
    {"normal", 0x0000}, {"never", 0x2000},  {"low_priority", 0x4000},
    {"high_priority", 0x6000}, {"always", 0x8000}, {"receiver", 0xA000},
};

std::string format(const char* pattern, double value) {
    // snprintf cuts any output past 399 characters and still ends the buffer with a terminator, so
    // the returned string is always bounded.
    char buf[400];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// "%g %g %g %g %g %g %.0f" of the fog's distances, density, colour and time.
std::string fogText(float start, float end, float density, float red, float green, float blue, float seconds) {
    std::string text;
    // Each of the six values is followed by a space, so start 0, end 1000, density 1 and colour
    // 0.5 give "0 1000 1 0.5 0.5 0.5 " before the time is appended.
    for (float value : {start, end, density, red, green, blue}) text += format("%g ", value);
    // The client reads the milliseconds into an int: infinity or a huge time gives its end.
    const double ms = std::clamp(static_cast<double>(seconds) * 1000.0,
                                 static_cast<double>(std::numeric_limits<int32_t>::min()),
                                 static_cast<double>(std::numeric_limits<int32_t>::max()));
    // %.0f rounds the clamped milliseconds, so 2.5 seconds becomes "2500".
    return text + format("%.0f", ms);
}

// The room name without double quotes and control bytes, so that it stays one quoted field.
std::string roomName(const std::string& text) {
    std::string room;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Keeps printable ASCII and every byte from 0x80 up, and drops double quotes, control
        // bytes and DEL; the text a"b followed by a newline becomes ab.
        if (c != '"' && byte >= 0x20 && byte != 0x7F) room.push_back(c);
    }
    return room;
}

// Exactly `count` (at most six) number arguments, all converted before any is checked.
std::array<float, 6> floatArgs(const CallContext& c, uint64_t count) {
    // The argument count must match exactly, or kParameterCount is thrown. Slots past count stay
    // zero, so setExpFog's sixth value is always 0.
    if (c.argc != count) throw std::runtime_error(kParameterCount);
    std::array<float, 6> values{};
    for (uint64_t i = 0; i < count; ++i) values[i] = c.arg(i).asFloat();
    return values;
}

void queueFog(World& world, std::string text) {
    // The text is copied into the queued command before it is moved into fogCommand; the opposite
    // order would queue an empty text.
    world.outbox.clientCommands.push_back({"fog", text});
    world.fog.fogCommand = std::move(text);
}

// setreverb and deactivatereverb: one function, told which it is.
Value reverb(World& world, const CallContext& c, const char* name, bool activate) {
    // The player check runs before the count and priority checks, so a non-player self fails
    // first.
    world.requirePlayer(c.self, notAPlayer(name));
    // setreverb takes priority, room and optional dry, wet and fade, so 2 to 5 arguments.
    // deactivatereverb takes priority and an optional fade, so 1 or 2.
    const bool countOk = activate ? (c.argc >= 2 && c.argc <= 5) : (c.argc >= 1 && c.argc <= 2);
    if (!countOk) throw std::runtime_error(kParameterCount);
    const std::string priority = c.arg(0).toString();
    int32_t level = 0;
    // Only these two exact words are accepted, and they map to levels 1 and 2; any other word
    // throws.
    if (priority == "snd_enveffectsprio_level") {
        level = 1;
    } else if (priority == "snd_enveffectsprio_shellshock") {
        level = 2;
    } else {
        throw std::runtime_error("priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n");
    }
    if (!activate) {
        const float fade = c.argc > 1 ? c.arg(1).asFloat() : 0.0f;
        // Priority level 1 with a fade of 2 queues "1 2".
        world.outbox.clientCommands.push_back({"deactivatereverb", std::to_string(level) + format(" %g", fade)});
        return {};
    }
    const std::string room = roomName(c.arg(1).toString());
    const float dry = c.argc > 2 ? c.arg(2).asFloat() : 1.0f;
    const float wet = c.argc > 3 ? c.arg(3).asFloat() : 0.5f;
    const float fade = c.argc > 4 ? c.arg(4).asFloat() : 0.0f;
    // With only priority and room "hall" given, the defaults produce 1 "hall" 1 0.5 0.
    world.outbox.clientCommands.push_back({"reverb", std::to_string(level) + " \"" + room + "\"" + format(" %g", dry) +
                                                  format(" %g", wet) + format(" %g", fade)});
    return {};
}

}  // namespace

Value setExpFog(World& world, CallContext& c) {
    // Only five values are read; the sixth slot is the zero filler from floatArgs.
    const auto [density, red, green, blue, seconds, unused] = floatArgs(c, 5);
    // The density must lie strictly between 0 and 1, and NaN fails this test.
    if (!(density > 0.0f && density < 1.0f))
        throw std::runtime_error("setExpFog: distance must be greater than 0 and less than 1");
    // Start 0 and end 1 always pass the distance checks, so only the colours and the time can fail
    // here.
    const std::string error = fogArgError("setExpFog", 0.0f, 1.0f, red, green, blue, seconds);
    if (!error.empty()) throw std::runtime_error(error);
    queueFog(world, fogText(0.0f, 1.0f, density, red, green, blue, seconds));
    // Exp fog puts no practical limit on AI sight: the largest float is stored as the squared
    // limit.
    world.fog.fogSightLimitSq = std::numeric_limits<float>::max();
    return {};
}

Value setCullFog(World& world, CallContext& c) {
    const auto [start, end, red, green, blue, seconds] = floatArgs(c, 6);
    const std::string error = fogArgError("setCullFog", start, end, red, green, blue, seconds);
    if (!error.empty()) throw std::runtime_error(error);
    queueFog(world, fogText(start, end, 1.0f, red, green, blue, seconds));
    // Start 100 and end 1100 give a limit of 100 + 1000 × 0.828 = 928, stored squared as 861184.
    const float limit = start + (end - start) * kFogSightFraction;
    world.fog.fogSightLimitSq = limit * limit;
    return {};
}

Value setReverb(World& world, CallContext& c) { return reverb(world, c, "setreverb", true); }

Value deactivateReverb(World& world, CallContext& c) { return reverb(world, c, "deactivatereverb", false); }

Value setBlur(World& world, CallContext& c) {
    const float blur = c.arg(0).asFloat();
    const float seconds = c.arg(1).asFloat();
    // The time is checked before the blur, and NaN fails both checks.
    if (!(seconds >= 0.0f)) throw std::runtime_error("Time must be positive");
    if (!(blur >= 0.0f)) throw std::runtime_error("Blur value must be greater than 0");
    world.outbox.clientCommands.push_back(
        {"scr_blur", std::to_string(truncatedMilliseconds(seconds)) + format(" %f", blur) + " 0 1"});
    return {};
}

Value setShadowHint(World& world, CallContext& c) {
    Entity& self = world.requireEntity(c.self, "setshadowhint: not an entity");
    uint32_t bits = 0;
    if (!shadowHintBits(c.arg(0).toString(), bits)) {
        throw std::runtime_error("setshadowhint argument must be \"normal\", \"never\", \"high_priority\", "
                                 "\"low_priority\", \"always\", or \"receiver\".");
    }
    // The hint is stored on the Entity itself, not on its script object.
    self.shadowHint = bits;
    return {};
}

Value setCullDist(World& world, CallContext& c) {
    if (c.argc != 1) throw std::runtime_error(kParameterCount);
    // Exactly one argument is required, but its value is stored without any range check.
    world.fog.cullDistance = c.arg(0).asFloat();
    return {};
}

std::string fogArgError(const std::string& name, float start, float end, float red, float green, float blue,
                        float seconds) {
    // Each test fails for NaN too, so no NaN reaches the fog command.
    if (!(start >= 0.0f)) return name + ": near distance must be >= 0";
    // Equal distances fail as well, because the near distance must be strictly less than the far
    // one.
    if (!(start < end)) return name + ": near distance must be less than far distance";
    for (float component : {red, green, blue}) {
        if (!(component >= 0.0f && component <= 1.0f))
            return name + ": red/green/blue color components must be in the range [0, 1]";
    }
    // A time of zero is accepted.
    if (!(seconds >= 0.0f)) return name + ": transition time must be >= 0 seconds";
    return {};
}

bool shadowHintBits(const std::string& word, uint32_t& bits) {
    for (const ShadowHint& hint : kShadowHints) {
        // The match is exact and case-sensitive, so "Never" is rejected, and bits is only written
        // on a match.
        if (word == hint.word) {
            bits = hint.bits;
            return true;
        }
    }
    return false;
}

}  // namespace tlm::game
