// The renderer's pure rules: the MSAA setting and choice, material samplers and the
// pipeline state table.

#include "render/renderer.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace renderer_test {

using namespace tlm::render;

// The table covers each way the r_aasamples value can be read. A missing key or an empty value
// gives 4. Zero, negative and non-numeric values give 1. Other counts round down to a power of two
// and stop at 8, so 3 gives 2, 7 gives 4 and 16 gives 8. "6abc" gives 4, the same result as 6, so
// digits before trailing letters are still read.
TEST(ReadMsaaSetting, MapsTheSettingOntoACount) {
    const struct {
        const char* value;  // null: the setting is absent
        int samples;
    } cases[] = {{nullptr, 4}, {"", 4}, {"0", 1}, {"-1", 1}, {"1", 1}, {"2", 2}, {"3", 2},
                 {"4", 4},     {"7", 4}, {"8", 8}, {"16", 8}, {"x", 1}, {"6abc", 4}};
    for (const auto& c : cases) {
        // The unrelated r_gamma entry makes sure readMsaaSetting picks r_aasamples out from among
        // other settings.
        std::map<std::string, std::string> settings{{"r_gamma", "2"}};
        if (c.value)
            settings["r_aasamples"] = c.value;
        EXPECT_EQ(readMsaaSetting(settings), c.samples) << (c.value ? c.value : "absent");
    }
}

// Each case expects halving until both lists hold the count. For example, requested 4 with depth
// {1, 2} drops to 2. With colour {1, 4} and depth {1, 2}, 4 fails on depth, 2 fails on colour, and
// the result is 1.
TEST(ChooseSampleCount, HalvesWhileEitherFormatLacksTheCount) {
    const struct {
        int requested;
        std::vector<int> color, depth;
        int chosen;
    } cases[] = {
        {8, {1, 2, 4, 8}, {1, 2, 4, 8}, 8},
        {8, {1, 2, 4}, {1, 2, 4}, 4},  // largest of llvmpipe
        {4, {1, 2, 4}, {1, 2}, 2},     // colour has 4, depth does not
        {4, {1, 4}, {1, 2}, 1},
        {2, {1}, {1}, 1},
        {1, {1, 2, 4}, {1, 2, 4}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseSampleCount(c.requested, c.color, c.depth), c.chosen) << c.requested;
}

// 16.0f is the last argument to materialSamplerDesc, and it is exactly the anisotropy expected in
// the default case. The other cases expect 1.0f, so anisotropy is turned on only by that default.
TEST(MaterialSamplerDesc, FollowsTheBitsAndTheFilterDefault) {
    const struct {
        uint8_t bits;
        int texFilter;
        SamplerDesc desc;
    } cases[] = {
        // byte 0 takes the default of texFilter 4: trilinear, anisotropic, repeating
        {0x00, 4, {true, true, {false, false, false}, 16.0f, 1000.0f}},
        // bits 1, 4, 5, 6: linear, clamped, no mips
        {0x72, 4, {true, false, {true, true, true}, 1.0f, 0.0f}},
        {0x00, 0, {false, false, {false, false, false}, 1.0f, 0.0f}},
        {0x00, 2, {true, false, {false, false, false}, 1.0f, 1000.0f}},
        {0x10, 3, {true, true, {true, false, false}, 1.0f, 1000.0f}},
        {0x85, 1, {false, false, {false, false, false}, 1.0f, 1000.0f}},  // bit 7 ignored
    };
    for (const auto& c : cases) {
        const SamplerDesc got = materialSamplerDesc(c.bits, c.texFilter, 16.0f);
        EXPECT_EQ(got.linear, c.desc.linear) << int(c.bits);
        EXPECT_EQ(got.mipLinear, c.desc.mipLinear) << int(c.bits);
        EXPECT_EQ(got.clamp, c.desc.clamp) << int(c.bits);
        EXPECT_EQ(got.anisotropy, c.desc.anisotropy) << int(c.bits);
        EXPECT_EQ(got.maxLod, c.desc.maxLod) << int(c.bits);
    }
}

TEST(PipelineStates, KindsBlendAndWriteDepthAsTheirTechniqueAsks) {
    using B = BlendFactor;
    const struct {
        int kind;
        BlendState blend;
        DepthMode depth;
    } cases[] = {
        {0, {}, DepthMode::TestWrite},
        {1, {}, DepthMode::TestWrite},
        {2, {true, B::SrcAlpha, B::OneMinusSrcAlpha, B::One, B::OneMinusSrcAlpha}, DepthMode::Test},
        {3, {true, B::One, B::One, B::One, B::OneMinusSrcAlpha}, DepthMode::Test},
        {4, {true, B::DstColor, B::Zero, B::One, B::OneMinusSrcAlpha}, DepthMode::Test},
    };
    for (const auto& c : cases) {
        // Each variant index maps to a bias level and a cull mode as i / 3 and i % 3. Index 4
        // gives bias 1 and cull 1. plainPipeline must equal index 0, which is bias 0 and cull 0.
        const PipelineVariants variants = kindVariants(c.kind, 4);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const PipelineState& state = variants[i];
            EXPECT_TRUE(state.blend == c.blend) << c.kind;
            EXPECT_EQ(state.depth, c.depth) << c.kind;
            EXPECT_EQ(state.biasLevel, int(i / 3)) << c.kind;
            EXPECT_EQ(state.cull, int(i % 3)) << c.kind;
            EXPECT_EQ(state.samples, 4);
            // Only kind 1 turns on alpha-to-coverage here at 4 samples. The last check shows it
            // stays off for alpha-tested pipelines at 1 sample.
            EXPECT_EQ(state.alphaToCoverage, c.kind == 1) << c.kind;
        }
        EXPECT_TRUE(plainPipeline(c.kind, 4) == variants[0]);
    }
    EXPECT_FALSE(kindPipeline(kKindAlphaTested, 0, kCullNone, 1).alphaToCoverage);
}

}  // namespace renderer_test
