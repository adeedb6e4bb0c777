// The water simulation against numpy: the transform against numpy's inverse FFT, the heights
// against a float32 recomputation of the spectrum, phases and 2D transform.

#include "game/fx/watersim.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace watersim_test {

using tlm::game::WaterParams;
using tlm::game::WaterSim;
using Complex = std::complex<float>;

// Reads the values file line by line. An fft line must match n times numpy's ifft within relative
// error 1e-5. A heights line rebuilds the spectrum in float32 from a seeded linear congruential
// draw starting at state 1, requires the simulator's omega to equal it exactly, then turns phases
// into sine-table steps wrapped into 0..1023 and compares magnitudes of the 2D transform within
// 1e-4. All failures go to stderr with exit 1; otherwise it prints checked.
constexpr const char* kNumpyScript = R"(
import sys
import numpy as np
f32 = np.float32

def spectrum(n, px, py, amp, ws, wx, wy, g):
    state = 1
    def draw():
        nonlocal state
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        return f32((state >> 16) & 0x7FFF) * f32(1.0 / 32768.0)
    qx = f32(6.2831855) / (f32(px) * f32(n))
    qy = f32(6.2831855) / (f32(py) * f32(n))
    speed2 = f32(ws) * f32(ws)
    largest = speed2 * (speed2 / f32(g))
    amps = np.zeros(n * n, np.complex128)
    omega = np.zeros(n * n, np.float32)
    h = n // 2
    i = 0
    for row in range(-h, h):
        for col in range(-h, h):
            while True:
                x = f32(2) * draw() - f32(1)
                y = f32(2) * draw() - f32(1)
                r2 = x * x + y * y
                if not (r2 > 1 or r2 == 0):
                    break
            kx = f32(row) * qx
            ky = f32(col) * qy
            d = kx * f32(wx) + ky * f32(wy)
            if d > 0:
                k2 = kx * kx + ky * ky
                e = np.exp(f32(-1) / (largest * k2))
                gg = np.sqrt(f32(-2) * np.log(r2) / r2)
                a = f32(amp) * np.sqrt(f32(0.5) * f32(amp) * e * (d * d) / (k2 * k2 * k2))
                amps[i] = complex(x * gg * a, y * gg * a)
                omega[i] = np.sqrt(np.sqrt(k2) * f32(g))
            i += 1
    return amps, omega

def heights(n, amps, omega, t):
    sine = np.sin(np.arange(1024, dtype=np.float32) * f32(0.0061359233)).astype(np.float32)
    waves = np.zeros(n * n, np.complex128)
    for i in range(n * n):
        if omega[i] != 0:
            v = f32(t) * omega[i] * f32(162.97466) + f32(9.313226e-10)
            b = int(np.rint(v)) % 1024
            waves[i] = complex(sine[(b + 255) % 1024] * f32(amps[i].real), sine[b] * f32(amps[i].imag))
    return np.abs(np.fft.ifft2(waves.reshape(n, n)) * (n * n)).reshape(-1)

failures = []
for line in open(sys.argv[1]):
    words = line.split()
    if words[0] == 'fft':
        n = int(words[1])
        values = np.array([float(w) for w in words[2:]])
        given = values[:2 * n:2] + 1j * values[1:2 * n:2]
        ours = values[2 * n::2] + 1j * values[2 * n + 1::2]
        theirs = np.fft.ifft(given) * n
        err = np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs))
        if err > 1e-5:
            failures.append('fft n=%d: relative error %g' % (n, err))
    elif words[0] == 'heights':
        n = int(words[1])
        params = [float(w) for w in words[2:9]]
        t = float(words[9])
        values = np.array([float(w) for w in words[10:]])
        our_omega, ours = values[:n * n], values[n * n:]
        amps, omega = spectrum(n, *params)
        if not np.array_equal(our_omega.astype(np.float32), omega):
            failures.append('omega n=%d differs' % n)
        theirs = heights(n, amps, omega, t)
        if np.count_nonzero(theirs) == 0:
            failures.append('heights n=%d t=%g: all zero' % (n, t))
        err = np.max(np.abs(ours - theirs)) / np.max(theirs)
        if err > 1e-4:
            failures.append('heights n=%d t=%g: relative error %g' % (n, t, err))
if failures:
    sys.stderr.write('\n'.join(failures) + '\n')
    sys.exit(1)
print('checked')
)";

// Formats one value with a leading space as separator and 9 significant digits, enough for numpy
// to read back the exact float.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, " %.9g", v);
    return text;
}

// Complex values with both parts uniform in [-1, 1), the same for the same seed.
std::vector<Complex> randomValues(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<Complex> values(static_cast<size_t>(n));
    for (Complex& v : values) v = {uniform(rng), uniform(rng)};
    return values;
}

// One fixed parameter set with wind, so the C++ spectrum and the script's rebuild start from the
// same values.
WaterParams windyParams(int n) { return {n, 64.0f, 48.0f, 2.0f, 30.0f, 1.0f, 0.5f, 800.0f}; }

// Writes the lines to a temporary file and runs the script on it with python3; a nonzero exit
// shows the script's stderr, which lists each failed check.
void checkWithNumpy(const std::string& lines) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "values.txt", lines);
    const auto result = tlm::test::runChild({"/usr/bin/python3", "-c", kNumpyScript, (dir / "values.txt").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "checked\n");
}

// A "heights" line of the numpy script: the parameters, t, omega and the heights at t.
std::string heightsLine(const WaterSim& sim, float t) {
    // The order must match the script's parse: seven parameters as words 2 to 8, t as word 9, then
    // n * n omega values and n * n heights.
    const WaterParams& p = sim.params;
    std::string line = "heights " + std::to_string(p.size);
    for (const float v : {p.patchX, p.patchY, p.amplitude, p.windSpeed, p.windX, p.windY, p.gravity})
        line += number(v);
    line += number(t);
    for (const float w : sim.omega) line += number(w);
    for (const float h : sim.heightMagnitude(t)) line += number(h);
    return line + "\n";
}

TEST(WaterFft, EqualsNTimesNumpysInverseTransform) {
    std::string lines;
    // Sizes 2 to 1024, doubling, each seeded by its size; the script compares against n times
    // numpy's ifft, the unscaled inverse transform.
    for (int n = 2; n <= 1024; n *= 2) {
        const std::vector<Complex> given = randomValues(n, uint32_t(n));
        std::vector<Complex> ours = given;
        tlm::game::fft1d(ours.data(), n, 1);
        lines += "fft " + std::to_string(n);
        for (const Complex& v : given) lines += number(v.real()) + number(v.imag());
        for (const Complex& v : ours) lines += number(v.real()) + number(v.imag());
        lines += "\n";
    }
    checkWithNumpy(lines);
}

TEST(WaterFft, StrideReachesOnlyItsOwnValues) {
    const std::vector<Complex> given = randomValues(16, 7);
    std::vector<Complex> packed = given;
    tlm::game::fft1d(packed.data(), 16, 1);
    // Every third slot holds an input and the others a marker; a stride-3 transform must give the
    // packed result bit for bit in the input slots and leave each marker as it was.
    std::vector<Complex> spread(48, Complex{5.0f, -5.0f});
    for (size_t i = 0; i < 16; ++i) spread[3 * i] = given[i];
    tlm::game::fft1d(spread.data(), 16, 3);
    for (size_t i = 0; i < 48; ++i) {
        if (i % 3 == 0)
            EXPECT_EQ(spread[i], packed[i / 3]) << i;
        else
            EXPECT_EQ(spread[i], (Complex{5.0f, -5.0f})) << i;
    }
}

TEST(WaterFft, ShortInputsAreLeftAsTheyAreAndOtherLengthsRefused) {
    std::vector<Complex> values{{1.5f, -2.0f}, {3.0f, 4.0f}};
    // Lengths 1 and 0 leave the data alone; 3, 6 and 12, not powers of two, throw
    // invalid_argument.
    tlm::game::fft1d(values.data(), 1, 1);
    tlm::game::fft1d(values.data(), 0, 1);
    EXPECT_EQ(values[0], (Complex{1.5f, -2.0f}));
    EXPECT_EQ(values[1], (Complex{3.0f, 4.0f}));
    std::vector<Complex> many(12);
    for (const int n : {3, 6, 12})
        EXPECT_THROW(tlm::game::fft1d(many.data(), n, 1), std::invalid_argument) << n;
}

TEST(WaterSim, HeightsEqualAFloat32RecomputationAtThreeTimes) {
    std::string lines;
    // Two sizes at three times each, all checked in one run of the script.
    for (const int n : {8, 16}) {
        const WaterSim sim(windyParams(n));
        for (const float t : {0.0f, 0.75f, 13.3f}) lines += heightsLine(sim, t);
    }
    checkWithNumpy(lines);
}

TEST(WaterSim, HeightsAtNegativeAndLargeTimesEqualNumpy) {
    // 1e6 puts some phases past 2^30 and 4e7 all of them; -7.5 puts them below 0.
    std::string lines;
    const WaterSim sim(windyParams(8));
    for (const float t : {-7.5f, 1.0e6f, 4.0e7f}) lines += heightsLine(sim, t);
    checkWithNumpy(lines);
}

// The heights by the plain steps: the phases, fft1d on every row, then on every column at
// stride N, and |H|.
std::vector<float> plainHeights(const WaterSim& sim, float t) {
    const int n = sim.params.size;
    std::vector<Complex> waves(sim.spectrum.size());
    for (size_t i = 0; i < waves.size(); ++i) {
        if (sim.omega[i] == 0.0f)
            continue;
        // The phase is computed in float, rounded to the nearest integer and wrapped into 0..1023;
        // a non-finite phase from an infinite or NaN t, or from overflow, counts as step 0. For
        // example -3 becomes 1021.
        const double v = std::nearbyint(double(t * sim.omega[i] * 162.97466f + 9.313226e-10f));
        const double m = std::isfinite(v) ? std::fmod(v, 1024.0) : 0.0;
        const size_t b = size_t(m < 0.0 ? m + 1024.0 : m);
        // The real part takes the table entry 255 steps past b, the imaginary part the entry at b;
        // at t = 0, b is 0.
        waves[i] = {sim.sineTable[(b + 255) % 1024] * sim.spectrum[i].real(), sim.sineTable[b] * sim.spectrum[i].imag()};
    }
    // Rows first, then each column at stride n, over the same buffer.
    for (int r = 0; r < n; ++r) tlm::game::fft1d(waves.data() + size_t(r) * size_t(n), n, 1);
    for (int c = 0; c < n; ++c) tlm::game::fft1d(waves.data() + c, n, n);
    std::vector<float> heights(waves.size());
    for (size_t i = 0; i < waves.size(); ++i) heights[i] = std::abs(waves[i]);
    return heights;
}

// The index of the first value whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Vectors of different sizes count as differing at index 0.
    if (a.size() != b.size())
        return 0;
    // Bits are compared, so NaNs with the same bits count as equal while +0 and -0 do not.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return long(i);
    return -1;
}

TEST(WaterSim, HeightsEqualThePlainStepsToTheBit) {
    struct Case {
        int size;
        float amplitude;
    };
    // Amplitudes of 3e23 and 1e30 overflow the transform: some magnitudes of an infinity and
    // a NaN, which are infinite, and all of them NaN.
    for (const Case c : {Case{1, 2.0f}, Case{2, 2.0f}, Case{4, 2.0f}, Case{16, 2.0f}, Case{64, 2.0f},
                         Case{256, 2.0f}, Case{16, 3.0e23f}, Case{16, 1.0e30f}}) {
        WaterParams p = windyParams(c.size);
        p.amplitude = c.amplitude;
        const WaterSim sim(p);
        // The times include infinity and NaN, which plainHeights takes as phase step 0.
        for (const float t : {0.0f, 0.75f, -7.5f, 13.3f, 1.0e6f, 4.0e7f, INFINITY, NAN}) {
            const std::vector<float> heights = sim.heightMagnitude(t);
            // Size 1 is included; each size must give n * n heights.
            ASSERT_EQ(heights.size(), size_t(c.size) * size_t(c.size));
            EXPECT_EQ(firstDifference(heights, plainHeights(sim, t)), -1)
                << "size " << c.size << " amplitude " << c.amplitude << " t " << t;
        }
    }
}

// The normal map of plainHeights, cell by cell.
std::vector<uint8_t> plainNormals(const WaterSim& sim, float t) {
    const size_t n = size_t(sim.params.size);
    const std::vector<float> h = plainHeights(sim, t);
    // c = n * n is the normal's z term; each difference is against the left and upper neighbour,
    // wrapping at the grid edges.
    const float c = float(n * n);
    // Rounds to a byte, clamping at 255 and sending negatives and NaN to 0, since NaN >= 0 is
    // false.
    auto byte = [](float v) { return v >= 0.0f ? uint8_t(std::min(std::nearbyint(v), 255.0f)) : uint8_t{0}; };
    std::vector<uint8_t> out;
    for (size_t r = 0; r < n; ++r)
        for (size_t q = 0; q < n; ++q) {
            const float dx = h[r * n + q] - h[r * n + (q == 0 ? n - 1 : q - 1)];
            const float dy = h[r * n + q] - h[(r == 0 ? n - 1 : r - 1) * n + q];
            const float f = 127.5f / std::sqrt(c * c + dx * dx + dy * dy);
            // Bytes per cell: z term, dy term, dx term, 255. On flat water f * c + 127.5 is 255
            // and each slope byte is 127.5, which nearbyint rounds to even, 128.
            out.insert(out.end(), {byte(f * c + 127.5f), byte(f * dy + 127.5f), byte(f * dx + 127.5f), 255});
        }
    return out;
}

TEST(WaterSim, NormalMapEqualsThePlainStepsToTheBit) {
    struct Case {
        int size;
        float amplitude;
    };
    for (const Case c : {Case{1, 2.0f}, Case{2, 2.0f}, Case{16, 400.0f}, Case{64, 2.0f}, Case{64, 400.0f},
                         Case{16, 3.0e23f}}) {
        WaterParams p = windyParams(c.size);
        p.amplitude = c.amplitude;
        const WaterSim sim(p);
        // One output buffer for every frame, as the renderer keeps it; other calls in between.
        std::vector<uint8_t> normals(7, 9);
        std::vector<std::vector<uint8_t>> levels;
        for (const float t : {0.0f, 0.75f, -7.5f, 13.3f, 4.0e7f, NAN}) {
            sim.update(t, normals);
            EXPECT_EQ(normals, plainNormals(sim, t)) << "size " << c.size << " amplitude " << c.amplitude << " t " << t;
            // updateL8 at another time between frames must not change what the next update gives.
            sim.updateL8(t + 1.0f, levels);
        }
    }
    // The case is not flat: the normals lean both ways.
    WaterParams p = windyParams(64);
    p.amplitude = 400.0f;
    std::vector<uint8_t> normals;
    WaterSim(p).update(0.75f, normals);
    uint8_t low = 255, high = 0;
    // Bytes 2, 6, 10 and on are the dx term; values under 120 and over 136 show slopes both ways
    // around the flat 128.
    for (size_t i = 2; i < normals.size(); i += 4) {
        low = std::min(low, normals[i]);
        high = std::max(high, normals[i]);
    }
    EXPECT_LT(low, 120);
    EXPECT_GT(high, 136);
}

TEST(WaterSim, FramesDoNotLeakIntoEachOther) {
    WaterParams p = windyParams(32);
    p.amplitude = 400.0f;
    const WaterSim sim(p), fresh(p);
    // Nine levels of 5000 bytes of 77, more and larger than a 32 grid's chain, must be fully
    // replaced to match a fresh simulator.
    std::vector<std::vector<uint8_t>> reused(9, std::vector<uint8_t>(5000, 77));
    // Returning to 3.0 after 0.5 checks that nothing from an earlier time stays.
    for (const float t : {3.0f, 0.5f, 3.0f}) {
        sim.updateL8(t, reused);
        std::vector<std::vector<uint8_t>> expected;
        fresh.updateL8(t, expected);
        EXPECT_EQ(reused, expected) << t;
    }
    std::vector<uint8_t> normals;
    sim.update(7.0f, normals);
    // An update in between changes neither the heights nor the level chain.
    EXPECT_EQ(sim.heightMagnitude(3.0f), fresh.heightMagnitude(3.0f));
    std::vector<std::vector<uint8_t>> after, expected;
    sim.updateL8(3.0f, after);
    fresh.updateL8(3.0f, expected);
    EXPECT_EQ(after, expected);
    size_t lit = 0;
    for (const uint8_t v : expected[0]) lit += v != 0;
    // A nonzero byte shows the chains compared are not both blank.
    EXPECT_GT(lit, 0u);
}

TEST(WaterSim, AtTimeZeroEveryWaveTakesTheSineOfStep255) {
    const WaterSim sim(windyParams(4));
    std::vector<Complex> waves(16);
    for (size_t i = 0; i < 16; ++i)
        if (sim.omega[i] != 0.0f) waves[i] = {sim.sineTable[255] * sim.spectrum[i].real(), 0.0f};
    for (int r = 0; r < 4; ++r) tlm::game::fft1d(waves.data() + 4 * r, 4, 1);
    for (int c = 0; c < 4; ++c) tlm::game::fft1d(waves.data() + c, 4, 4);
    const std::vector<float> heights = sim.heightMagnitude(0.0f);
    ASSERT_EQ(heights.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(heights[i], std::abs(waves[i])) << i;
}

TEST(WaterSim, WindlessWaterIsFlat) {
    WaterParams p = windyParams(16);
    // With no wind direction no wave gets an amplitude or frequency, so heights are 0 and every
    // normal is the flat 255, 128, 128, 255.
    p.windX = p.windY = 0.0f;
    const WaterSim sim(p);
    for (size_t i = 0; i < sim.spectrum.size(); ++i) {
        EXPECT_EQ(sim.spectrum[i], Complex{}) << i;
        EXPECT_EQ(sim.omega[i], 0.0f) << i;
    }
    for (const float h : sim.heightMagnitude(2.5f)) EXPECT_EQ(h, 0.0f);
    std::vector<uint8_t> normals;
    sim.update(2.5f, normals);
    ASSERT_EQ(normals.size(), 4u * 256u);
    for (size_t i = 0; i < normals.size(); i += 4) {
        EXPECT_EQ(normals[i], 255);
        EXPECT_EQ(normals[i + 1], 128);
        EXPECT_EQ(normals[i + 2], 128);
        EXPECT_EQ(normals[i + 3], 255);
    }
}

TEST(WaterSim, SameParametersGiveTheSameSpectrum) {
    const WaterSim a(windyParams(32)), b(windyParams(32));
    EXPECT_EQ(a.spectrum, b.spectrum);
    EXPECT_EQ(a.omega, b.omega);
    size_t simulated = 0;
    // The script gives a wave amplitude and frequency only where its wave vector has a positive
    // dot product with the wind, so some but not all omega values are nonzero.
    for (const float w : a.omega) simulated += w != 0.0f;
    EXPECT_GT(simulated, 0u);
    EXPECT_LT(simulated, a.omega.size());
}

TEST(WaterSim, TinyGrids) {
    // Size 0 gives no heights, a chain of one empty level and no normals, each output resized over
    // its old contents; size 1 gives one level holding a single 0.
    const WaterSim none(windyParams(0));
    EXPECT_TRUE(none.heightMagnitude(1.0f).empty());
    std::vector<std::vector<uint8_t>> levels{{1, 2, 3}, {4}};
    none.updateL8(1.0f, levels);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_TRUE(levels[0].empty());
    std::vector<uint8_t> normals{1, 2};
    none.update(1.0f, normals);
    EXPECT_TRUE(normals.empty());

    const WaterSim one(windyParams(1));
    one.updateL8(1.0f, levels);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], std::vector<uint8_t>{0});
}

TEST(WaterSim, ChainHasOneLevelPerHalvingOfBoxAverages) {
    WaterParams p = windyParams(16);
    p.amplitude = 400.0f;  // large enough that level 0 is not all zero
    const WaterSim sim(p);
    std::vector<std::vector<uint8_t>> levels;
    sim.updateL8(3.0f, levels);
    // A 16 grid gives levels of side 16, 8, 4, 2 and 1, five in all.
    ASSERT_EQ(levels.size(), 5u);
    size_t side = 16;
    const std::vector<float> heights = sim.heightMagnitude(3.0f);
    bool someLit = false;
    for (size_t i = 0; i < heights.size(); ++i) {
        // Level 0 is the height over 256, capped at 1, times 255, within half a step.
        const float scaled = std::min(heights[i] / 256.0f, 1.0f) * 255.0f;
        EXPECT_NEAR(levels[0][i], scaled, 0.5f) << i;
        someLit = someLit || levels[0][i] != 0;
    }
    EXPECT_TRUE(someLit);
    for (size_t k = 1; k < levels.size(); ++k) {
        const size_t half = side / 2;
        ASSERT_EQ(levels[k].size(), half * half);
        const std::vector<uint8_t>& prev = levels[k - 1];
        for (size_t r = 0; r < half; ++r)
            for (size_t c = 0; c < half; ++c) {
                // Each later level is the integer floor of the mean of a 2 by 2 block of the level
                // before, e.g. 10, 11, 12 and 14 sum to 47 and give 11.
                const unsigned sum = prev[2 * r * side + 2 * c] + prev[2 * r * side + 2 * c + 1] +
                                     prev[(2 * r + 1) * side + 2 * c] + prev[(2 * r + 1) * side + 2 * c + 1];
                EXPECT_EQ(levels[k][r * half + c], sum / 4) << k << " " << r << " " << c;
            }
        side = half;
    }
}

TEST(WaterSim, AcceptsOnlyZeroOneAndPowersOfTwoUpTo1024) {
    // 0, 1 and powers of two up to 1024 are accepted; negatives, other sizes and 2048 throw
    // invalid_argument.
    for (const int n : {0, 1, 2, 64, 1024}) {
        WaterParams p = windyParams(n);
        EXPECT_NO_THROW(WaterSim{p}) << n;
    }
    for (const int n : {-2, 3, 6, 1000, 2048}) {
        WaterParams p = windyParams(n);
        EXPECT_THROW(WaterSim{p}, std::invalid_argument) << n;
    }
}

}  // namespace watersim_test
