#include "render/scene.hpp"

#include "support/client/gpu_fixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace scene_gputest {

using namespace tlm::platform;
using tlm::render::Scene;

TEST(Scene, DestructorLeavesTheGpuObjectsToTheirOwner) {
    tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    GpuTexture white = createTexture({});
    GpuBuffer vertices = createBuffer(BufferKind::Vertex, 64);
    {
        Scene scene;
        scene.textures.push_back(white);
        scene.vertexBuffer = vertices;
        Scene moved = std::move(scene);
    }
    EXPECT_EQ(liveGpuObjects(), before + 2);
    EXPECT_TRUE(glIsTexture(white.id));
    EXPECT_TRUE(glIsBuffer(vertices.id));
    releaseTexture(white);
    releaseBuffer(vertices);
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace scene_gputest
