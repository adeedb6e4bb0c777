// First light: a cleared target with a triangle drawn by a tiny shader, read back directly
// and again from the window it is presented to.

#include "platform/gpu_resources.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"
#include "util/png.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace first_light_gputest {

using namespace tlm::platform;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("test shader: ") + log);
    }
    return shader;
}

// A red triangle over the top-left corner of the top-left quarter, drawn into `target`.
void drawRedTriangle(const RenderTarget& target) {
    const char* vertexSource = "#version 330 core\n"
                               "layout(location = 0) in vec2 position;\n"
                               "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    const char* fragmentSource = "#version 330 core\n"
                                 "out vec4 color;\n"
                                 "void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const GLuint program = glCreateProgram();
    // Shaders are deleted right after linking; the program keeps what it needs.
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource), fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);

    const float corners[] = {-1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f};
    GpuBuffer vertices = createBuffer(BufferKind::Vertex, sizeof corners, corners);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertices.id);
    // Attribute 0 matches `layout(location = 0)`. Each vertex is two tightly packed floats, read
    // from the array buffer bound above.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);

    bindRenderTarget(target);
    // In 8-bit channels this colour reads back as 140,166,199,255 (0.55 × 255 = 140.25, 0.65 × 255
    // = 165.75, 0.78 × 255 = 198.9). That is the "sky" value the checks expect.
    glClearColor(0.55f, 0.65f, 0.78f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    releaseBuffer(vertices);
    // Framebuffer 0 is bound again so later GL calls do not draw into `target`.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<int> pixel(const std::vector<uint8_t>& rgba, int x, int y) {
    // Row y starts y × 64 pixels in, at 4 bytes per pixel. So (4,3) is at byte (3 × 64 + 4) × 4 =
    // 784.
    const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// The read-back pixels written as PNG and checked from outside by PIL.
void expectFirstLightFile(const std::vector<uint8_t>& rgba) {
    tlm::test::TempDir dir;
    const auto path = dir / "first_light.png";
    tlm::util::writePngRgba(path, rgba, kWidth, kHeight);
    // The rectangles cover the top-left 4x4 block and the area from 40,30 to 64,48, one inside the
    // triangle and one inside the cleared bottom-right quarter.
    const auto check = tlm::test::runPngCheck(path, {"--size", "64x48", "--mode", "RGBA", "--rect", "0,0,4,4:255,0,0,255:0",
                                                     "--rect", "40,30,24,18:140,166,199,255:1"});
    EXPECT_EQ(check.exitCode, 0) << check.err << check.out;
}

void expectFirstLight(const std::vector<uint8_t>& rgba) {
    // This is an assertion, not an expectation, so a wrong size stops the test before `pixel` can
    // read past the end.
    ASSERT_EQ(rgba.size(), std::size_t(kWidth * kHeight * 4));
    const std::vector<int> red = {255, 0, 0, 255};
    // These points lie in the triangle near the top left. A red (0,0) means the first row read
    // back is the top of the image.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 3}, {12, 2}, {2, 10}})
        EXPECT_EQ(pixel(rgba, x, y), red) << x << "," << y;
    const std::vector<int> sky = {140, 166, 199, 255};
    // The rest of the target keeps the clear colour: the other three quarters and the far
    // corner of the triangle's quarter.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{63, 47}, {40, 30}, {63, 0}, {0, 47}, {30, 22}}) {
        const std::vector<int> got = pixel(rgba, x, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], sky[c], 1) << x << "," << y << " channel " << c;
    }
}

TEST(FirstLight, DrawsAndReadsBackRowsFromTheTop) {
    tlm::test::sharedGpuDevice();
    // Creating, drawing, reading back and releasing must leave the live object count unchanged,
    // for both the single-sampled and the 4-sample target.
    const int before = liveGpuObjects();
    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        RenderTarget target = createRenderTarget(kWidth, kHeight, true, samples);
        drawRedTriangle(target);
        const std::vector<uint8_t> rgba = readbackRgba(target);
        expectFirstLight(rgba);
        expectFirstLightFile(rgba);
        releaseRenderTarget(target);
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

TEST(FirstLight, PresentsTheSamePixels) {
    GpuDevice& device = tlm::test::sharedGpuDevice();
    const PixelSize size = drawableSize(device);
    // The window's drawable must be the target's size, so the window readback has the same 64x48
    // layout as the checks expect.
    ASSERT_EQ(size.width, kWidth);
    ASSERT_EQ(size.height, kHeight);
    RenderTarget target = createRenderTarget(kWidth, kHeight, false);
    drawRedTriangle(target);
    blitToWindow(device, target);
    const std::vector<uint8_t> rgba = readbackWindow(device);
    expectFirstLight(rgba);
    expectFirstLightFile(rgba);
    // The target is presented only after the window pixels have been read back.
    present(device, target);
    releaseRenderTarget(target);
}

}  // namespace first_light_gputest
