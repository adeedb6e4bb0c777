/*
 * Turns material sampler bytes and a few fixed settings into OpenGL sampler objects.
 * materialSamplerDesc decodes a byte into a SamplerDesc, and createSampler builds the GL object
 * from it. The Renderer keeps four fixed samplers plus a cache of material samplers indexed by the
 * byte's low seven bits. setTextureFilter empties that cache, so later matSampler calls rebuild
 * samplers under the new filter and anisotropy.
 */
#include "render/renderer.hpp"

#include <epoxy/gl.h>

#include <algorithm>

namespace tlm::render {

namespace {

// The bits an unfiltered byte gets, by `texFilter`.
constexpr uint8_t kDefaultFilterBits[5] = {0x01, 0x02, 0x06, 0x0A, 0x0B};

}  // namespace

SamplerDesc materialSamplerDesc(uint8_t bits, int texFilter, float maxAnisotropy) {
    // Bit 0x80 is dropped, matching the cache index in matSampler. Example: 0x93 becomes 0x13,
    // whose low nibble is nonzero, so no default is added. Linear is set, mipLinear is not, and
    // only S clamps. (b & 3) == 3 gives maxAnisotropy, and (b & 0x0C) == 0 gives maxLod 0.
    uint8_t b = bits & 0x7F;
    // Out-of-range texFilter values are clamped to the table's five entries.
    if ((b & 0x0F) == 0)
        b |= kDefaultFilterBits[std::clamp(texFilter, 0, 4)];
    SamplerDesc desc;
    desc.linear = (b & 0x02) != 0;
    desc.mipLinear = (b & 0x08) != 0;
    desc.clamp = {(b & 0x10) != 0, (b & 0x20) != 0, (b & 0x40) != 0};
    desc.anisotropy = (b & 0x03) == 0x03 ? maxAnisotropy : 1.0f;
    desc.maxLod = (b & 0x0C) != 0 ? 1000.0f : 0.0f;
    return desc;
}

uint32_t createSampler(const SamplerDesc& desc, float maxDeviceAnisotropy) {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    if (!sampler)
        tlm::platform::gpuFail("sampler");
    const GLenum filter = desc.linear ? GL_LINEAR : GL_NEAREST;
    const GLenum minFilter = desc.linear ? (desc.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                         : (desc.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(filter));
    const GLenum axes[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    for (int i = 0; i < 3; ++i)
        glSamplerParameteri(sampler, axes[i], desc.clamp[std::size_t(i)] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLod);
    // A device limit of 1 or less gets no anisotropy parameter; otherwise the wanted value is kept
    // between 1 and the limit.
    if (maxDeviceAnisotropy > 1.0f)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::clamp(desc.anisotropy, 1.0f, maxDeviceAnisotropy));
    return sampler;
}

void releaseSampler(uint32_t& sampler) {
    if (sampler)
        glDeleteSamplers(1, &sampler);
    // Zeroing makes repeat calls harmless, and matSampler reads 0 as not yet created.
    sampler = 0;
}

void Renderer::buildSamplers() {
    const float deviceAnisotropy = device ? device->caps.maxAnisotropy : 1.0f;
    SamplerDesc trilinear;
    trilinear.linear = true;
    trilinear.mipLinear = true;
    trilinear.anisotropy = 8.0f;
    trilinearSampler = createSampler(trilinear, deviceAnisotropy);

    SamplerDesc linearClamp;
    linearClamp.linear = true;
    linearClamp.mipLinear = true;
    linearClamp.clamp = {true, true, true};
    linearClampSampler = createSampler(linearClamp, deviceAnisotropy);

    SamplerDesc nearestClamp = linearClamp;
    nearestClamp.linear = false;
    nearestClamp.mipLinear = false;
    nearestClampSampler = createSampler(nearestClamp, deviceAnisotropy);

    SamplerDesc nearestMip;
    nearestMip.linear = true;
    linearNearestMipSampler = createSampler(nearestMip, deviceAnisotropy);
}

uint32_t Renderer::matSampler(uint8_t bits) {
    // Indices run up to 127, so samplerCache needs at least 128 entries; the reference lets a new
    // sampler be stored in place.
    uint32_t& cached = samplerCache[bits & 0x7F];
    if (!cached)
        cached = createSampler(materialSamplerDesc(bits, texFilter, maxAnisotropy), device ? device->caps.maxAnisotropy : 1.0f);
    return cached;
}

void Renderer::releaseSamplerCache() {
    for (uint32_t& sampler : samplerCache)
        releaseSampler(sampler);
}

void Renderer::setTextureFilter(int filter, float anisotropy) {
    if (filter == texFilter && anisotropy == maxAnisotropy)
        return;
    // Only cached material samplers are dropped; the four fixed samplers keep their settings.
    releaseSamplerCache();
    texFilter = filter;
    maxAnisotropy = anisotropy;
}

}  // namespace tlm::render
