/*
 * Builds a turret's record from its spawn keys, with the weapon definition as fallback, and sets
 * up the map's turret entities at level start. It also finds the turret record behind a script
 * value and turns an aim into bone rotations. initMapTurrets walks the entity list and calls
 * initTurret for each turret class, catching its runtime_error so that one bad weaponinfo only
 * prints a message. The record is stored in the entity's turret pointer, which turretOf later
 * reads.
 */
#include "game/turrets/turret_setup.hpp"

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tlm::game {

namespace {

// A negative arc reads as 0.
float arcOf(float value) { return value < 0.0f ? 0.0f : value; }

}  // namespace

TurretState& initTurret(World& world, Entity& e, const std::string& weaponName) {
    const std::shared_ptr<const WeaponDef>& def = weapon(world, weaponName);
    // The throw comes before any record is built, so the entity's turret pointer is left as it
    // was.
    if (!def) throw std::runtime_error("Couldn't find weapon [" + util::escapeControlBytes(weaponName) + "]");
    const WeaponDef* d = def.get();
    const script::Object& o = *e.object;
    auto t = std::make_unique<TurretState>();
    t->weaponName = weaponName;
    // Each arc is read under the same key from both sources, and arcOf clamps a negative result to
    // 0.
    const auto arc = [&](const char* key) { return arcOf(spawnOrWeapon(o, key, d, key)); };
    // Right and top arcs are stored negated. For example, rightarc 45 and leftarc 30 give rightArc
    // -45 and leftArc 30.
    t->rightArc = -arc("rightarc");
    t->leftArc = arc("leftarc");
    t->topArc = -arc("toparc");
    t->bottomArc = arc("bottomarc");
    t->defaultRightArc = t->rightArc;
    t->defaultLeftArc = t->leftArc;
    // When the spawn object has a yawconvergencetime key, that key is used; otherwise the spawn
    // key convergencetime is used. The weapon fallback is read under yawconvergencetime in both
    // cases.
    const bool yawKey = !o.get("yawconvergencetime").isUndefined();
    t->yawConvergenceTime =
        spawnOrWeapon(o, yawKey ? "yawconvergencetime" : "convergencetime", d, "yawconvergencetime");
    t->pitchConvergenceTime = spawnOrWeapon(o, "pitchconvergencetime", d, "pitchconvergencetime");
    t->suppressionTime = spawnOrWeapon(o, "suppressiontime", d, "suppressiontime");
    t->aiSpread = spawnOrWeapon(o, "aispread", d, "aispread");
    const float range = spawnOrWeapon(o, "maxrange", d, "maxrange");
    // The range is kept squared for comparison with squared distances, so maxrange 1000 gives 1e6.
    // A zero, negative or NaN range means unlimited (float max).
    t->maxRangeSq = range > 0.0f ? range * range : std::numeric_limits<float>::max();
    // A huge range such as 1e20 squares to infinity, which is also replaced by float max.
    if (!std::isfinite(t->maxRangeSq)) t->maxRangeSq = std::numeric_limits<float>::max();
    t->playerSpread = spawnOrWeapon(o, "playerspread", d, "playerspread");
    // Stance comes only from the weapon definition: "prone" gives 2, "duck" gives 1, and any other
    // value gives 0. With no stance key, the default of 0 stays.
    if (const auto it = d->find("stance"); it != d->end()) {
        t->stance = it->second == "prone" ? 2 : it->second == "duck" ? 1 : 0;
    }
    e.turret = std::move(t);
    return *e.turret;
}

void initMapTurrets(World& world) {
    for (const auto& entity : world.entities) {
        Entity& e = *entity;
        if (e.classname != "misc_turret" && e.classname != "misc_mg42") continue;
        const script::Value info = e.object->get("weaponinfo");
        // An absent or non-string weaponinfo prints a message, and the entity gets no turret.
        if (!info.is<std::string>()) {
            world.hooks.print("misc_turret without a weaponinfo");
            continue;
        }
        try {
            initTurret(world, e, info.asString());
        } catch (const std::runtime_error& err) {
            world.hooks.print(err.what());
        }
    }
}

TurretState& turretOf(World& world, const script::Value& v) {
    Entity* e = world.entityOf(v);
    if (e == nullptr) throw std::runtime_error("not an entity");
    if (!e->turret) throw std::runtime_error("entity type [" + e->classname + "] is not a turret");
    return *e->turret;
}

std::vector<assets::BoneRotation> turretBoneControls(const assets::XModelParts& skeleton, float pitch, float yaw,
                                                     float dropOffset) {
    std::vector<assets::BoneRotation> out;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        // Names are lower-cased, so the bone match ignores case.
        const std::string name = script::lower(skeleton.bones[i].name);
        if (name == "tag_aim" || name == "tag_aim_animated") {
            // Aim bones get pitch minus the drop offset, and the flash bone gets the drop offset
            // as its pitch. For example, pitch 10 with drop 4 gives aim pitch 6 and flash pitch 4.
            out.emplace_back(static_cast<int32_t>(i), assets::anglesQuat(pitch - dropOffset, yaw, 0.0f));
        } else if (name == "tag_flash") {
            out.emplace_back(static_cast<int32_t>(i), assets::anglesQuat(dropOffset, 0.0f, 0.0f));
        }
    }
    return out;
}

}  // namespace tlm::game
