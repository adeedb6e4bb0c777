/*
 * Tests the player's box against trigger entities on each call and fires the ones it touches. Hurt
 * triggers notify and damage the player on a timer during the scan, while other player triggers
 * are gathered and notified only after it. Radius and disk triggers are tested with disk checks,
 * and the rest by tracing the box against their inline brush model. submodelBounds reads the
 * inline model bounds that the world loads.
 */
#include "game/ai/chains_world.hpp"
#include "game/combat/disk_contact.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace tlm::game {

namespace {

// Triggers that the player's own pass never tests.
constexpr std::array<std::string_view, 5> kNotPlayerTriggers = {"trigger_use", "trigger_damage", "trigger_lookat",
                                                                 "trigger_use_touch", "trigger_disk"};

float floatOr0(const script::Value& v) { return v.isNumber() ? v.asFloat() : 0.0f; }

bool isPlayerTrigger(const Entity& e) {
    // Freed entities, spawners and classes not starting with trigger_ never count, and neither do
    // the five listed classes.
    if (e.object->freed || e.isSpawner || e.classname.compare(0, 8, "trigger_") != 0) return false;
    for (std::string_view skipped : kNotPlayerTriggers) {
        if (e.classname == skipped) return false;
    }
    return true;
}

bool diskContact(const Vec3& mins, const Vec3& maxs, const Vec3& o, float radius) {
    return triggerDiskContact(mins[0], maxs[0], mins[1], maxs[1], o[0], o[1], radius);
}

}  // namespace

void World::runTriggers() {
    // No trigger runs without a player, with the noclip or ufo cheat on, or with a movement type
    // ordered past Ufo.
    if (!player || cheats.noclip || cheats.ufo || playerPmType() > PmType::Ufo) return;
    const script::Value origin = player->object->get("origin");
    if (!origin.is<Vec3>()) return;
    const Vec3 o = origin.asVector();
    // The box is 30 units wide around the origin and rises from the feet by the stance height.
    const Vec3 mins{o[0] - 15.0f, o[1] - 15.0f, o[2]};
    const Vec3 maxs{o[0] + 15.0f, o[1] + 15.0f, o[2] + playerBoxHeight()};
    const script::Value playerValue(player->object);

    std::vector<Entity*> touched;
    // The count is taken once, so entities added to the live list during the loop are not visited.
    const size_t count = entityIndex.live.size();
    for (size_t i = 0; i < count; ++i) {
        Entity& e = *entityIndex.live[i];
        if (!isPlayerTrigger(e)) continue;
        script::Object& t = *e.object;
        if (keys::kDisabled.get(t)) continue;

        if (e.classname != "trigger_hurt") {
            const std::optional<int32_t> flags = numberAsInt(t.get("spawnflags"));
            // Spawnflags bit 0x8 leaves a non-hurt trigger out of the player's pass.
            if (flags && (*flags & 0x8)) continue;
            if (triggerContact(e, mins, maxs)) touched.push_back(&e);
            continue;
        }

        if (keys::kHurtOff.get(t) || !triggerContact(e, mins, maxs)) continue;
        const int32_t flags = numberAsInt(t.get("spawnflags")).value_or(0);
        const script::Value next = keys::kHurtNext.value(t);
        // A hurt trigger waits until levelTime reaches its stored next time.
        if (next.isNumber() && static_cast<double>(levelTime) < static_cast<double>(next.asFloat())) continue;
        // The next hit is 50 ms later, or 1000 ms later with spawnflags bit 0x10: at levelTime
        // 2000, that gives 2050 or 3000.
        const int64_t due = levelTime + ((flags & 0x10) ? 1000 : 50);
        keys::kHurtNext.set(t, clampToInt32(static_cast<double>(due)));
        vm.notify(e.object, "trigger", {playerValue});
        const int32_t amount = numberAsInt(t.get("dmg")).value_or(5);
        if (combat.hooks.damage && !player->object->freed)
            combat.hooks.damage(*this, *player, &e, amount, Vec3{}, Vec3{}, "MOD_TRIGGER_HURT", "none", 0, nullptr);
        // Spawnflags bit 0x20 switches the trigger off after one hit.
        if (flags & 0x20) keys::kHurtOff.set(t, true);
    }

    // Each gathered trigger is checked again for being freed, because an earlier notify in this
    // loop can free it.
    for (Entity* e : touched) {
        if (e->object->freed) continue;
        if (e->classname == "trigger_friendlychain") touchFriendlyChain(*this, *e, *player);
        vm.notify(e->object, "trigger", {playerValue});
        // A trigger_once is freed after its first notify.
        if (e->classname == "trigger_once") freeEntity(*e);
    }
}

bool World::triggerContact(const Entity& trigger, const Vec3& mins, const Vec3& maxs) const {
    const script::Object& t = *trigger.object;
    const Vec3 o = vectorOr0(t.get("origin"));
    if (trigger.classname == "trigger_radius") {
        const float h = floatOr0(t.get("height"));
        // A radius trigger is a vertical cylinder that rises from its origin by height; the box
        // must overlap both that height span and the disk.
        return maxs[2] > o[2] && mins[2] < o[2] + h && diskContact(mins, maxs, o, floatOr0(t.get("radius")));
    }
    if (trigger.classname == "trigger_disk") return diskContact(mins, maxs, o, floatOr0(t.get("radius")));

    const script::Value model = t.get("model");
    if (!model.is<std::string>()) return false;
    const std::string& name = model.asString();
    // Brush triggers name an inline model as * followed by its number, such as *12; any other
    // model gives no contact.
    if (name.size() < 2 || name[0] != '*') return false;
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    const TraceResult r = collision.traceModel(textToInt(name.substr(1)), o, vectorOr0(t.get("angles")), zero, zero,
                                               mins, maxs, 0xFFFFFFFFu);
    // Contact means the box starts inside the model's solid.
    return r.startSolid;
}

bool World::submodelBounds(const std::string& name, Vec3& mins, Vec3& maxs) const {
    if (name.size() < 2 || name[0] != '*') return false;
    const int32_t n = textToInt(name.substr(1));
    // Model 0 and numbers past the end of the bounds list fail.
    if (n < 1 || static_cast<size_t>(n) >= modelBounds.size()) return false;
    mins = modelBounds[static_cast<size_t>(n)].first;
    maxs = modelBounds[static_cast<size_t>(n)].second;
    return true;
}

}  // namespace tlm::game
