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
    const float b = std::rint(v);  // nearest, ties to even
    // Below 2^30 the step is the low ten bits of the integer, also for negative ones.
    if (std::fabs(b) < 1073741824.0f)
        return int(int32_t(b) & 1023);
    double step = std::fmod(double(b), 1024.0);
    if (step < 0.0)
        step += 1024.0;
    return int(step);
}

uint8_t nearestByte(float v) {
    if (!(v >= 0.0f))
        return 0;
    return uint8_t(std::min(std::rint(v), 255.0f));
}

// hypot(re, im) to the bit: squares summed in double cannot overflow.
float magnitude(float re, float im) {
    const float m = float(std::sqrt(double(re) * re + double(im) * im));
    return std::isfinite(m) ? m : std::hypot(re, im);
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

void butterfly(Complex& low, Complex& high, Complex w) {
    const Complex t = times(w, high);
    high = low - t;
    low = low + t;
}

// A grid of complex values held as its real and its imaginary parts, row-major.
struct SplitGrid {
    float* re;
    float* im;
    size_t side;
};

// butterfly of row i with row j (i < j) for every column; separate parts let it vectorize.
void rowButterflies(const SplitGrid& g, size_t i, size_t j, Complex w) {
    float* lowRe = g.re + i * g.side;
    float* lowIm = g.im + i * g.side;
    float* highRe = g.re + j * g.side;
    float* highIm = g.im + j * g.side;
    const float wr = w.real(), wi = w.imag();
    for (size_t c = 0; c < g.side; ++c) {
        const float tr = wr * highRe[c] - wi * highIm[c];
        const float ti = wr * highIm[c] + wi * highRe[c];
        highRe[c] = lowRe[c] - tr;
        highIm[c] = lowIm[c] - ti;
        lowRe[c] = lowRe[c] + tr;
        lowIm[c] = lowIm[c] + ti;
    }
}

// The bit-reversal permutation of n places: swap(i, j) for every i < j.
template <class Swap>
void bitReverse(int n, Swap swap) {
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j)
            swap(i, j);
        int bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// The radix-2 passes over n places: step(low, high, w) for every butterfly, in order.
template <class Step>
void passes(int n, Step step) {
    const std::array<Complex, kWaterMaxSize / 2>& twiddles = twiddleTable();
    for (int len = 2; len <= n; len *= 2) {
        const int half = len / 2;
        for (int k = 0; k < half; ++k) {
            const Complex w = twiddles[size_t(k) * size_t(kWaterMaxSize / len)];
            for (int start = 0; start < n; start += len) step(start + k, start + k + half, w);
        }
    }
}

// fft1d of every column, a whole row at a time so that every pass reads rows in order;
// each value gets the same operations as in fft1d.
void fftColumns(const SplitGrid& g) {
    const int n = int(g.side);
    if (n < 2)
        return;
    bitReverse(n, [&](int i, int j) {
        std::swap_ranges(g.re + size_t(i) * g.side, g.re + size_t(i + 1) * g.side, g.re + size_t(j) * g.side);
        std::swap_ranges(g.im + size_t(i) * g.side, g.im + size_t(i + 1) * g.side, g.im + size_t(j) * g.side);
    });
    passes(n, [&](int i, int j, Complex w) { rowButterflies(g, size_t(i), size_t(j), w); });
}

// visit(r, c) for every cell of a side x side grid, 16 x 16 cells at a time, so that the
// visits that also go down columns stay in cache.
template <class Visit>
void byTiles(size_t side, Visit visit) {
    constexpr size_t kTile = 16;
    for (size_t r0 = 0; r0 < side; r0 += kTile)
        for (size_t c0 = 0; c0 < side; c0 += kTile)
            for (size_t r = r0; r < std::min(r0 + kTile, side); ++r)
                for (size_t c = c0; c < std::min(c0 + kTile, side); ++c) visit(r, c);
}

void transpose(float* values, size_t side) {
    byTiles(side, [values, side](size_t r, size_t c) {
        if (r < c)
            std::swap(values[r * side + c], values[c * side + r]);
    });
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

void WaterSim::transform(float t) const {
    const size_t side = size_t(params.size);
    re_.resize(spectrum.size());
    im_.resize(spectrum.size());
    // The waves at t go in transposed, so that the transform of the grid's rows is a transform
    // of columns; a transpose then brings the columns' turn.
    byTiles(side, [&](size_t r, size_t c) {
        const size_t i = r * side + c;
        const size_t at = c * side + r;
        if (omega[i] == 0.0f) {
            re_[at] = im_[at] = 0.0f;
            return;
        }
        const int b = phaseStep(t, omega[i]);
        re_[at] = sineTable[size_t((b + 255) % 1024)] * spectrum[i].real();
        im_[at] = sineTable[size_t(b)] * spectrum[i].imag();
    });
    const SplitGrid grid{re_.data(), im_.data(), side};
    fftColumns(grid);
    transpose(grid.re, side);
    transpose(grid.im, side);
    fftColumns(grid);
}

std::vector<float> WaterSim::heightMagnitude(float t) const {
    transform(t);
    std::vector<float> heights(re_.size());
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = magnitude(re_[i], im_[i]);
    return heights;
}

void WaterSim::updateL8(float t, std::vector<std::vector<uint8_t>>& levels) const {
    const size_t n = size_t(params.size);
    transform(t);
    size_t count = 1;
    for (size_t side = n; side >= 2; side /= 2) ++count;
    levels.resize(count);
    levels[0].resize(re_.size());
    const float scale = 1.0f / float(n * n);
    for (size_t i = 0; i < re_.size(); ++i)
        levels[0][i] = nearestByte(std::min(magnitude(re_[i], im_[i]) * scale, 1.0f) * 255.0f + 9.313226e-10f);
    size_t side = n;
    for (size_t k = 1; k < count; ++k, side /= 2) {
        const std::vector<uint8_t>& prev = levels[k - 1];
        std::vector<uint8_t>& next = levels[k];
        const size_t half = side / 2;
        next.resize(half * half);
        for (size_t r = 0; r < half; ++r) {
            const uint8_t* top = prev.data() + 2 * r * side;
            const uint8_t* bottom = top + side;
            for (size_t c = 0; c < half; ++c)
                next[r * half + c] =
                    uint8_t((unsigned(top[2 * c]) + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1]) >> 2);
        }
    }
}

void WaterSim::update(float t, std::vector<uint8_t>& out) const {
    const size_t n = size_t(params.size);
    transform(t);
    // The magnitudes replace the real parts, so the frame needs no heights of its own.
    for (size_t i = 0; i < re_.size(); ++i) re_[i] = magnitude(re_[i], im_[i]);
    const std::vector<float>& h = re_;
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
    bitReverse(n, [&](int i, int j) { std::swap(at(i), at(j)); });
    passes(n, [&](int i, int j, Complex w) { butterfly(at(i), at(j), w); });
}

}  // namespace tlm::game
