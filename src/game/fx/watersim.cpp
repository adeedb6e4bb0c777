#include "game/fx/watersim.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using Complex = std::complex<float>;

bool powerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The phase step of a wave at t seconds, 0..1023; 0 when it is not finite.
int phaseStep(float t, float omega) {
    const float v = t * omega * 162.97466f + 9.313226e-10f;
    if (!std::isfinite(v))
        return 0;
    double b = std::fmod(std::nearbyint(double(v)), 1024.0);
    if (b < 0.0)
        b += 1024.0;
    return int(b);
}

uint8_t nearestByte(float v) {
    if (!(v >= 0.0f))
        return 0;
    return uint8_t(std::min(std::nearbyint(v), 255.0f));
}

// exp(2 pi i j / 1024) for j < 512, computed in double and rounded; k / L of a smaller
// block length L is entry k * 1024 / L, the same angle to the last bit.
const std::array<Complex, kWaterMaxSize / 2>& twiddleTable() {
    static const std::array<Complex, kWaterMaxSize / 2> table = [] {
        std::array<Complex, kWaterMaxSize / 2> t{};
        for (size_t j = 0; j < t.size(); ++j) {
            const double theta = 2.0 * 3.14159265358979323846 * double(j) / double(kWaterMaxSize);
            t[j] = {float(std::cos(theta)), float(std::sin(theta))};
        }
        return t;
    }();
    return table;
}

Complex times(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

bool waterSizeSupported(int64_t size) { return size == 0 || (powerOfTwo(size) && size <= kWaterMaxSize); }

WaterSim::WaterSim(const WaterParams& parameters) : params(parameters) {
    const int n = params.size;
    if (!waterSizeSupported(n))
        throw std::invalid_argument("water simulation: grid size " + std::to_string(n) +
                                    " is not 0 or a power of two up to 1024");
    for (size_t k = 0; k < sineTable.size(); ++k) sineTable[k] = std::sin(float(k) * 0.0061359233f);
    const size_t cells = size_t(n) * size_t(n);
    spectrum.assign(cells, Complex{});
    omega.assign(cells, 0.0f);

    uint32_t state = 1;
    auto draw = [&state] {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFFu) * (1.0f / 32768.0f);
    };
    const float qx = 6.2831855f / (params.patchX * float(n));
    const float qy = 6.2831855f / (params.patchY * float(n));
    const float speed2 = params.windSpeed * params.windSpeed;
    const float largest = speed2 * (speed2 / params.gravity);
    const int h = n / 2;
    size_t i = 0;
    for (int row = -h; row < h; ++row) {
        for (int col = -h; col < h; ++col, ++i) {
            float x = 0.0f, y = 0.0f, r2 = 0.0f;
            do {
                x = 2.0f * draw() - 1.0f;
                y = 2.0f * draw() - 1.0f;
                r2 = x * x + y * y;
            } while (r2 > 1.0f || r2 == 0.0f);
            const float kx = float(row) * qx, ky = float(col) * qy;
            const float d = kx * params.windX + ky * params.windY;
            if (d <= 0.0f)
                continue;
            const float k2 = kx * kx + ky * ky;
            const float e = std::exp(-1.0f / (largest * k2));
            const float g = std::sqrt(-2.0f * std::log(r2) / r2);
            const float a =
                params.amplitude * std::sqrt(0.5f * params.amplitude * e * (d * d) / (k2 * k2 * k2));
            spectrum[i] = {x * g * a, y * g * a};
            omega[i] = std::sqrt(std::sqrt(k2) * params.gravity);
        }
    }
}

std::vector<float> WaterSim::heightMagnitude(float t) const {
    const int n = params.size;
    std::vector<Complex> waves(spectrum.size());
    for (size_t i = 0; i < waves.size(); ++i) {
        if (omega[i] == 0.0f)
            continue;
        const int b = phaseStep(t, omega[i]);
        waves[i] = {sineTable[size_t((b + 255) % 1024)] * spectrum[i].real(), sineTable[size_t(b)] * spectrum[i].imag()};
    }
    for (int r = 0; r < n; ++r) fft1d(waves.data() + size_t(r) * size_t(n), n, 1);
    for (int c = 0; c < n; ++c) fft1d(waves.data() + c, n, n);
    std::vector<float> heights(waves.size());
    for (size_t i = 0; i < waves.size(); ++i) heights[i] = std::hypot(waves[i].real(), waves[i].imag());
    return heights;
}

void WaterSim::updateL8(float t, std::vector<std::vector<uint8_t>>& levels) const {
    const size_t n = size_t(params.size);
    const std::vector<float> heights = heightMagnitude(t);
    levels.assign(1, std::vector<uint8_t>(heights.size()));
    const float scale = 1.0f / float(n * n);
    for (size_t i = 0; i < heights.size(); ++i)
        levels[0][i] = nearestByte(std::min(heights[i] * scale, 1.0f) * 255.0f + 9.313226e-10f);
    for (size_t side = n; side >= 2; side /= 2) {
        const std::vector<uint8_t>& prev = levels.back();
        const size_t half = side / 2;
        std::vector<uint8_t> next(half * half);
        for (size_t r = 0; r < half; ++r) {
            const uint8_t* top = prev.data() + 2 * r * side;
            const uint8_t* bottom = top + side;
            for (size_t c = 0; c < half; ++c)
                next[r * half + c] =
                    uint8_t((unsigned(top[2 * c]) + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1]) >> 2);
        }
        levels.push_back(std::move(next));
    }
}

void WaterSim::update(float t, std::vector<uint8_t>& out) const {
    const size_t n = size_t(params.size);
    const std::vector<float> h = heightMagnitude(t);
    out.resize(4 * n * n);
    const float c = float(n * n);
    for (size_t r = 0; r < n; ++r) {
        const size_t up = (r + n - 1) % n;
        for (size_t q = 0; q < n; ++q) {
            const size_t left = (q + n - 1) % n;
            const float here = h[r * n + q];
            const float dx = here - h[r * n + left];
            const float dy = here - h[up * n + q];
            const float f = 127.5f / std::sqrt(c * c + dx * dx + dy * dy);
            uint8_t* cell = out.data() + 4 * (r * n + q);
            cell[0] = nearestByte(f * c + 127.5f);
            cell[1] = nearestByte(f * dy + 127.5f);
            cell[2] = nearestByte(f * dx + 127.5f);
            cell[3] = 255;
        }
    }
}

void fft1d(Complex* data, int n, int stride) {
    if (n < 2)
        return;
    if (!powerOfTwo(n))
        throw std::invalid_argument("water fft: length " + std::to_string(n) + " is not a power of two");
    auto at = [data, stride](int i) -> Complex& { return data[ptrdiff_t(i) * stride]; };
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j)
            std::swap(at(i), at(j));
        int bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    const std::array<Complex, kWaterMaxSize / 2>& twiddles = twiddleTable();
    for (int len = 2; len <= n; len *= 2) {
        const int half = len / 2;
        for (int k = 0; k < half; ++k) {
            const Complex w = twiddles[size_t(k) * size_t(kWaterMaxSize / len)];
            for (int start = 0; start < n; start += len) {
                Complex& low = at(start + k);
                Complex& high = at(start + k + half);
                const Complex t = times(w, high);
                high = low - t;
                low = low + t;
            }
        }
    }
}

}  // namespace tlm::game
