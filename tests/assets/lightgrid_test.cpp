#include "assets/lightgrid.hpp"
#include "support/bytes.hpp"
#include "support/lightgrid_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace tlm::assets;
using tlm::test::Bytes;
using tlm::test::LightGridPoint;
using tlm::test::lightGridCoeffLump;
using tlm::test::lightGridPointLump;

namespace {

using Record = std::array<uint8_t, 24>;
using Vec = std::array<float, 3>;

Record filled(uint8_t value) {
    Record r;
    r.fill(value);
    return r;
}

// World position (0, 0, 0) lies in cell (4096, 4096, 2048).
constexpr int32_t kX = 4096, kY = 4096, kZ = 2048;

// The points around cell (kX, kY, kZ) whose bit is set in `present`; corner i uses
// coefficient record i and is flagged when its bit is set in `flagged`.
std::string cornerPoints(unsigned present, unsigned flagged) {
    std::vector<LightGridPoint> points;
    for (int i = 0; i < 8; ++i)
        if (present >> i & 1)
            points.push_back({kX + (i & 1), kY + ((i >> 1) & 1), kZ + (i >> 2), bool(flagged >> i & 1), uint16_t(i)});
    return lightGridPointLump(points);
}

std::string eightRecords(uint8_t (*value)(int)) {
    std::vector<Record> records;
    for (int i = 0; i < 8; ++i) records.push_back(filled(value(i)));
    return lightGridCoeffLump(records);
}

}  // namespace

TEST(LightGrid, RejectsBadLumps) {
    const struct {
        std::string points, coeffs;
        const char* message;
    } cases[] = {
        {std::string(12, '\0'), "", "lightgrid: bad lump size"},
        {"", std::string(25, '\0'), "lightgrid: bad lump size"},
        {std::string(8, '\0'), "", "lightgrid: coefficient index out of range"},
        {Bytes().u32(0).u8(0).u8(0).u16(2).str(), std::string(48, '\0'), "lightgrid: coefficient index out of range"},
    };
    for (const auto& c : cases) {
        try {
            LightGrid grid(c.points, c.coeffs);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(LightGrid, EmptyGridFindsNoLight) {
    LightGrid grid("", "");
    LightGridCoeffs out;
    out[1][3] = 7.0f;
    float flagged = 3.0f;
    EXPECT_FALSE(grid.sample({0, 0, 0}, out, flagged));
    for (const auto& channel : out)
        for (float c : channel) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(flagged, 0.0f);
}

TEST(LightGrid, ReadsPointFields) {
    std::string points = Bytes().u32(0x80100200u).u8(0x59).u8(0xAB).u16(1).str();
    LightGrid grid(points, std::string(48, '\0'));
    ASSERT_EQ(grid.points.size(), 1u);
    EXPECT_EQ(grid.points[0].key, 0x80100200u);
    EXPECT_EQ(grid.points[0].cell, 0x59);
    EXPECT_EQ(grid.points[0].reserved, 0xAB);
    EXPECT_EQ(grid.points[0].coeff, 1);
    EXPECT_EQ(grid.coeffs.size(), 2u);
}

TEST(LightGrid, FindsCellsByHandComputedKeys) {
    // Keys and cell bytes worked out by hand from the cell numbers:
    //   (4096, 4096, 2048): key 0x80100200, pattern 0x00
    //   (5, 9, 6): ((5 << 11) & 0xFFE000 = 0x2000 | 9 & 0xFFFFFC = 8) << 8 | 6 >> 2 = 0x200801,
    //              pattern 1 << 6 | 1 << 4 | 2 << 2 = 0x58
    //   (-1, -1, -1): (0xFFE000 | 0xFFFFFC) << 8 | -1 = 0xFFFFFFFF, pattern 0xFC
    Bytes points;
    points.u32(0x200801u).u8(0x59).u8(0).u16(1);     // flagged
    points.u32(0x80100200u).u8(0x00).u8(0).u16(0);
    points.u32(0xFFFFFFFFu).u8(0xFC).u8(0).u16(2);
    LightGrid grid(points.str(), std::string(72, '\0'));
    const struct {
        int32_t x, y, z;
        int coeff;  // -1: not found
    } cases[] = {
        {4096, 4096, 2048, 0}, {5, 9, 6, 1},  {-1, -1, -1, 2}, {5, 9, 7, -1},
        {4, 9, 6, -1},         {5, 10, 6, -1}, {4097, 4096, 2048, -1},
    };
    for (const auto& c : cases) {
        const LightGridEntry* e = grid.find(c.x, c.y, c.z);
        if (c.coeff < 0) {
            EXPECT_EQ(e, nullptr) << c.x << " " << c.y << " " << c.z;
        } else {
            ASSERT_NE(e, nullptr) << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(e->coeff, c.coeff);
        }
    }
}

TEST(LightGrid, FindsExactlyThePointsOfABlock) {
    // Cells 0..11 on each axis, crossing the 4-cell steps of the key, with every third
    // cell left out.
    auto kept = [](int x, int y, int z) { return (x + 2 * y + 5 * z) % 3 != 0; };
    std::vector<LightGridPoint> points;
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 12; ++y)
            for (int z = 0; z < 12; ++z)
                if (kept(x, y, z)) points.push_back({x, y, z, (x & 1) == 1, uint16_t(x * 144 + y * 12 + z)});
    LightGrid grid(lightGridPointLump(points), std::string(24 * 1728, '\0'));
    for (int x = -1; x <= 12; ++x)
        for (int y = -1; y <= 12; ++y)
            for (int z = -1; z <= 12; ++z) {
                const LightGridEntry* e = grid.find(x, y, z);
                bool inside = x >= 0 && x < 12 && y >= 0 && y < 12 && z >= 0 && z < 12;
                if (inside && kept(x, y, z)) {
                    ASSERT_NE(e, nullptr) << x << " " << y << " " << z;
                    EXPECT_EQ(e->coeff, x * 144 + y * 12 + z);
                } else {
                    EXPECT_EQ(e, nullptr) << x << " " << y << " " << z;
                }
            }
}

TEST(LightGrid, SameCellWithOtherFlagIsTheSamePointAndTheFirstWins) {
    std::string points = lightGridPointLump({{100, 200, 30, true, 0}, {100, 200, 30, false, 1}});
    LightGrid grid(points, lightGridCoeffLump({filled(0), filled(0)}));
    const LightGridEntry* e = grid.find(100, 200, 30);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->coeff, 0);
    EXPECT_EQ(e->cell & 1, 1);
}

TEST(LightGrid, SampleOnACornerTakesThatPointAlone) {
    Record layout;
    for (uint8_t i = 0; i < 24; ++i) layout[i] = i;
    LightGrid grid(lightGridPointLump({{kX, kY, kZ, false, 0}}), lightGridCoeffLump({layout}));
    LightGridCoeffs out;
    float flagged = 1.0f;
    ASSERT_TRUE(grid.sample({0, 0, 0}, out, flagged));
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 8; ++b) EXPECT_FLOAT_EQ(out[k][b], float(8 * k + b) / 255.0f) << k << " " << b;
    EXPECT_EQ(flagged, 0.0f);
}

TEST(LightGrid, SampleOnACornerWithThatPointMissingFindsNothing) {
    LightGrid grid(cornerPoints(0xFE, 0xFF),
                   eightRecords([](int) -> uint8_t { return 200; }));
    LightGridCoeffs out;
    float flagged = 1.0f;
    EXPECT_FALSE(grid.sample({0, 0, 0}, out, flagged));
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(flagged, 0.0f);
}

TEST(LightGrid, SampleBlendsTheCornersThatExist) {
    // Corner i has every byte (i + 1) * 10. Weights for fractions (fx, fy, fz):
    //   ws = [(fx if i&1 else 1-fx)*(fy if i&2 else 1-fy)*((1-fz) if i<4 else fz) for i in range(8)]
    // All eight corners at (8, 16, 48), fractions (0.25, 0.5, 0.75), corners 4-7 flagged:
    //   ws -> [0.09375, 0.03125, 0.09375, 0.03125, 0.28125, 0.09375, 0.28125, 0.09375], sum 1.0
    //   sum(w*(i+1)*10 for i,w in enumerate(ws))/255 -> 0.20588235294117646; sum(ws[4:]) -> 0.75
    // Lower corners 0-3 at (8, 16, 32), fractions (0.25, 0.5, 0.5), corner 0 flagged:
    //   ws[:4] -> [0.1875, 0.0625, 0.1875, 0.0625], total 0.5, so everything is doubled:
    //   sum(w*(i+1)*10 for i,w in enumerate(ws[:4]))/255/0.5 -> 0.08823529411764706; 0.1875/0.5 -> 0.375
    const struct {
        unsigned present, flagged;
        Vec position;
        double coeff, share;
    } cases[] = {
        {0xFF, 0xF0, {8, 16, 48}, 0.20588235294117646, 0.75},
        {0x0F, 0x01, {8, 16, 32}, 0.08823529411764706, 0.375},
    };
    for (const auto& c : cases) {
        LightGrid grid(cornerPoints(c.present, c.flagged),
                       eightRecords([](int i) -> uint8_t { return uint8_t((i + 1) * 10); }));
        LightGridCoeffs out;
        float flagged = 0;
        ASSERT_TRUE(grid.sample(c.position, out, flagged));
        for (const auto& channel : out)
            for (float v : channel) EXPECT_NEAR(v, c.coeff, 1e-6) << c.present;
        EXPECT_NEAR(flagged, c.share, 1e-6) << c.present;
    }
}

TEST(LightGrid, RescaleOnlyBelowTheThreshold) {
    // Every byte 255, corner 7 missing, fy = fz = 0.5; the blend is the total weight unless
    // it is rescaled. Missing weight fx * 0.25:
    //   X = 0.5 -> fx = 1/64, total 1 - 1/256 = 0.99609375 (kept)
    //   X = 4   -> fx = 1/8,  total 1 - 1/32  = 0.96875 (< 0.98: rescaled to 1)
    LightGrid grid(cornerPoints(0x7F, 0),
                   eightRecords([](int) -> uint8_t { return 255; }));
    const struct {
        float x;
        float expected;
    } cases[] = {{0.5f, 0.99609375f}, {4.0f, 1.0f}};
    for (const auto& c : cases) {
        LightGridCoeffs out;
        float flagged;
        ASSERT_TRUE(grid.sample({c.x, 16, 32}, out, flagged));
        EXPECT_NEAR(out[2][7], c.expected, 1e-6) << c.x;
    }
}

TEST(LightGrid, SampleFarOutsideTheGridFindsNothing) {
    LightGrid grid(cornerPoints(0xFF, 0),
                   eightRecords([](int) -> uint8_t { return 255; }));
    const float inf = std::numeric_limits<float>::infinity();
    for (Vec p : {Vec{inf, 0, 0}, Vec{0, -inf, 0}, Vec{0, 0, std::numeric_limits<float>::quiet_NaN()}, Vec{1e30f, 0, 0}}) {
        LightGridCoeffs out;
        float flagged;
        EXPECT_FALSE(grid.sample(p, out, flagged));
        EXPECT_EQ(out[0][0], 0.0f);
    }
}

TEST(LightGrid, BasisWeightsByHand) {
    // (1, 0, 0): pa = 0.81649655 = m, pb = pc = -m/2, so A = s(1) = 1, B = C = s(0.25) = 0.15625
    // and the complements s(0.75) = 0.84375:
    //   w1 = 0.84375^2 = 0.7119140625, w3 = w5 = 0.15625 * 0.84375 = 0.1318359375,
    //   w7 = 0.15625^2 = 0.0244140625, the rest 0.
    // (0, 0, 0): m = 1e-6, A = B = C = 0.5, every weight 1/8.
    // (0, 0, 1): pa = pb = pc = m, so only w7 = 1.
    // Axis a: pb = pc = 0, A = 1, B = C = 0.5: w1 = w3 = w5 = w7 = 0.25.
    const struct {
        Vec direction;
        std::array<double, 8> weights;
    } cases[] = {
        {{1, 0, 0}, {0, 0.7119140625, 0, 0.1318359375, 0, 0.1318359375, 0, 0.0244140625}},
        {{0, 0, 0}, {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}},
        {{0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {{0.81649655f, 0, 0.57735026f}, {0, 0.25, 0, 0.25, 0, 0.25, 0, 0.25}},
    };
    for (const auto& c : cases) {
        std::array<float, 8> w = LightGrid::weights(c.direction);
        for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-6) << c.direction[0] << " basis " << i;
    }
}

TEST(LightGrid, EvaluateBlendsTheBasisCoefficients) {
    LightGridCoeffs coeffs;
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < 8; ++i) coeffs[k][i] = float(i + 1) * float(k + 1) * 0.125f;
    // Channel k is (k + 1) / 8 times: mean of 1..8 = 4.5 for (0, 0, 0); 8 for (0, 0, 1);
    // the mean of 2, 4, 6, 8 = 5 along axis a; for (1, 0, 0)
    //   2*0.7119140625 + 4*0.1318359375 + 6*0.1318359375 + 8*0.0244140625 = 2.9375
    const struct {
        Vec direction;
        double base;
    } cases[] = {{{0, 0, 0}, 4.5}, {{0, 0, 1}, 8}, {{0.81649655f, 0, 0.57735026f}, 5}, {{1, 0, 0}, 2.9375}};
    for (const auto& c : cases) {
        Vec colour = LightGrid::evaluate(coeffs, c.direction);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(colour[k], c.base * (k + 1) * 0.125, 1e-5) << c.base << " " << k;
    }
}
