#include "render/renderer.hpp"

namespace tlm::render {

// One GLSL 330 core text. The loader puts "#version 330 core", TLM_VERTEX or TLM_FRAGMENT,
// the entry's define (TLM_VS_MAIN, TLM_FS_SKY, ...) and TLM_ZERO_TO_ONE in front.
const std::string_view kShaderSource = R"glsl(
// ---- prelude -------------------------------------------------------------------------------
#ifdef TLM_VERTEX
#define VARYING out
#else
#define VARYING in
out vec4 fragColor;
#endif
#if defined(TLM_FS_COPY) || defined(TLM_FS_GAMMA) || defined(TLM_FS_FEEDBACK_BLEND) || defined(TLM_FS_GLOW_SETUP) || \
    defined(TLM_FS_GLOW_BLUR) || defined(TLM_FS_GLOW_COMPOSITE)
#define TLM_FULL_SCREEN
#endif

#ifdef TLM_VERTEX
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec2 inUv;
layout(location = 4) in vec2 inLmUv;
layout(location = 5) in vec3 inLight;
layout(location = 6) in vec3 inTangent;
layout(location = 7) in vec3 inBinormal;
layout(location = 8) in vec2 inWave;
invariant gl_Position;

#if defined(TLM_VS_SPEC)
layout(std140) uniform SpecVertexUniforms { mat4 viewProj; vec4 eye; mat4 model; vec4 sun; } vx;
#elif defined(TLM_VS_DISTORT) || defined(TLM_VS_FEATHER)
layout(std140) uniform EffectVertexUniforms {
    mat4 viewProj; vec4 eye; mat4 model; vec4 parms; vec4 outMin; vec4 outInv;
} vx;
#elif !defined(TLM_VS_FS)
layout(std140) uniform VertexUniforms { mat4 viewProj; vec4 eye; mat4 model; } vx;
#endif
#if defined(TLM_VS_MAIN)
layout(std140) uniform GameTime { vec4 gameTime; };
#endif

// Every pass over the same triangles computes depth with this one expression.
vec4 worldPosition(mat4 model, vec3 p) { return model * vec4(p, 1.0); }
vec4 clipPosition(mat4 viewProj, vec4 world) { return viewProj * world; }
// Adds the constant bias and maps clip depth 0..1 onto GL's -1..1 when the context lacks
// clip control.
vec4 finishClip(vec4 clip, float bias) {
    clip.z += bias * clip.w;
#if !TLM_ZERO_TO_ONE
    clip.z = 2.0 * clip.z - clip.w;
#endif
    return clip;
}
#endif

#ifdef TLM_FRAGMENT
#if defined(TLM_FS_MAIN) || defined(TLM_FS_SPEC) || defined(TLM_FS_WATER)
layout(std140) uniform FragmentUniforms {
    vec4 sunDirection; vec4 sunColor; vec4 lmWeights; vec4 params; vec4 ambient; vec4 scroll;
    vec4 fogParams; vec4 fogColor; vec4 probe[6];
} fu;
#endif
#if defined(TLM_FS_DLIGHT)
layout(std140) uniform DlightUniforms {
    vec4 light; vec4 color; vec4 params; vec4 eye; vec4 ramp[4]; vec4 detail;
} du;
#endif
#if defined(TLM_FS_OBJECTIVE)
layout(std140) uniform ObjectiveUniforms { vec4 forward; } ou;
#endif
#if defined(TLM_FS_FLOATZ)
layout(std140) uniform FloatzUniforms { vec4 params; } zu;
#endif
#if defined(TLM_FS_GLOW_SETUP) || defined(TLM_FS_GLOW_COMPOSITE)
layout(std140) uniform GlowUniforms { vec4 a; vec4 b; vec4 c; vec4 d; } gu;
#endif
#if defined(TLM_FS_GLOW_BLUR)
layout(std140) uniform FilterUniforms { vec4 taps[8]; vec4 count; } filt;
#endif
#if defined(TLM_FS_GAMMA) || defined(TLM_FS_FEEDBACK_BLEND)
layout(std140) uniform GammaUniforms { vec4 value; } gam;
#endif

const vec3 kLuminance = vec3(0.299, 0.587, 0.114);

// Fog visibility: exp(dist * density) with a density, else dist * scale + shift; 1 without fog.
float fogVisibility(vec4 fogParams, float dist) {
#if defined(TLM_MAIN_FOG) && !TLM_MAIN_FOG
    return 1.0;
#endif
    if (fogParams.x == 0.0)
        return 1.0;
    float f = fogParams.w != 0.0 ? exp(dist * fogParams.w) : dist * fogParams.y + fogParams.z;
    return clamp(f, 0.0, 1.0);
}
vec3 applyFog(vec4 fogParams, vec3 fogColor, vec3 color, float dist) {
    return mix(fogColor, color, fogVisibility(fogParams, dist));
}

// Alpha test: code 0 none, 1 alpha >= 128/255, 2 alpha > 0, 3 alpha < 128/255; plus 8 drawn
// with alpha-to-coverage; -1 forces alpha 1. False when the fragment is dropped.
bool alphaPasses(float code, float a) {
    int c = int(code);
    if (c >= 8)
        c -= 8;
    if (c == 1) return a >= 128.0 / 255.0;
    if (c == 2) return a > 0.0;
    if (c == 3) return a < 128.0 / 255.0;
    return true;
}
// The alpha written for a code: coverage codes sharpen the edge around 128/255.
float alphaOut(float code, float a) {
    if (code < 0.0)
        return 1.0;
    if (int(code) == 9)
        return clamp((a - 128.0 / 255.0) / max(fwidth(a), 1.0 / 255.0) + 0.5, 0.0, 1.0);
    return a;
}

// The light-grid probe: the normal on three fixed directions, smoothstep weights of the
// eight corners, whose colours the six vectors hold (R0, R1, G0, G1, B0, B1).
float smooth3(float t) { return t * t * (3.0 - 2.0 * t); }
vec3 probeLight(vec4 probe[6], vec3 n) {
    float pa = dot(n, vec3(0.81649655, 0.0, 0.57735026));
    float pb = dot(n, vec3(-0.40824828, 0.70710677, 0.57735026));
    float pc = dot(n, vec3(-0.40824828, -0.70710677, 0.57735026));
    float m = max(max(abs(pa), abs(pb)), max(abs(pc), 1e-6));
    float A = smooth3((pa / m + 1.0) / 2.0);
    float B = smooth3((pb / m + 1.0) / 2.0);
    float C = smooth3((pc / m + 1.0) / 2.0);
    float nA = 1.0 - A, nB = 1.0 - B, nC = smooth3((1.0 - pc / m) / 2.0);
    vec4 lo = vec4(nA * nB * nC, A * nB * nC, nA * B * nC, A * B * nC);
    vec4 hi = vec4(nA * nB * C, A * nB * C, nA * B * C, A * B * C);
    return vec3(dot(probe[0], lo) + dot(probe[1], hi), dot(probe[2], lo) + dot(probe[3], hi),
                dot(probe[4], lo) + dot(probe[5], hi));
}

// Lighting modes 0 to 3 (4 and 5 are colour rules of fs_main). `coeffs` are the three
// coefficient layers of a lightmap texel, `sunSample` its sun visibility.
vec3 lightFixed(vec3 n, vec3 sunDir, vec3 sunColor) {
    return vec3(0.45) + 0.6 * max(dot(n, sunDir), 0.0) * sunColor;
}
vec3 lightLightmap(sampler2DArray coeffs, vec2 lmUv, vec4 weights, float scale, float sunSample, vec3 n,
                   vec3 sunDir, vec3 sunColor) {
    vec3 baked = vec3(dot(texture(coeffs, vec3(lmUv, 0.0)), weights), dot(texture(coeffs, vec3(lmUv, 1.0)), weights),
                      dot(texture(coeffs, vec3(lmUv, 2.0)), weights));
    return baked * scale + sunSample * max(dot(n, sunDir), 0.0) * sunColor;
}
// The colour map with the detail map, centred on 0.5, added when `on`.
vec4 withDetail(vec4 tex, sampler2D detail, vec2 uv, bool on) {
    if (on)
        tex.rgb += texture(detail, uv).rgb - 0.5;
    return tex;
}
vec3 lightEntity(vec3 ambient, float sunVisibility, vec3 n, vec3 sunDir, vec3 sunColor) {
    return ambient + sunVisibility * max(dot(n, sunDir), 0.0) * sunColor;
}
// A normal bent by a normal map's alpha and green over the tangent frame.
vec3 bentNormal(vec3 n, vec3 t, vec3 b, vec4 map) {
    return normalize(n + (2.0 * map.a - 1.0) * t + (2.0 * map.g - 1.0) * b);
}
#endif

// ---- vs_main: scene, model and overlay surfaces, with the flag cloth wave --------------------
#if defined(TLM_VS_MAIN) || defined(TLM_FS_MAIN) || defined(TLM_FS_OBJECTIVE)
VARYING vec3 vNormal;
VARYING vec4 vColor;
VARYING vec2 vUv;
VARYING vec2 vLmUv;
VARYING vec3 vLight;
VARYING vec3 vToVertex;
#endif

#ifdef TLM_VS_MAIN
const float kTwoPi = 6.2831853;
// Three waves: (du, dv) = direction / wavelength, speed, amplitude, and the amplitude of the
// slopes along u and v.
const vec4 kWaveShape[3] = vec4[3](vec4(0.5766266, 0.04032166, 0.9, 1.5), vec4(1.313077, -0.2315309, 1.5, 0.6),
                                   vec4(3.1158898, 0.83490014, 1.2, 0.34));
const vec2 kWaveSlope[3] = vec2[3](vec2(0.8649399, 0.060482487), vec2(0.7878462, -0.13891855),
                                   vec2(1.0594026, 0.28386605));

void main() {
    vec3 p = inPosition;
    vec3 n = inNormal;
    if (inWave.x != 0.0) {
        float sum = 0.0;
        vec2 slope = vec2(0.0);
        for (int i = 0; i < 3; ++i) {
            float phase = kTwoPi * (kWaveShape[i].x * (1.0 - inUv.x) + kWaveShape[i].y * (1.0 - inUv.y) +
                                    kWaveShape[i].z * gameTime.w);
            sum += kWaveShape[i].w * sin(phase);
            slope += kWaveSlope[i] * cos(phase);
        }
        p += n * (5.0 * inWave.x * sum * inWave.y);
        vec2 tilt = inWave.x * atan(slope);
        n = normalize(n - sin(tilt.x) * inTangent - sin(tilt.y) * inBinormal);
    }
    vec4 world = worldPosition(vx.model, p);
    gl_Position = finishClip(clipPosition(vx.viewProj, world), vx.eye.w);
    vNormal = mat3(vx.model) * n;
    vColor = inColor;
    vUv = inUv;
    vLmUv = inLmUv;
    vLight = inLight;
    vToVertex = world.xyz - vx.eye.xyz;
}
#endif

// ---- fs_main ------------------------------------------------------------------------------
#ifdef TLM_FS_MAIN
uniform sampler2D colorMap;
uniform sampler2DArray lightmapCoeffs;
uniform sampler2D lightmapSun;
uniform sampler2D detailMap;

void main() {
    vec2 uv = vUv - vec2(0.0, fu.scroll.x);
#ifdef TLM_MAIN_DETAIL
    const bool detailOn = TLM_MAIN_DETAIL != 0;
#else
    bool detailOn = fu.scroll.y != 0.0;
#endif
    vec4 base = withDetail(texture(colorMap, uv), detailMap, uv * fu.scroll.zw, detailOn) * vColor;
    if (!alphaPasses(fu.params.x, base.a))
        discard;
    float dist = length(vToVertex);
#ifdef TLM_MAIN_MODE
    const int mode = TLM_MAIN_MODE;
#else
    int mode = int(fu.params.y);
#endif
    if (mode == 4 || mode == 5) {
        vec3 multiply = vec3(1.0 - base.a) + base.rgb * base.a;
        if (mode == 4) {
            fragColor = vec4(multiply, base.a);
            return;
        }
        fragColor = vec4((vec3(1.0) - multiply) * fu.fogColor.rgb * (1.0 - fogVisibility(fu.fogParams, dist)), 0.0);
        return;
    }
    vec3 n = normalize(vNormal);
    vec3 sunDir = fu.sunDirection.xyz;
    vec3 light;
    if (fu.params.w != 0.0) {
        light = vec3(1.0);
    } else if (mode == 3) {
        vec3 ambient = fu.sunDirection.w == 1.0 ? probeLight(fu.probe, n) : fu.ambient.rgb;
        light = lightEntity(ambient, fu.ambient.w, n, sunDir, fu.sunColor.rgb);
    } else if (mode == 2) {
        light = vLight;
    } else if (mode == 1) {
        light = lightLightmap(lightmapCoeffs, vLmUv, fu.lmWeights, fu.params.z, texture(lightmapSun, vLmUv).r, n,
                              sunDir, fu.sunColor.rgb);
    } else {
        light = lightFixed(n, sunDir, fu.sunColor.rgb);
    }
#if defined(TLM_MAIN_FOG) && !TLM_MAIN_FOG
    vec3 color = base.rgb * light;
#else
    vec3 color = applyFog(fu.fogParams, fu.fogColor.rgb, base.rgb * light, dist);
#endif
    fragColor = vec4(color, alphaOut(fu.params.x, base.a));
}
#endif

// ---- fs_objective: the pulsing silhouette ---------------------------------------------------
#ifdef TLM_FS_OBJECTIVE
uniform sampler2D colorMap;

void main() {
    vec4 tex = texture(colorMap, vUv);
    float facing = dot(normalize(vNormal), ou.forward.xyz);
    float k = 0.5 - 0.5 * sin(6.2831853 * (facing / 2.0 + ou.forward.w));
    vec4 tint = mix(vec4(0.25, 0.15, 0.0, 1.0), vec4(1.0, 1.0, 0.5, 1.0), k) * (dot(tex.rgb, kLuminance) + 0.5);
    fragColor = vec4(tint.rgb, tex.a);
}
#endif

// ---- vs_spec / fs_spec: world geometry with normal and specular maps ------------------------
#if defined(TLM_VS_SPEC) || defined(TLM_FS_SPEC) || defined(TLM_VS_DLIGHT) || defined(TLM_FS_DLIGHT)
VARYING vec3 vNormal;
VARYING vec4 vColor;
VARYING vec2 vUv;
VARYING vec2 vLmUv;
VARYING vec3 vTangent;
VARYING vec3 vBinormal;
VARYING vec3 vToVertex;
#endif

#if defined(TLM_VS_SPEC) || defined(TLM_VS_DLIGHT)
void main() {
    vec4 world = worldPosition(vx.model, inPosition);
    gl_Position = finishClip(clipPosition(vx.viewProj, world), vx.eye.w);
    mat3 m = mat3(vx.model);
    vNormal = m * inNormal;
    vTangent = m * inTangent;
    vBinormal = m * inBinormal;
    vColor = inColor;
    vUv = inUv;
    vLmUv = inLmUv;
    vToVertex = world.xyz - vx.eye.xyz;
}
#endif

#ifdef TLM_FS_SPEC
uniform sampler2D colorMap;
uniform sampler2DArray lightmapCoeffs;
uniform sampler2D lightmapSun;
uniform sampler2D normalMap;
uniform sampler2D specularMap;
uniform sampler2D specularity;
uniform sampler2D lightmapWeights;
uniform sampler2D detailMap;

void main() {
    vec4 base = withDetail(texture(colorMap, vUv), detailMap, vUv * fu.lmWeights.xy, fu.lmWeights.z != 0.0) * vColor;
    if (!alphaPasses(fu.params.x, base.a))
        discard;
    vec4 nm = texture(normalMap, vUv);
    vec3 n = bentNormal(normalize(vNormal), vTangent, vBinormal, nm);
    vec3 sunDir = fu.sunDirection.xyz;
    float sunVisibility = texture(lightmapSun, vLmUv).r;
    vec4 weights = texture(lightmapWeights, vec2(nm.a, nm.g));
    vec3 light = fu.params.w != 0.0
                     ? vec3(1.0)
                     : lightLightmap(lightmapCoeffs, vLmUv, weights, fu.params.z, sunVisibility, n, sunDir, fu.sunColor.rgb);
    vec3 h = normalize(sunDir - normalize(vToVertex));
    vec4 specTexel = texture(specularMap, vUv);
    float power = texture(specularity, vec2(specTexel.a, max(dot(n, h), 0.0))).r;
    vec3 specular = mix(0.3, 1.0, sunVisibility) * fu.sunColor.rgb * specTexel.rgb * power * fu.sunDirection.w;
    vec3 color = applyFog(fu.fogParams, fu.fogColor.rgb, base.rgb * light + specular, length(vToVertex));
    fragColor = vec4(color, alphaOut(fu.params.x, base.a));
}
#endif

// ---- vs_dlight / fs_dlight: additive point light ---------------------------------------------
// vs_dlight is vs_spec's vertex rule over one stream (above).

#ifdef TLM_FS_DLIGHT
uniform sampler2D colorMap;
uniform sampler2D normalMap;
uniform sampler2D detailMap;

float rampAt(int i) { return du.ramp[i / 4][i % 4]; }

void main() {
    if (du.params.y != 0.0) {
        fragColor = vec4(1.0, 0.0, 0.0, 1.0);
        return;
    }
    vec4 base = withDetail(texture(colorMap, vUv), detailMap, vUv * du.detail.xy, du.detail.z != 0.0) * vColor;
    if (!alphaPasses(du.params.x, base.a))
        discard;
    vec3 n = normalize(vNormal);
    if (du.params.w != 0.0)
        n = bentNormal(n, vTangent, vBinormal, texture(normalMap, vUv));
    vec3 toLight = du.light.xyz - (vToVertex + du.eye.xyz);
    float d = length(toLight) / du.light.w;
    float x = clamp(d * 16.0 - 0.5, 0.0, 15.0);
    int i = int(floor(x));
    float falloff = mix(rampAt(i), rampAt(min(i + 1, 15)), x - float(i));
    vec3 color = base.rgb * du.color.rgb * max(dot(n, normalize(toLight)), 0.0) * falloff;
    if (du.params.z != 0.0)
        color *= base.a;
    fragColor = vec4(color, 0.0);
}
#endif

// ---- vs_sky / fs_sky ----------------------------------------------------------------------
#if defined(TLM_VS_SKY) || defined(TLM_FS_SKY)
VARYING vec3 vDirection;
#endif

#ifdef TLM_VS_SKY
void main() {
    vec4 world = worldPosition(vx.model, inPosition);
    gl_Position = finishClip(clipPosition(vx.viewProj, world), vx.eye.w);
    vDirection = world.xyz - vx.eye.xyz;
}
#endif

#ifdef TLM_FS_SKY
uniform samplerCube skyCube;
void main() { fragColor = vec4(texture(skyCube, vDirection).rgb, 1.0); }
#endif

// ---- vs_water / fs_water ------------------------------------------------------------------
#if defined(TLM_VS_WATER) || defined(TLM_FS_WATER)
VARYING vec4 vColor;
VARYING vec2 vUv;
VARYING vec3 vToVertex;
#endif

#ifdef TLM_VS_WATER
void main() {
    vec4 world = worldPosition(vx.model, inPosition);
    gl_Position = finishClip(clipPosition(vx.viewProj, world), vx.eye.w);
    vColor = inColor;
    vUv = inUv;
    vToVertex = world.xyz - vx.eye.xyz;
}
#endif

#ifdef TLM_FS_WATER
uniform samplerCube environment;
uniform sampler2D heightMap;

const float kParallaxScale = 0.02;  // uv shift per unit of height at a grazing view of 45 degrees
const float kNormalDepth = 0.08;    // z of the unnormalized normal against the height steps
const float kStep = 0.5 / 128.0;

float waterHeight(vec2 uv) {
    float h = 0.0, amplitude = 1.0, frequency = 1.0;
    for (int i = 0; i < 3; ++i) {
        h += amplitude * texture(heightMap, uv * frequency).r;
        amplitude *= 0.6;
        frequency *= 3.7;
    }
    return h;
}

void main() {
    vec3 view = normalize(vToVertex);
    float h0 = texture(heightMap, vUv).r - 0.5;
    vec2 uv = vUv + view.xy / max(abs(view.z), 0.1) * h0 * kParallaxScale;
    float dx = waterHeight(uv + vec2(kStep, 0.0)) - waterHeight(uv - vec2(kStep, 0.0));
    float dy = waterHeight(uv + vec2(0.0, kStep)) - waterHeight(uv - vec2(0.0, kStep));
    vec3 n = normalize(vec3(-dx, -dy, kNormalDepth));
    vec3 r = reflect(view, n);
    r.z = abs(r.z);
    vec4 env = texture(environment, r);
    vec3 diffuse = fu.ambient.rgb * n.z;
    vec3 color = mix(diffuse, env.rgb, env.a);
    color += pow(max(dot(r, fu.sunDirection.xyz), 0.0), 64.0) * fu.sunColor.rgb;
    color = applyFog(fu.fogParams, fu.fogColor.rgb, color, length(vToVertex));
    fragColor = vec4(color, vColor.a);
}
#endif

// ---- vs_floatz / fs_floatz: clip depth into an R32F target ------------------------------------
#if defined(TLM_VS_FLOATZ) || defined(TLM_FS_FLOATZ)
VARYING vec2 vUv;
VARYING float vDepth;
#endif

#ifdef TLM_VS_FLOATZ
void main() {
    vec4 clip = clipPosition(vx.viewProj, worldPosition(vx.model, inPosition));
    vDepth = clip.z;
    gl_Position = finishClip(clip, vx.eye.w);
    vUv = inUv;
}
#endif

#ifdef TLM_FS_FLOATZ
uniform sampler2D colorMap;
void main() {
    if (zu.params.x != 0.0 && texture(colorMap, vUv).a < 128.0 / 255.0)
        discard;
    fragColor = vec4(vDepth);
}
#endif

// ---- vs_distort / fs_distort ------------------------------------------------------------------
#if defined(TLM_VS_DISTORT) || defined(TLM_FS_DISTORT)
VARYING vec2 vUv;
VARYING vec4 vColor;
VARYING float vDepth;
VARYING vec2 vTangent;  // screen-space tangent and binormal times the distortion scale
VARYING vec2 vBinormal;
#endif

#ifdef TLM_VS_DISTORT
// A distortion quad carries its two half-axes in the normal and the light: the directions
// the distortion map pulls the picture along.
void main() {
    vec4 clip = clipPosition(vx.viewProj, worldPosition(vx.model, inPosition));
    vDepth = clip.z;
    gl_Position = finishClip(clip, vx.eye.w);
    vec4 t = vx.viewProj * (vx.model * vec4(inNormal, 0.0));
    vec4 b = vx.viewProj * (vx.model * vec4(inLight, 0.0));
    float w = max(abs(clip.w), 1e-4);
    vTangent = t.xy / w * 0.5 * vx.parms.x;
    vBinormal = b.xy / w * 0.5 * vx.parms.y;
    vUv = inUv;
    vColor = inColor;
}
#endif

#ifdef TLM_FS_DISTORT
uniform sampler2D distortionMap;
uniform sampler2D postSun;
uniform sampler2D floatz;
void main() {
    vec4 d = texture(distortionMap, vUv);
    vec2 screen = gl_FragCoord.xy / vec2(textureSize(postSun, 0));
    vec2 moved = screen + (2.0 * d.r - 1.0) * vTangent + (2.0 * d.g - 1.0) * vBinormal;
    if (texture(floatz, moved).r < vDepth)
        moved = screen;
    fragColor = vec4(texture(postSun, moved).rgb, d.a * vColor.a);
}
#endif

// ---- vs_feather / fs_feather: soft particles ---------------------------------------------------
#if defined(TLM_VS_FEATHER) || defined(TLM_FS_FEATHER)
VARYING vec2 vUv;
VARYING vec4 vColor;
VARYING float vDepth;
VARYING vec3 vOutdoor;  // position in the outdoor map's box, 0..1
flat VARYING vec3 vFeather;  // feather scale, outdoor switch, outdoor factor
#endif

#ifdef TLM_VS_FEATHER
void main() {
    vec4 world = worldPosition(vx.model, inPosition);
    vec4 clip = clipPosition(vx.viewProj, world);
    vDepth = clip.z;
    gl_Position = finishClip(clip, vx.eye.w);
    vUv = inUv;
    vColor = inColor;
    vOutdoor = (world.xyz - vx.outMin.xyz) * vx.outInv.xyz;
    vFeather = vec3(vx.parms.x, vx.parms.y, vx.outMin.w);
}
#endif

#ifdef TLM_FS_FEATHER
uniform sampler2D colorMap;
uniform sampler2D floatz;
uniform sampler2D outdoorMap;
void main() {
    vec4 base = texture(colorMap, vUv) * vColor;
    vec2 screen = gl_FragCoord.xy / vec2(textureSize(floatz, 0));
    float scene = texture(floatz, screen).r;
    base.a *= clamp(vDepth * vFeather.x, 0.0, 1.0);
    base.a *= clamp(abs(scene * vFeather.x - vDepth * vFeather.x), 0.0, 1.0);
    if (vFeather.y != 0.0)
        base.a *= clamp((vOutdoor.z - texture(outdoorMap, vOutdoor.xy).r) * vFeather.z, 0.0, 1.0);
    fragColor = base;
}
#endif
)glsl"
                                          R"glsl(
// ---- vs_fs and the post entry points ----------------------------------------------------------
#if defined(TLM_VS_FS) || defined(TLM_FULL_SCREEN)
VARYING vec2 vUv;
#endif

#ifdef TLM_VS_FS
// One triangle over the screen from the vertex index; v runs up as GL samples targets.
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 2.0 : 0.0, gl_VertexID == 2 ? 2.0 : 0.0);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    vUv = p;
}
#endif

#ifdef TLM_FS_COPY
uniform sampler2D source;
void main() { fragColor = vec4(texture(source, vUv).rgb, 1.0); }
#endif

#ifdef TLM_FS_GAMMA
uniform sampler2D source;
void main() {
    vec3 i = floor(clamp(texture(source, vUv).rgb, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    if (gam.value.x != 1.0)
        i = floor(pow(i, vec3(gam.value.y)) * 65535.0 + 0.5) / 65535.0;
    fragColor = vec4(i, 1.0);
}
#endif

#ifdef TLM_FS_FEEDBACK_BLEND
uniform sampler2D source;
void main() { fragColor = vec4(texture(source, vUv).rgb * gam.value.x, gam.value.x); }
#endif

#ifdef TLM_FS_GLOW_SETUP
uniform sampler2D scene;
uniform sampler2D postSun;
vec4 glowSample(vec2 uv) {
    vec4 s = texture(scene, uv);
    float intensity = dot(s.rgb, kLuminance);
    vec3 rgb = intensity >= gu.b.x ? vec3(1.0) + (s.rgb - vec3(1.0)) * gu.b.y : vec3(0.0);
#if defined(TLM_GLOW_POST_SUN) && !TLM_GLOW_POST_SUN
    float nonSky = clamp(4.0 * s.a, 0.0, 1.0);  // the scene serves as the post-sun copy
#else
    float nonSky = clamp(4.0 * max(s.a, texture(postSun, uv).a), 0.0, 1.0);
#endif
    return vec4(rgb * nonSky, 1.0 - nonSky);
}
void main() {
    vec2 h = 0.5 * gu.a.xy;
    vec4 sum = glowSample(vUv + vec2(-h.x, -h.y)) + glowSample(vUv + vec2(h.x, -h.y)) +
               glowSample(vUv + vec2(-h.x, h.y)) + glowSample(vUv + vec2(h.x, h.y));
    vec4 average = sum * 0.25;
    fragColor = vec4(mix(average.rgb, vec3(dot(average.rgb, kLuminance)), gu.b.z), average.a);
}
#endif

#ifdef TLM_FS_GLOW_BLUR
uniform sampler2D source;
void main() {
    vec4 sum = vec4(0.0);
#ifdef TLM_BLUR_TAPS
    for (int i = 0; i < TLM_BLUR_TAPS; ++i) {
#else
    int count = int(filt.count.x);
    for (int i = 0; i < 8; ++i) {
        if (i >= count)
            break;
#endif
        vec2 offset = filt.taps[i].xy;
        sum += filt.taps[i].w * (texture(source, vUv + offset) + texture(source, vUv - offset));
    }
    fragColor = sum;
}
#endif

#ifdef TLM_FS_GLOW_COMPOSITE
// The glow over the scene in one pass: the sky bleeding through where the glow marks sky
// (unless TLM_GLOW_SKY is 0), plus the glow twice (glow and bloom). Each of the two is rounded to the target's 8 bits as
// a pass of its own would be; the second output's alpha is the scene's blend factor.
layout(location = 0, index = 1) out vec4 sceneFactor;
uniform sampler2D blurred;
uniform samplerCube skyCube;
vec3 asStored(vec3 c) { return roundEven(clamp(c, 0.0, 1.0) * 255.0) / 255.0; }
void main() {
    vec4 glow = texture(blurred, vUv);
    vec3 dir = gu.b.xyz + (vUv.x - 0.5) * gu.c.xyz + (vUv.y - 0.5) * gu.d.xyz;
    float a = clamp(2.0 * glow.a, 0.0, 1.0) * gu.a.y;
#if defined(TLM_GLOW_SKY) && !TLM_GLOW_SKY
    vec3 sky = vec3(0.0);
#else
    vec3 sky = texture(skyCube, dir).rgb * a;
#endif
    fragColor = vec4(asStored(sky + glow.rgb * gu.a.x) + asStored(glow.rgb * gu.a.x), 1.0);
    sceneFactor = vec4(a);
}
#endif
)glsl";

}  // namespace tlm::render
