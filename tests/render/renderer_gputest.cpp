// The renderer's programs and pipeline states on the shared GL context.

#include "render/renderer.hpp"

#include "support/client/gpu_fixture.hpp"

#include <epoxy/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace renderer_gputest {

using namespace tlm::render;
using tlm::platform::TextureFormat;

GLint blockSize(GLuint program, const char* name) {
    const GLuint index = glGetUniformBlockIndex(program, name);
    if (index == GL_INVALID_INDEX)
        return -1;
    GLint size = 0;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

TEST(Renderer, InitLinksEveryProgramWithBlocksOfTheRecordSizes) {
    auto& gpu = tlm::test::sharedGpuDevice();
    Renderer renderer;
    renderer.init(gpu, TextureFormat::Rgba8, 1);
    for (const ProgramDesc& desc : programDescs()) {
        const GLuint program = renderer.program(desc.id);
        ASSERT_TRUE(glIsProgram(program)) << desc.fragmentEntry;
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked) << desc.fragmentEntry;
    }
    struct Block {
        ProgramId program;
        const char* name;
        std::size_t size;
    };
    const Block blocks[] = {
        {ProgramId::Main, "VertexUniforms", sizeof(VertexUniforms)},
        {ProgramId::Main, "GameTime", sizeof(GameTimeUniforms)},
        {ProgramId::Main, "FragmentUniforms", sizeof(FragmentUniforms)},
        {ProgramId::Spec, "SpecVertexUniforms", sizeof(SpecVertexUniforms)},
        {ProgramId::Spec, "FragmentUniforms", sizeof(FragmentUniforms)},
        {ProgramId::Feather, "EffectVertexUniforms", sizeof(EffectVertexUniforms)},
        {ProgramId::Distort, "EffectVertexUniforms", sizeof(EffectVertexUniforms)},
        {ProgramId::Dlight, "DlightUniforms", sizeof(DlightUniforms)},
        {ProgramId::Objective, "ObjectiveUniforms", sizeof(ObjectiveUniforms)},
        {ProgramId::Floatz, "FloatzUniforms", sizeof(FloatzUniforms)},
        {ProgramId::GlowSetup, "GlowUniforms", sizeof(GlowUniforms)},
        {ProgramId::GlowBlur, "FilterUniforms", sizeof(FilterUniforms)},
        {ProgramId::Gamma, "GammaUniforms", sizeof(GammaUniforms)},
        {ProgramId::Water, "FragmentUniforms", sizeof(FragmentUniforms)},
    };
    for (const Block& block : blocks)
        EXPECT_EQ(blockSize(renderer.program(block.program), block.name), GLint(block.size)) << block.name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    renderer.release();
    EXPECT_EQ(renderer.program(ProgramId::Main), 0u);
}

TEST(Renderer, BrokenEntryPointNamesItselfAndCarriesTheDriverLog) {
    tlm::test::sharedGpuDevice();
    const std::string source = std::string(kShaderSource) + "\n#ifdef TLM_FS_BROKEN\nvoid main() { noSuchFunction(); }\n#endif\n";
    const ProgramDesc broken{ProgramId::Sky, "vs_sky", "fs_broken", "sky shaders", "sky pipeline", {}};
    try {
        linkProgram(source, broken, false);
        FAIL() << "a broken entry point linked";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("sky shaders: fs_broken: "));
        EXPECT_THAT(error.what(), testing::HasSubstr("noSuchFunction"));
    }
}

}  // namespace renderer_gputest
