/*
 * Registers the script machine's built-ins that need no game world: trigonometry in degrees,
 * vector math, angle conversions, random numbers and text helpers. Each built-in is a lambda that
 * reads its arguments from the CallContext, converts them with asFloat, asInt, asVector or
 * toString, and returns a Value. The anonymous-namespace helpers do the math. All the random
 * built-ins draw from one MersenneTwister, which is also handed back to the caller.
 */
#include "script/builtins_core.hpp"

#include "script/vm.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace tlm::script {

namespace {

// Degrees-to-radians factor, pi / 180; dividing by it converts radians back to degrees.
constexpr float kDegree = 0.017453292f;

float square(float x) { return x * x; }

float lengthSquared(const Vec3& v) { return square(v[0]) + square(v[1]) + square(v[2]); }

Vec3 difference(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Trig {
    float sp, cp, sy, cy, sr, cr;
};

// Computes the six sines and cosines once, so each angle-to-vector function makes one pass.
Trig trigOf(const Vec3& angles) {
    float p = angles[0] * kDegree, y = angles[1] * kDegree, r = angles[2] * kDegree;
    return {std::sin(p), std::cos(p), std::sin(y), std::cos(y), std::sin(r), std::cos(r)};
}

Value floatOfFloat(const CallContext& c, float (*f)(float)) { return f(c.arg(0).asFloat()); }

float sinDeg(float a) { return std::sin(a * kDegree); }
float cosDeg(float a) { return std::cos(a * kDegree); }
float tanDeg(float a) { return std::tan(a * kDegree); }
float asinDeg(float x) { return std::asin(x) / kDegree; }
float acosDeg(float x) { return std::acos(x) / kDegree; }
float atanDeg(float x) { return std::atan(x) / kDegree; }

Value absOf(const Value& v) {
    if (const int32_t* i = v.getIf<int32_t>()) {
        // The lowest integer has no positive counterpart and stays as it is.
        uint32_t u = static_cast<uint32_t>(*i);
        // Negation is done in unsigned arithmetic so it wraps instead of overflowing, e.g. -5
        // becomes 4294967291 and 0 minus that is 5.
        return static_cast<int32_t>(*i < 0 ? 0u - u : u);
    }
    return std::fabs(v.asFloat());
}

Value normalize(const Vec3& v) {
    float sum = lengthSquared(v);
    // The negated test also catches NaN, so a zero or NaN vector comes back unchanged.
    if (!(sum > 0.0f)) return v;
    float len = std::sqrt(sum);
    return Vec3{v[0] / len, v[1] / len, v[2] / len};
}

// Start is clamped at 0 and end defaults to, and is capped by, the length: ("hello", 1, 3) gives
// "el". A start at or past end gives "".
Value subString(const CallContext& c) {
    std::string text = c.arg(0).toString();
    int32_t start = std::max(c.arg(1).asInt(), 0);
    int64_t end = static_cast<int64_t>(text.size());
    if (!c.arg(2).isUndefined()) end = std::min<int64_t>(c.arg(2).asInt(), end);
    if (start >= end) return std::string();
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

Value tokens(const CallContext& c) {
    std::string text = c.arg(0).toString();
    std::string delimiters = c.arg(1).toString();
    auto result = c.vm.newArray();
    int32_t next = 0;
    std::string token;
    // Only non-empty tokens are stored, so runs of delimiters add no entries: "a,,b" with ","
    // gives keys 0 and 1 holding "a" and "b".
    auto flush = [&] {
        if (!token.empty()) result->set(ArrayKey::ofInt(next++), Value(std::move(token)));
        token.clear();
    };
    for (char ch : text) {
        if (delimiters.find(ch) != std::string::npos) flush();
        else token += ch;
    }
    flush();
    return result;
}

}  // namespace

Vec3 vectorToAngles(const Vec3& v) {
    float x = v[0], y = v[1], z = v[2];
    // A vertical vector has no yaw; straight up gives pitch 270 and straight down gives 90.
    if (x == 0.0f && y == 0.0f) return {z > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    float yaw;
    if (x == 0.0f) yaw = y > 0.0f ? 90.0f : 270.0f;
    else yaw = std::atan2(y, x) / kDegree;
    if (yaw < 0.0f) yaw += 360.0f;
    // Pitch grows downward: for (1, 0, -1) p is -45, wraps to 315, and the pitch becomes 45. For
    // (1, 0, 1) the pitch is 315.
    float p = std::atan2(z, std::sqrt(square(x) + square(y))) / kDegree;
    if (p < 0.0f) p += 360.0f;
    float pitch = p > 0.0f ? 360.0f - p : -p;
    return {pitch, yaw, 0.0f};
}

Vec3 anglesToForward(const Vec3& angles) {
    Trig t = trigOf(angles);
    // A positive pitch points down because z is -sin(pitch); angles (0, 90, 0) give about (0, 1,
    // 0).
    return {t.cp * t.cy, t.cp * t.sy, -t.sp};
}

Vec3 anglesToRight(const Vec3& angles) {
    Trig t = trigOf(angles);
    // With zero angles this is (0, -1, 0), so right is the negative y axis when forward is +x.
    return {-t.sr * t.sp * t.cy + t.cr * t.sy, -t.sr * t.sp * t.sy - t.cr * t.cy, -t.sr * t.cp};
}

Vec3 anglesToUp(const Vec3& angles) {
    Trig t = trigOf(angles);
    // With zero angles this is (0, 0, 1).
    return {t.cr * t.sp * t.cy + t.sr * t.sy, t.cr * t.sp * t.sy - t.sr * t.cy, t.cr * t.cp};
}

// Each random lambda captures the shared_ptr by value, so the generator lives as long as any of
// them or the returned pointer.
std::shared_ptr<MersenneTwister> registerCoreBuiltins(VM& vm, uint32_t seed) {
    auto mt = std::make_shared<MersenneTwister>(seed);
    vm.registerBuiltin("sin", [](CallContext& c) { return floatOfFloat(c, sinDeg); });
    vm.registerBuiltin("cos", [](CallContext& c) { return floatOfFloat(c, cosDeg); });
    vm.registerBuiltin("tan", [](CallContext& c) { return floatOfFloat(c, tanDeg); });
    vm.registerBuiltin("asin", [](CallContext& c) { return floatOfFloat(c, asinDeg); });
    vm.registerBuiltin("acos", [](CallContext& c) { return floatOfFloat(c, acosDeg); });
    vm.registerBuiltin("atan", [](CallContext& c) { return floatOfFloat(c, atanDeg); });
    vm.registerBuiltin("abs", [](CallContext& c) { return absOf(c.arg(0)); });
    vm.registerBuiltin("distance", [](CallContext& c) -> Value {
        return std::sqrt(lengthSquared(difference(c.arg(0).asVector(), c.arg(1).asVector())));
    });
    vm.registerBuiltin("distancesquared", [](CallContext& c) -> Value {
        return lengthSquared(difference(c.arg(0).asVector(), c.arg(1).asVector()));
    });
    vm.registerBuiltin("length", [](CallContext& c) -> Value { return std::sqrt(lengthSquared(c.arg(0).asVector())); });
    vm.registerBuiltin("lengthsquared", [](CallContext& c) -> Value { return lengthSquared(c.arg(0).asVector()); });
    vm.registerBuiltin("vectordot", [](CallContext& c) -> Value { return dot(c.arg(0).asVector(), c.arg(1).asVector()); });
    vm.registerBuiltin("vectornormalize", [](CallContext& c) { return normalize(c.arg(0).asVector()); });
    vm.registerBuiltin("vectortoangles", [](CallContext& c) -> Value { return vectorToAngles(c.arg(0).asVector()); });
    vm.registerBuiltin("anglestoforward", [](CallContext& c) -> Value { return anglesToForward(c.arg(0).asVector()); });
    vm.registerBuiltin("anglestoright", [](CallContext& c) -> Value { return anglesToRight(c.arg(0).asVector()); });
    vm.registerBuiltin("anglestoup", [](CallContext& c) -> Value { return anglesToUp(c.arg(0).asVector()); });
    vm.registerBuiltin("randomint", [mt](CallContext& c) -> Value {
        int32_t n = c.arg(0).asInt();
        // Draws from 0 to n - 1, e.g. 0, 1 or 2 for n = 3. When n is below 1 it returns 0 without
        // drawing.
        return n >= 1 ? randomInclusive(*mt, 0, n - 1) : 0;
    });
    vm.registerBuiltin("randomintrange", [mt](CallContext& c) -> Value {
        int32_t lo = c.arg(0).asInt(), hi = c.arg(1).asInt();
        // The upper bound is exclusive. An empty or reversed range returns lo and draws nothing.
        return lo < hi ? randomInclusive(*mt, lo, hi - 1) : lo;
    });
    vm.registerBuiltin("randomfloat", [mt](CallContext& c) -> Value {
        float max = c.arg(0).asFloat();
        return max * randomUnit(*mt);
    });
    vm.registerBuiltin("randomfloatrange", [mt](CallContext& c) -> Value {
        float lo = c.arg(0).asFloat(), hi = c.arg(1).asFloat();
        if (lo >= hi) return lo;
        // Computes lo + (hi - lo) * u with a single rounding.
        return std::fma(hi - lo, randomUnit(*mt), lo);
    });
    vm.registerBuiltin("tolower", [](CallContext& c) -> Value { return lower(c.arg(0).toString()); });
    vm.registerBuiltin("getsubstr", [](CallContext& c) { return subString(c); });
    vm.registerBuiltin("issubstr", [](CallContext& c) -> Value {
        // Returns an integer 1 or 0. An empty search text is always found.
        return c.arg(0).toString().find(c.arg(1).toString()) != std::string::npos ? 1 : 0;
    });
    vm.registerBuiltin("strtok", [](CallContext& c) { return tokens(c); });
    return mt;
}

}  // namespace tlm::script
