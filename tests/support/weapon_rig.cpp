/*
 * Wraps game::PlayerWeapon for tests. The rig answers the weapon's lookup hooks from its own
 * tables, so a test fills defs, animLengths, offhands, binoculars and inventory, equips a weapon
 * and steps it. Each step turns the weapon's state, shot count, queued sounds and events into one
 * text line and then clears those queues. That way every line shows only what that update
 * produced. weaponDump prints the weapon's fields for whole-state comparisons.
 */
#include "support/weapon_rig.hpp"

#include <cstdio>
#include <memory>
#include <sstream>

namespace tlm::test {

using game::PlayerWeapon;

PlayerWeapon::Definition weaponDef(const WeaponKeys& keys) {
    // value() throws when the file fails to parse, so a bad fixture fails the test at once. The
    // definition is const and shared, so several weapons can point at the same one.
    return std::make_shared<const game::WeaponDef>(game::parseWeaponFile(weaponFile(keys)).value());
}

WeaponRig::WeaponRig() {
    // Every hook captures this, which is why copying is deleted: a copy would still answer from
    // the original rig's tables. An unknown name gives nullptr.
    weapon.definitionOf = [this](std::string_view name) -> PlayerWeapon::Definition {
        const auto it = defs.find(name);
        return it == defs.end() ? nullptr : it->second;
    };
    // An animation missing from the table has length 0.
    weapon.animLength = [this](std::string_view anim) {
        const auto it = animLengths.find(anim);
        return it == animLengths.end() ? 0.0f : it->second;
    };
    weapon.offhandFor = [this](std::string_view offhandClass) {
        const auto it = offhands.find(offhandClass);
        return it == offhands.end() ? std::string() : it->second;
    };
    // The lookup runs on each call, so a test may set binoculars or add its definition after
    // construction. An empty name, or one absent from defs, gives nullptr.
    weapon.binocularDefinition = [this]() -> PlayerWeapon::Definition {
        const auto it = defs.find(binoculars);
        return binoculars.empty() || it == defs.end() ? nullptr : it->second;
    };
}

void WeaponRig::useInventory() {
    // These hooks are set only here, not in the constructor, so they read inventory only for tests
    // that call this.
    weapon.ammoOf = [this](std::string_view name) -> std::optional<PlayerWeapon::Ammo> {
        const auto it = inventory.find(name);
        if (it == inventory.end()) return std::nullopt;
        return it->second;
    };
    // Only names already in inventory are written back; ammo stored for any other weapon is
    // dropped.
    weapon.storeAmmo = [this](std::string_view name, int32_t clip, int32_t stock) {
        const auto it = inventory.find(name);
        if (it != inventory.end()) it->second = {clip, stock};
    };
}

void WeaponRig::equip(const std::string& name) {
    // defs.at throws std::out_of_range for a name never added.
    weapon.equip(name, defs.at(name));
    // Clearing here keeps the raise's sounds and events out of the first step's trace.
    weapon.sounds.clear();
    weapon.events.clear();
}

std::string eventText(const PlayerWeapon::Event& event) {
    // The kind prints as its number. Kind 3 for "rifle" with the flag set and code 2 gives "3
    // rifle alt #2"; code 0 and an empty weapon are left out.
    std::string text = std::to_string(event.kind);
    if (!event.weapon.empty()) text += " " + event.weapon;
    if (event.flag) text += " alt";
    if (event.code != 0) text += " #" + std::to_string(event.code);
    return text;
}

// The shot count in the trace is update's return value.
std::string WeaponRig::step(float dt, const PlayerWeapon::Input& input) { return drain(weapon.update(dt, input)); }

std::string WeaponRig::drain(int32_t shots) {
    char head[64];
    // The state prints as its integer, and %g prints the time compactly. State 2 at 0.25 s with 1
    // shot starts the line "2 0.25 1", and a time of 1.0 prints as "1".
    std::snprintf(head, sizeof head, "%d %g %d", static_cast<int>(weapon.state), static_cast<double>(weapon.stateTime),
                  shots);
    std::string text = head;
    if (!weapon.sounds.empty()) {
        text += " [";
        for (size_t i = 0; i < weapon.sounds.size(); ++i) text += (i ? ", " : "") + weapon.sounds[i];
        text += "]";
    }
    if (!weapon.events.empty()) {
        text += " {";
        for (size_t i = 0; i < weapon.events.size(); ++i) text += (i ? "; " : "") + eventText(weapon.events[i]);
        text += "}";
    }
    // The queues are cleared after formatting, so the next trace holds only outputs produced after
    // this one.
    weapon.sounds.clear();
    weapon.events.clear();
    return text;
}

std::string weaponDump(const PlayerWeapon& w) {
    std::ostringstream out;
    // Nine significant digits print any float exactly enough to tell apart, so two dumps differ
    // whenever any float field differs.
    out.precision(9);
    // Definitions print as addresses, so the dump compares which shared definition is held, not
    // its contents.
    const auto def = [](const PlayerWeapon::Definition& d) { return static_cast<const void*>(d.get()); };
    out << "cookFragGrenades " << w.cookFragGrenades << "\nmultiplayer " << w.multiplayer << "\nweaponName "
        << w.weaponName << "\nweaponDef " << def(w.weaponDef) << "\nstate " << static_cast<int>(w.state)
        << "\nstateTime " << w.stateTime << "\nactionDelay " << w.actionDelay << "\nreducedKickMs " << w.reducedKickMs
        << "\nanim " << w.anim << "\nanimTime " << w.animTime << "\nanimRate " << w.animRate << "\nanimHold "
        << w.animHold << "\nclip " << w.clip << "\nstock " << w.stock << "\nrememberedAmmo";
    // Each entry prints as "name=first/second" of its pair, in map order.
    for (const auto& [name, ammo] : w.rememberedAmmo) out << " " << name << "=" << ammo.first << "/" << ammo.second;
    out << "\ntriggerReady " << w.triggerReady << "\nfireHeld " << w.fireHeld << "\nreloadStop " << w.reloadStop
        << "\nreloadAddTimer " << w.reloadAddTimer << "\nreloadAddPending " << w.reloadAddPending
        << "\nrechamberPending " << w.rechamberPending << "\nbrassPending " << w.brassPending << "\nrememberedBrass";
    for (const auto& [name, brass] : w.rememberedBrass) out << " " << name << "=" << brass;
    out << "\nbrassTimer " << w.brassTimer << "\nmeleeHeld " << w.meleeHeld << "\noffhandActive " << w.offhandActive
        << "\noffhandBlocked " << w.offhandBlocked << "\noffhandHeld " << w.offhandHeld << "\nnextWeapon "
        << w.nextWeapon << "\nholstered " << w.holstered << "\noffhandName " << w.offhandName << "\noffhandDef "
        << def(w.offhandDef) << "\nfuseLeft " << w.fuseLeft << "\nsounds";
    for (const std::string& sound : w.sounds) out << " " << sound;
    out << "\nevents";
    // Events reuse eventText, each in parentheses, in queue order.
    for (const PlayerWeapon::Event& event : w.events) out << " (" << eventText(event) << ")";
    out << "\nbinocularsActive " << w.binocularsActive << "\nbinocularDef " << def(w.binocularDef)
        << "\nbinocularHeld " << w.binocularHeld << "\nbinocularAttackHeld " << w.binocularAttackHeld
        << "\nlastRequest " << w.lastRequest << "\nadsFraction " << w.adsFraction << "\nadsFireWait " << w.adsFireWait
        << "\nadsHoldTimer " << w.adsHoldTimer << "\nadsButton " << w.adsButton << "\natHip " << w.atHip << "\n";
    return out.str();
}

}  // namespace tlm::test
