/*
 * Plans a Gaussian blur as a list of FilterPass records and reads a few display settings.
 * filterPlan spends one 2D pass on the resample when the sizes differ. Because Gaussian variances
 * add, it removes that sigma in quadrature and rescales what is left to destination pixels. It
 * then adds 1D passes on the wider axis until both radii are small, or one final 2D pass when they
 * are close. axisPair and filterPass1d fold pairs of Gaussian samples into single bilinear
 * fetches, with weights set so the taps plus their mirrors sum to one.
 */
#include "render/glow_filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::game {

namespace {

constexpr float kSmallSigma = 0.32950512f;   // below this a pass changes nothing visible
constexpr float kLargest2d = 1.3895605f;     // the widest sigma one 2D pass holds
constexpr float kLargest1d = 6.4977503f;     // the widest sigma one 1D pass holds
constexpr float kLargest1dSq = 42.22076f;

struct AxisPair {
    float offsetA = 0.0f, weightA = 0.0f;
    float offsetB = 0.0f, weightB = 0.0f;
};

// Two bilinear fetches covering the points c ... c + 3 of one axis.
AxisPair axisPair(float sigma, int source, int destination) {
    // Each sample is g(x) = exp(k·x²), with x in source pixels.
    const float k = -0.5f / (sigma * sigma);
    const long ratio = std::lround(double(source) / double(destination));
    // An even downscale ratio puts the destination centre between two source texels, so samples
    // fall at 0.5, 1.5 and so on. An odd ratio, 1 included, centres on a texel: 1024→512 gives c =
    // 0.5, while 1024→1024 gives c = 0.
    const float c = ratio % 2 == 0 ? 0.5f : 0.0f;
    float g[4];
    for (int i = 0; i < 4; ++i)
        g[i] = std::exp(k * (c + float(i)) * (c + float(i)));
    // The centre sample is fetched by both a tap and its mirror, so halving it counts it once.
    if (c == 0.0f)
        g[0] *= 0.5f;
    const float s = float(source);
    // One fetch between texels p0 and p0+1 weighted g0:g1, in texture units. For example, g0 = g1
    // = 0.5 at p0 = 0 gives 0.5/s. Zero weights fall back to the midpoint.
    auto offset = [&](float p0, float g0, float g1) {
        const float w = g0 + g1;
        return w == 0.0f ? (p0 + 0.5f) / s : (p0 * g0 + (p0 + 1.0f) * g1) / (w * s);
    };
    AxisPair out;
    const float a = g[0] + g[1], b = g[2] + g[3];
    out.offsetA = offset(c, g[0], g[1]);
    out.offsetB = offset(c + 2.0f, g[2], g[3]);
    if (a + b <= 0.001f) {
        out.weightA = 0.5f;
        out.weightB = b;
    } else {
        // Each half is scaled to 0.5, so both fetches and their mirrors sum to 1.
        out.weightA = 0.5f * a / (a + b);
        out.weightB = 0.5f * b / (a + b);
    }
    return out;
}

}  // namespace

FilterPass filterPass2d(float sigma, int srcW, int srcH, int dstW, int dstH) {
    const AxisPair x = axisPair(sigma, srcW, dstW), y = axisPair(sigma, srcH, dstH);
    FilterPass pass;
    // The outer product of the two axis pairs gives eight taps. Their weights sum to 2·0.5·0.5 =
    // 0.5, and the mirrored taps supply the other half.
    pass.count = 8;
    pass.taps = {{{-x.offsetA, y.offsetA, x.weightA * y.weightA}, {x.offsetA, y.offsetA, x.weightA * y.weightA},
                  {-x.offsetB, y.offsetA, x.weightB * y.weightA}, {x.offsetB, y.offsetA, x.weightB * y.weightA},
                  {-x.offsetA, y.offsetB, x.weightA * y.weightB}, {x.offsetA, y.offsetB, x.weightA * y.weightB},
                  {-x.offsetB, y.offsetB, x.weightB * y.weightB}, {x.offsetB, y.offsetB, x.weightB * y.weightB}}};
    return pass;
}

FilterPass filterPass1d(float sigma, int axis, int size) {
    const float k = -0.5f / (sigma * sigma);
    float g[16];
    for (int i = 0; i < 16; ++i)
        g[i] = std::exp(k * float(i) * float(i));
    // The centre is halved for the same mirror reason as in axisPair.
    g[0] *= 0.5f;
    float pairWeight[8], pairOffset[8], total = 0.0f;
    for (int j = 0; j < 8; ++j) {
        const float p = float(2 * j), w = g[2 * j] + g[2 * j + 1];
        pairWeight[j] = w;
        pairOffset[j] = w == 0.0f ? (p + 0.5f) / float(size) : (p * g[2 * j] + (p + 1.0f) * g[2 * j + 1]) / (w * float(size));
        total += w;
    }
    FilterPass pass;
    auto place = [&](int j, float weight) {
        pass.taps[std::size_t(j)] = {axis == 0 ? pairOffset[j] : 0.0f, axis == 0 ? 0.0f : pairOffset[j], weight};
    };
    if (total <= 0.001f) {
        place(0, 0.5f);
        pass.count = 1;
        return pass;
    }
    for (int j = 0; j < 8; ++j) {
        // count ends after the last tap weighing at least 0.01. Weaker taps below it stay in, and
        // the loop below zeroes those past it.
        place(j, 0.5f * pairWeight[j] / total);
        if (pass.taps[std::size_t(j)].weight >= 0.01f)
            pass.count = j + 1;
    }
    for (std::size_t j = std::size_t(pass.count); j < 8; ++j)
        pass.taps[j] = {};
    return pass;
}

std::vector<FilterPass> filterPlan(int srcW, int srcH, int dstW, int dstH, float radiusX, float radiusY) {
    std::vector<FilterPass> plan;
    if (srcW != dstW || srcH != dstH) {
        const float h = std::min({radiusX, radiusY, kLargest2d});
        plan.push_back(filterPass2d(h, srcW, srcH, dstW, dstH));
        // The remaining sigma is sqrt(r² − h²) in destination pixels. For example, r = 3 and h =
        // 1.3896 give 2.659, which becomes 1.329 at half width.
        radiusY = std::sqrt(std::max(radiusY * radiusY - h * h, 0.0f)) * float(dstH) / float(srcH);
        radiusX = std::sqrt(std::max(radiusX * radiusX - h * h, 0.0f)) * float(dstW) / float(srcW);
    }
    while ((radiusX >= kSmallSigma || radiusY >= kSmallSigma) && plan.size() < kMaxFilterPasses) {
        const float m = (radiusX + radiusY) / 2.0f;
        if (std::fabs(radiusX - radiusY) < kSmallSigma && m <= kLargest2d) {
            plan.push_back(filterPass2d(m, dstW, dstH, dstW, dstH));
            break;
        }
        // This picks the larger radius, and a tie goes to y.
        float& r = radiusY < radiusX ? radiusX : radiusY;
        const int axis = radiusY < radiusX ? 0 : 1;
        plan.push_back(filterPass1d(std::min(r, kLargest1d), axis, axis == 0 ? dstW : dstH));
        // A radius under kLargest1d is fully covered by this pass. For example, r = 10 leaves
        // 7.60, then 3.94, and the pass after that finishes it.
        r = r < kLargest1d ? 0.0f : std::sqrt(std::max(r * r - kLargest1dSq, 0.0f));
    }
    return plan;
}

// The ignore flag is read with atoi and the gamma with atof. Text that is not a number reads as 0
// and clamps to 0.5.
float gammaFrom(const std::map<std::string, std::string>& settings) {
    const auto ignore = settings.find("r_ignorehwgamma");
    if (ignore != settings.end() && std::atoi(ignore->second.c_str()) != 0)
        return 1.0f;
    const auto gamma = settings.find("r_gamma");
    if (gamma == settings.end())
        return 1.0f;
    return std::clamp(float(std::atof(gamma->second.c_str())), 0.5f, 3.0f);
}

bool zFeatherFrom(const std::map<std::string, std::string>& settings) {
    auto found = settings.find("r_zFeather");
    if (found == settings.end())
        found = settings.find("r_zfeather");
    return found == settings.end() || std::atoi(found->second.c_str()) != 0;
}

// The value is read once per process, so later changes to the environment are not seen. Text that
// is not a number gives 0, which clamps to 0.01.
float specColorScaleDvar() {
    static const float scale = [] {
        const char* text = std::getenv("TLM_SPEC_SCALE");
        return text ? std::clamp(float(std::atof(text)), 0.01f, 100.0f) : 1.0f;
    }();
    return scale;
}

}  // namespace tlm::game
