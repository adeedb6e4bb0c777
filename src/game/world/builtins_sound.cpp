/*
 * Script built-ins for sound, ambient audio and music, plus the table that registers them
 * alongside environment built-ins defined elsewhere. Positional sounds go through
 * World::startSound, which calls the playSound hook. When both a target and a notify name are
 * given, it queues a notify due at the level time plus the sound's length. Looping sounds keep
 * their handle and alias on the object, so a repeated call with the same alias does nothing and a
 * different alias stops the old sound first. Fade, ambient and music commands are queued as client
 * commands, and the ambient calls also rewrite world.sound.ambientState.
 */
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/builtins_fog.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "net/infostring.hpp"

#include <cstdio>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Self's "origin" when self is an object whose origin is a vector.
std::optional<Vec3> selfOrigin(const CallContext& c) {
    if (!c.self.is<script::ObjectPtr>()) return std::nullopt;
    const Value origin = c.self.asObject()->get("origin");
    if (!origin.is<Vec3>()) return std::nullopt;
    return origin.asVector();
}

void unknownAlias(const std::string& alias) { throw std::runtime_error("unknown sound alias '" + alias + "'"); }

// playsound, and playsoundasmaster (`master`), which keeps the position on the player.
Value playSoundBuiltin(World& world, const CallContext& c, bool master) {
    const std::string alias = c.arg(0).toString();
    // Each played alias is recorded as a "sound" asset before it is played.
    if (c.argc >= 1) world.noteSound(alias);
    std::optional<Vec3> origin = selfOrigin(c);
    const Entity* self = world.entityOf(c.self);
    // Outside the master form, a sound on a player loses its position in single player, and in
    // multiplayer when the player is the local one. Other selves keep their origin.
    if (!master && self && self->isPlayer && (!world.isMultiplayer() || self == world.player)) origin.reset();
    // The target is null when self is not an object, and startSound only queues a notify when both
    // a target and a name are present.
    script::ObjectPtr target = c.self.is<script::ObjectPtr>() ? c.self.asObject() : nullptr;
    const std::string notifyName = c.argc >= 2 ? c.arg(1).toString() : std::string();
    world.startSound(alias, origin ? &*origin : nullptr, std::move(target), notifyName, self ? self->number : -1);
    return {};
}

Value playSound(World& world, CallContext& c) { return playSoundBuiltin(world, c, false); }

Value playSoundAsMaster(World& world, CallContext& c) { return playSoundBuiltin(world, c, true); }

Value playLocalSound(World& world, CallContext& c) {
    const std::string alias = c.arg(0).toString();
    if (c.argc >= 1) world.noteSound(alias);
    world.startSound(alias, nullptr, nullptr, {}, -1);
    return {};
}

Value soundExists(World& world, CallContext& c) {
    return Value(int32_t{world.hooks.soundExists(c.arg(0).toString()) ? 1 : 0});
}

Value playLoopSound(World& world, CallContext& c) {
    const std::string alias = c.arg(0).toString();
    if (c.argc >= 1) world.noteSound(alias);
    // Without an object self, the alias is still recorded but nothing plays.
    if (!c.self.is<script::ObjectPtr>()) return {};
    script::Object& self = *c.self.asObject();
    const std::optional<int32_t> playing = keys::kLoopSound.get(self);
    if (playing) {
        // The same alias already looping is left running rather than restarted; a different one is
        // stopped before the new sound starts.
        if (keys::kLoopAlias.value(self).toString() == alias) return {};
        world.hooks.stopSound(*playing);
    }
    const std::optional<Vec3> origin = selfOrigin(c);
    const int32_t handle = world.startSound(alias, origin ? &*origin : nullptr, nullptr, {}, -1);
    keys::kLoopSound.set(self, handle);
    keys::kLoopAlias.set(self, alias);
    return {};
}

Value stopLoopSound(World& world, CallContext& c) {
    if (!c.self.is<script::ObjectPtr>()) return {};
    script::Object& self = *c.self.asObject();
    if (const std::optional<int32_t> playing = keys::kLoopSound.get(self)) world.hooks.stopSound(*playing);
    keys::kLoopSound.clear(self);
    keys::kLoopAlias.clear(self);
    return {};
}

Value soundFade(World& world, CallContext& c) {
    const float volume = c.arg(0).asFloat();
    // The fade time defaults to 0 and is truncated to milliseconds. For example, volume 0.5 over
    // 1.25 seconds gives "0.500000 1250".
    const int32_t ms = c.argc > 1 ? truncatedMilliseconds(c.arg(1).asFloat()) : 0;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f %i", static_cast<double>(volume), ms);
    world.outbox.clientCommands.push_back({"snd_fade", buf});
    return {};
}

Value ambientPlay(World& world, CallContext& c) {
    // The call takes one or two arguments: the alias and an optional fade time.
    if (c.argc < 1 || c.argc > 2) throw std::runtime_error(kParameterCount);
    const std::string alias = c.arg(0).toString();
    if (alias.empty())
        throw std::runtime_error("ambientPlay: alias name cannot be the empty string... use stop or fade version\n");
    int32_t ms = 0;
    if (c.argc == 2) {
        const float seconds = c.arg(1).asFloat();
        if (seconds < 0.0f) throw std::runtime_error(negativeFadeTime("ambientPlay"));
        ms = truncatedMilliseconds(seconds);
    }
    // The alias is checked against the sound hook only after the argument checks pass.
    if (!world.hooks.soundExists(alias)) unknownAlias(alias);
    world.outbox.clientCommands.push_back({"ambient_play", alias + " " + std::to_string(ms)});
    // The state is backslash-separated, as an info string: "n", the cleaned alias, "t", then the
    // time the fade ends. For example, level time 10000 with 2 seconds gives t 12000.
    world.sound.ambientState = "n\\" + net::infoCleanText(alias) + "\\t\\" + std::to_string(world.levelTime + ms);
    return {};
}

Value ambientStop(World& world, CallContext& c) {
    if (c.argc > 1) throw std::runtime_error(kParameterCount);
    int32_t ms = 0;
    if (c.argc == 1) {
        const float seconds = c.arg(0).asFloat();
        if (seconds < 0.0f) throw std::runtime_error(negativeFadeTime("ambientStop"));
        ms = truncatedMilliseconds(seconds);
    }
    // Stopping records only the end time, with no alias.
    world.sound.ambientState = "t\\" + std::to_string(world.levelTime + ms);
    return {};
}

Value musicPlay(World& world, CallContext& c) {
    std::string alias = c.arg(0).toString();
    if (!world.hooks.soundExists(alias)) unknownAlias(alias);
    world.outbox.clientCommands.push_back({"mu_play", std::move(alias)});
    return {};
}

Value musicStop(World& world, CallContext& c) {
    if (c.argc > 1) throw std::runtime_error(kParameterCount);
    const int32_t ms = c.argc == 1 ? roundedMilliseconds(c.arg(0).asFloat()) : 0;
    // The sign is checked after rounding to milliseconds.
    if (ms < 0) throw std::runtime_error(negativeFadeTime("musicStop"));
    world.outbox.clientCommands.push_back({"mu_stop", std::to_string(ms)});
    return {};
}

// The environment built-ins come in among the sound ones.
constexpr BuiltinRow kSoundRows[] = {
    {"setblur", setBlur},
    {"setreverb", setReverb},
    {"deactivatereverb", deactivateReverb},
    {"setexpfog", setExpFog},
    {"setculldist", setCullDist},
    {"soundexists", soundExists},
    {"setshadowhint", setShadowHint},
    {"stoprumble", ignoreCall},
    {"playrumble", ignoreCall},
    {"playrumbleonpos", ignoreCall},
    {"playlooprumble", ignoreCall},
    {"giveachievement", ignoreCall},
    {"setcullfog", setCullFog},
    {"playsound", playSound},
    {"playsoundasmaster", playSoundAsMaster},
    {"playlocalsound", playLocalSound},
    {"playloopsound", playLoopSound},
    {"stoploopsound", stopLoopSound},
    {"soundfade", soundFade},
    {"ambientplay", ambientPlay},
    {"ambientstop", ambientStop},
    {"musicplay", musicPlay},
    {"musicstop", musicStop},
};

}  // namespace

// The hook fills in the sound's length in seconds and returns a handle, which is passed back to
// the caller.
int32_t World::startSound(const std::string& alias, const Vec3* origin, script::ObjectPtr notifyTarget,
                          const std::string& notifyName, int32_t entityNumber) {
    float length = 0.0f;
    const int32_t handle = hooks.playSound(alias, origin, &length, entityNumber);
    if (notifyTarget && !notifyName.empty()) {
        // A negative, NaN or huge length from the hook stays within the 32-bit range.
        const int32_t ms = truncatedMilliseconds(length > 0.0f ? length : 0.0f);
        // For example, a 1.5-second sound at level time 4000 queues the notify for 5500.
        frameState.pendingNotifies.push_back({levelTime + ms, std::move(notifyTarget), notifyName});
    }
    return handle;
}

void World::noteSound(const std::string& alias) { noteAsset("sound", alias); }

void World::registerSoundBuiltins() { registerRows(*this, kSoundRows); }

}  // namespace tlm::game
