/*
 * Builds the callbacks that the client hands to each world, the local weapon, the listen server
 * and the menus. Every callback captures ClientApp by reference, so the app must outlive whatever
 * holds it. The sound hook reads the running world through a shared pointer-to-pointer that its
 * caller fills later, and it works with level time 0 while that pointer is null. Atlas sizes and
 * view animation lengths are cached in app.world on first lookup, failures included, so each file
 * is read at most once. When the start-trace switch is on, startTrace lines record each sound
 * request and its resulting handle.
 */
#include "client/host/host_hooks.hpp"

#include "assets/xanim.hpp"
#include "client/state/client_app.hpp"
#include "game/combat/local_weapon_hooks.hpp"
#include "game/world/object_keys.hpp"
#include "net/connectionless.hpp"
#include "net/server.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tlm::client {

namespace {

// Null when the player has no script object or lacks the field, so callers check before using it.
const script::Value* playerField(const game::Entity& player, const std::string& name) {
    return player.object ? player.object->find(name) : nullptr;
}

// Places the listener at the player while a level loads, so its first sounds are placed.
void listenAtPlayer(audio::Mixer& mixer, const game::Entity& player) {
    // The field names are built once and kept for every later call.
    static const std::string kOrigin = "origin";
    static const std::string kAngles = "angles";
    const script::Value* origin = playerField(player, kOrigin);
    if (!origin || !origin->is<game::Vec3>()) return;
    const script::Value* angles = playerField(player, kAngles);
    // Converts yaw from degrees to radians. Missing or non-vector angles give yaw 0, so the
    // vectors are (1,0,0) and (0,-1,0); yaw 90 gives roughly (0,1,0) and (1,0,0).
    const float yaw = angles && angles->is<game::Vec3>() ? angles->asVector()[1] * (3.1415927f / 180.0f) : 0.0f;
    // The third vector is the forward vector turned a quarter circle clockwise in the horizontal
    // plane.
    mixer.setListener(origin->asVector(), {std::cos(yaw), std::sin(yaw), 0.0f}, {std::sin(yaw), -std::cos(yaw), 0.0f});
}

std::string lowerCase(std::string text) {
    // The char goes through unsigned char because passing a negative value to std::tolower is
    // undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void startTrace(const ClientApp& app, const std::string& text, int64_t levelTimeMs) {
    if (!app.switches.startTrace) return;
    // Ticks are cast to signed before subtracting, so the elapsed time stays signed, then
    // nanoseconds are divided down to milliseconds.
    const int64_t realMs = (static_cast<int64_t>(util::ticksNs()) - app.switches.startTimeNs) / 1000000;
    std::printf("[start-trace] real %lld ms, level %lld ms: %s\n", static_cast<long long>(realMs),
                static_cast<long long>(levelTimeMs), text.c_str());
}

game::Hooks worldHooks(ClientApp& app, std::shared_ptr<game::World*> world) {
    game::Hooks hooks;
    // Writes the text by its size rather than as a C string, so the whole string is printed.
    hooks.print = [](const std::string& text) {
        std::fwrite("[script] ", 1, 9, stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    };
    // Captures `world` by value, so the slot stays valid for the hook's life; dereferencing it
    // yields whichever world is current, or null.
    hooks.playSound = [&app, world](const std::string& alias, const game::Vec3* origin, float* lengthOut, int32_t owner) {
        audio::Mixer& mixer = *app.sound.mixer;
        const game::World* running = *world;
        const int64_t levelTime = running ? running->levelTime : 0;
        // While the mixer is loading, each play first moves the listener to the player.
        if (running && running->player && mixer.loading()) listenAtPlayer(mixer, *running->player);
        startTrace(app, "sound " + alias, levelTime);
        audio::PlayOptions options;
        options.owner = owner;
        float length = 0;
        // A null origin plays the alias without a position.
        const int32_t id = mixer.play(alias, origin ? std::optional<audio::Vec3>(*origin) : std::nullopt, &length, options);
        if (lengthOut) *lengthOut = length;
        char line[64];
        std::snprintf(line, sizeof line, ", length %.6f s", static_cast<double>(length));
        startTrace(app, "  -> handle " + std::to_string(id) + line, levelTime);
        // A handle of 0 means nothing started. The subtitle is read only after a successful play,
        // and an empty one adds no HUD entry.
        if (id != 0) {
            std::string text = mixer.subtitle();
            if (!text.empty()) app.hud.subtitles.push_back({std::move(text), util::ticksNs(), length});
        }
        return id;
    };
    hooks.soundExists = [&app](const std::string& alias) { return app.sound.aliases.exists(alias); };
    hooks.stopSound = [&app](int32_t id) { app.sound.mixer->stop(id); };
    hooks.playBlendSound = [&app](const std::string& a, const std::string& b, float blend, const game::Vec3& origin,
                                  int32_t owner) { return app.sound.mixer->playBlend(a, b, blend, origin, owner); };
    hooks.setBlendSound = [&app](int32_t id, float blend, const game::Vec3& origin) {
        return app.sound.mixer->setBlend(id, blend, origin);
    };
    return hooks;
}

std::pair<int, int> materialAtlasSize(ClientApp& app, const std::string& material) {
    // A name already in the cache is returned without reading the file, including names cached as
    // (1, 1).
    auto found = app.world.atlasSizes.find(material);
    if (found != app.world.atlasSizes.end()) return found->second;
    std::pair<int, int> size{1, 1};
    const auto bytes = app.files.vfs.read("materials/" + material);
    // A file that is missing or shorter than 17 bytes keeps the (1, 1) default, which is cached
    // like a real size.
    if (bytes && bytes->size() >= 17) size = {(*bytes)[14], (*bytes)[15]};
    app.world.atlasSizes.emplace(material, size);
    return size;
}

bool traceFxSegment(const game::World* world, const game::Vec3& start, const game::Vec3& end, const game::Vec3& mins,
                    const game::Vec3& maxs, float& fraction, game::Vec3& normal) {
    if (!world) return false;
    const game::TraceResult trace = world->collision.traceWorld(start, end, mins, maxs, 1);
    // Starting in solid, being all solid, or running the full length all count as no hit;
    // `fraction` and `normal` stay untouched on false.
    if (trace.startSolid || trace.allSolid || trace.fraction >= 1.0f) return false;
    fraction = trace.fraction;
    normal = trace.normal;
    return true;
}

game::TraceResult traceCameraHull(const game::World* world, const game::Vec3& start, const game::Vec3& end,
                                  const game::Vec3& mins, const game::Vec3& maxs) {
    // Without a world, the result is a default TraceResult whose endPos is set to `end`.
    if (!world) {
        game::TraceResult clear;
        clear.endPos = end;
        return clear;
    }
    // With no player, -1 is passed, so no entity number is skipped.
    const int32_t pass = world->player ? world->player->number : -1;
    return world->collision.trace(start, end, mins, maxs, 0x811, pass, false, false);
}

float viewAnimLength(ClientApp& app, const std::string& name) {
    if (name.empty()) return 0.0f;
    // Lower-casing makes "Fire" and "fire" share one cache entry and one file path.
    const std::string key = lowerCase(name);
    auto found = app.world.viewAnimLengths.find(key);
    if (found != app.world.viewAnimLengths.end()) return found->second;
    float seconds = 0.0f;
    try {
        if (const auto bytes = app.files.vfs.read("xanim/" + key)) {
            const assets::XAnim anim =
                assets::parseXAnim(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            // Length is (frames - 1) / rate: 31 frames at 30 fps give 1.0 s, and a frame count of
            // 0 is clamped to 0 s.
            if (!anim.looping && anim.frameRate >= 1)
                seconds = static_cast<float>(std::max(anim.frameCount - 1, 0)) / static_cast<float>(anim.frameRate);
        }
    } catch (const std::exception&) {
        // An animation that does not parse has no length.
    }
    // Unreadable or unparsable animations are cached as 0 as well, so they are not retried.
    app.world.viewAnimLengths.emplace(key, seconds);
    return seconds;
}

void installWeaponHooks(ClientApp& app, game::PlayerWeapon& weapon) {
    // Copies the view into a std::string on each call, because the cache is keyed by string.
    weapon.animLength = [&app](std::string_view anim) { return viewAnimLength(app, std::string(anim)); };
    game::bindLocalWeapon(weapon, app.world.world);
}

int32_t playBreathSound(ClientApp& app, const std::string& alias) {
    audio::Mixer& mixer = *app.sound.mixer;
    if (alias == "weap_sniper_heartbeat") {
        // Starts only when no heartbeat handle is held. A failed play leaves 0, so the next call
        // tries again.
        if (app.world.voices.heartbeat == 0) app.world.voices.heartbeat = mixer.play(alias, std::nullopt, nullptr, {});
        return 0;
    }
    float length = 0;
    if (mixer.play(alias, std::nullopt, &length, {}) == 0) return 0;
    // Seconds become whole milliseconds by truncation: 1.2504 s gives 1250.
    return static_cast<int32_t>(length * 1000.0f);
}

void stopAllSounds(ClientApp& app) {
    app.sound.mixer->stopAll(0);
    // Clears the held handles, so a later heartbeat request starts a new voice.
    app.world.voices = ClientVoices{};
    if (app.ui.stack) app.ui.stack->loopName.clear();
}

void sendListenServerCommand(net::Server& server, int32_t slot, const std::string& text) {
    server.sendServerCommand(slot, text);
}

int32_t listenClientPing(const net::Server& server, int32_t slot) {
    // A negative slot or one past the client list gives kUnknownPing.
    if (slot < 0 || static_cast<size_t>(slot) >= server.clients.size()) return net::kUnknownPing;
    return server.clients[static_cast<size_t>(slot)].ping;
}

// The XOR flips the bit, so two calls in a row cancel each other out.
void flagMapRestart(net::Server& server) { server.snapFlags ^= 4; }

std::string checkGamePassword(game::World* world, const std::string& userinfo) {
    // operator[] on the world's cvars inserts an empty g_password when it is absent.
    const std::string password = world ? world->cvars["g_password"] : std::string();
    return net::gamePasswordRejection(password, userinfo);
}

int64_t clockMs() { return static_cast<int64_t>(util::ticksNs() / 1000000); }

std::optional<std::string> readGameFile(const ClientApp& app, const std::string& name) {
    const auto bytes = app.files.vfs.read(name);
    if (!bytes) return std::nullopt;
    // The bytes are copied unchanged into the string.
    return std::string(bytes->begin(), bytes->end());
}

const std::string* findLocalizedString(const ClientApp& app, const std::string& key) { return app.ui.strings.find(key); }

}  // namespace tlm::client
