// An effect file and a list of world effect and tracer events pumped into the effect system,
// its sprites taken over 2 s of 50 ms frames from a moving camera and built into geometry.
// Input: the effect text, a 0 byte, then the events (a kind byte and its fields).
#include "fuzz.hpp"

#include "game/world/world.hpp"
#include "render/draw_list.hpp"
#include "render/fx_events.hpp"
#include "render/fx_geometry.hpp"
#include "support/game_folder.hpp"

#include <exception>
#include <string>

namespace {

// The effect names include the loaded file, a name without extension, a device path, an empty
// name, a missing file and a parent-folder path.
constexpr const char* kNames[] = {"fx/a.efx", "fx/a", "file:/dev/zero", "", "fx/missing.efx", "../fx/a.efx"};
constexpr const char* kTags[] = {"", "tag_origin", "tag_flash"};

// The folder lives for the whole process. The lambda adds map m, with a player start and a script
// origin 40 units along x, on the first call only.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool ready = [] {
        f.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                             {{"classname", "script_origin"}, {"origin", "40 0 0"}}});
        return true;
    }();
    (void)ready;
    return f;
}

// A byte below count picks a table entry. Any other byte gives a string of pick % 12 raw bytes;
// for example, pick 200 reads 8 more bytes.
std::string text(tlm::fuzz::Reader& r, const char* const* table, size_t count) {
    const uint8_t pick = r.byte();
    if (pick < count) return table[pick];
    std::string out(pick % 12, ' ');
    for (char& c : out) c = static_cast<char>(r.byte());
    return out;
}

// Floats are read raw, so NaN and infinities reach origins and directions.
tlm::game::Vec3 vec(tlm::fuzz::Reader& r) { return {r.raw<float>(), r.raw<float>(), r.raw<float>()}; }

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    const std::string effect =
        "Particle\n{\n count 3\n life 500 1500\n flags blocksSight deathFx\n deathfx fx/a\n shaders\n [\n gfx/a gfx/b\n ]\n"
        " sequencePlayRateMode 1\n sequenceLoopMode 1\n sequenceLoopTimes 2\n"
        " velocityx\n {\n  curve\n  [\n  0 100\n  1 100\n  ]\n }\n}\n"
        "Tail\n{\n flags relative\n}\nLine\n{\n origin2 0 0 50\n}\nCylinder\n{\n nonuniformscale 1\n}\n"
        "Light\n{\n}\nCloud\n{\n uselength 1\n}\nDecal\n{\n shaders\n [\n m/a\n ]\n}\n"
        "Emitter\n{\n flags useModel emitFx relative\n models\n [\n xmodel/m\n ]\n emitfx fx/a\n density 5\n}\n";
    // Plain events, one bolted to the script origin, one with flags, a tracer and odd names.
    std::string events;
    // Seed fields are appended in host byte order, the order in which Reader::raw copies them
    // back.
    const auto f32 = [&](float v) { events.append(reinterpret_cast<const char*>(&v), 4); };
    const auto i32 = [&](int32_t v) { events.append(reinterpret_cast<const char*>(&v), 4); };
    // Kind byte 0 is not 2 modulo 3, so it makes an effect event. It holds a name pick, origin
    // (x,0,0), direction (0,0,1), entity, tag pick and flags.
    const auto event = [&](uint8_t name, float x, int32_t entity, uint8_t tag, uint8_t flags) {
        events += '\0';
        events += static_cast<char>(name);
        f32(x), f32(0.0f), f32(0.0f), f32(0.0f), f32(0.0f), f32(1.0f);
        i32(entity);
        events += static_cast<char>(tag);
        events += static_cast<char>(flags);
    };
    event(0, 200.0f, -1, 0, 0);
    event(1, 150.0f, 1, 1, 0);
    event(0, 180.0f, 0, 0, 3);
    event(2, 0.0f, -1, 0, 0);
    // Kind byte 2 gives a tracer from (0,0,10) to (9000,100,10).
    events += '\2';
    f32(0.0f), f32(0.0f), f32(10.0f), f32(9000.0f), f32(100.0f), f32(10.0f);
    return {{"effect and events", effect + '\0' + events}, {"effect only", effect + '\0'}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm;
    const auto parts = fuzz::splitAtZeros(fuzz::input(data, size));
    test::GameFolder& f = folder();
    // The effect text is stored as fx/a.efx on each input, before the world and the effect cache
    // are made.
    f.add("fx/a.efx", parts[0]);
    game::World world(f.vfs(), "m", false, nullptr);
    world.hooks.print = [](const std::string&) {};
    world.spawnMapEntities();

    // The events: the rest of the input after the effect text.
    const std::string_view rest = parts[0].size() < size ? fuzz::input(data, size).substr(parts[0].size() + 1) : "";
    fuzz::Reader r(rest);
    // At most 64 events are read, and reading stops at the end of the input.
    for (int n = 0; n < 64 && !r.done(); ++n) {
        if (r.byte() % 3 == 2) {
            world.outbox.tracerEvents.push_back({vec(r), vec(r)});
            continue;
        }
        game::FxEvent e;
        e.name = text(r, kNames, std::size(kNames));
        e.origin = vec(r);
        e.direction = vec(r);
        e.entity = r.raw<int32_t>();
        e.tag = text(r, kTags, std::size(kTags));
        const uint8_t flags = r.byte();
        e.noDecals = flags & 1;
        e.decalsOnly = flags & 2;
        world.outbox.fxEvents.push_back(e);
    }

    uint32_t seed = 0x89ABCDEF;
    game::FxSystem fx;
    fx.seed = &seed;
    render::EffectCache cache;
    cache.vfs = &f.vfs();
    int loads = 0;
    // After 256 loads the loader returns null. This bounds effects that name themselves as death
    // or emit effects.
    fx.effectLoader = [&](const std::string& name) { return ++loads <= 256 ? render::loadEffect(cache, name) : nullptr; };
    // The atlas size depends only on the length of the material name.
    fx.atlasSource = [](const std::string& material) { return std::make_pair(int(material.size() % 3), 2); };
    render::SceneDrawContext context;
    context.world = &world;
    context.effects = &fx;
    render::Camera camera;
    camera.origin = {-100.0f, 0.0f, 20.0f};
    // There are up to 41 frames, from 0 to 2000 ms, stopping early once 20000 particles exist.
    for (int frame = 0; frame <= 40 && fx.particles.size() < 20000; ++frame) {
        world.levelTime = 50 * frame;
        camera.yaw = 9.0f * static_cast<float>(frame);
        fx.viewOrigin = camera.origin;
        fx.viewForward = camera.forward();
        // Views vary by frame: there is no view on frames 3, 7, 11 and so on. Far cull is 0 on
        // even frames and 400 on odd ones, and range scale is 0 every fifth frame.
        fx.hasView = frame % 4 != 3;
        fx.farCullDistance = frame % 2 == 0 ? 0.0f : 400.0f;
        fx.rangeScale = frame % 5 == 0 ? 0.0f : 1.0f;
        render::setFxFrustum(fx, camera, 4.0f / 3.0f);
        render::pumpEffectEvents(context, cache);
        fx.cameraRight = camera.right();
        // Up is the cross product of right and forward.
        fx.cameraUp = game::cross(camera.right(), camera.forward());
        const std::vector<game::FxSprite> sprites = fx.sprites(world.levelTime);
        const render::FxGeometry geometry =
            render::fxSpriteGeometry(sprites, fx.cameraRight, fx.cameraUp, [](const std::string& name) {
                render::MatInfo m;
                m.kind = static_cast<int>(name.size() % 9);
                m.screenEffect = static_cast<int>(name.size() % 4);
                return m;
            });
        // Vertices must stay within the vertex cap, and each batch must be non-empty and end
        // within the index cap.
        fuzz::check(geometry.vertices.size() <= render::kFxMaxVertices);
        for (const render::Batch& b : geometry.batches)
            fuzz::check(b.indexCount > 0 && b.firstIndex + b.indexCount <= render::kFxMaxIndices);
        // Decals are taken and sprites traced each frame, for crashes only; neither result is
        // checked.
        fx.takeDecals(world.levelTime);
        render::fxSpriteTrace(sprites);
    }
    return 0;
}
