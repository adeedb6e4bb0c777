/*
 * Runs a network client's weapon on the server, one user command at a time. NetCombat::think first
 * binds the weapon's hooks to the world, then merges the script's "$weapon" and the client's
 * requested weapon into one wanted weapon. It turns the command's buttons into weapon input and
 * steps the weapon in short slices. Each shot is fired into the world with the antilag settings
 * applied, and the weapon's queued events are turned into player-state events and client events.
 * weaponMoveOf gives the movement code the current weapon's aim-down-sight state and spread
 * figures.
 */
#include "netgame/net_weapon.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/melee.hpp"
#include "game/combat/offhand.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/math.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/killcam/client_events.hpp"
#include "game/move/player_move.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::netgame {

namespace {

using game::PlayerWeapon;
using State = PlayerWeapon::State;

// Longest weapon update per step; a 150 ms command runs as 66, 66 and 18 ms.
constexpr int kNetWeaponSlice = 66;

// The player's inventory when it owns the weapon (any letter case); null otherwise.
game::Inventory* ownedInventory(game::World& world, int clientSlot, std::string_view weapon) {
    // Without an entity for the slot there is no inventory to check, so the result is null.
    game::Entity* player = game::mpClientEntity(world, clientSlot);
    if (!player) return nullptr;
    game::Inventory& inventory = world.inventory(*player);
    // The owned set is keyed by lower-case names, so "Kar98" and "kar98" find the same entry.
    return inventory.owned.count(util::asciiLower(weapon)) ? &inventory : nullptr;
}

// "health" a number above 0 and "sessionstate" "playing".
bool netPlayerAlive(const game::Entity& player) {
    const script::Value health = player.object->get("health");
    // Written as a negated comparison so a NaN health also counts as dead.
    if (!health.isNumber() || !(health.asFloat() > 0.0f)) return false;
    const script::Value session = player.object->get("sessionstate");
    return session.is<std::string>() && session.get<std::string>() == "playing";
}

float defNumberOf(game::World& world, const std::string& weapon, const char* key) {
    return game::weaponValueFloat(defField(world, weapon, key));
}

}  // namespace

void NetCombat::pushEvent(int32_t type, int32_t parm) {
    // Four-slot ring indexed by the low two bits of the sequence. Sequence 5 writes slot 1 and
    // becomes 6; sequence 255 writes slot 3 and wraps to 0. The slot stays continuous across the
    // wrap because 256 is a multiple of 4.
    const size_t at = static_cast<size_t>(eventSequence & 3);
    eventTypes[at] = type;
    eventParms[at] = parm;
    eventSequence = (eventSequence + 1) & 0xFF;
}

void NetCombat::wire(game::World& world, int clientSlot) {
    // The binding count changes with each new match start, so a change forces the hooks to be
    // bound again.
    const int32_t bindings = world.mpState ? world.mpState->weaponBindings : 0;
    if (wired && wiredFor == bindings) return;
    wired = true;
    wiredFor = bindings;
    // The hooks keep this raw world pointer until the next rebind, so the world must outlive them.
    // Each call looks the player up again instead of keeping an entity pointer.
    game::World* w = &world;
    weapon.definitionOf = [w](std::string_view name) { return game::weapon(*w, name); };
    weapon.offhandFor = [w, clientSlot](std::string_view offhandClass) {
        game::Entity* player = game::mpClientEntity(*w, clientSlot);
        return player ? game::clientOffhandFor(*w, *player, offhandClass) : std::string();
    };
    weapon.binocularDefinition = [w]() { return game::binocularWeapon(*w); };
    // Gives no ammo for a weapon the player doesn't own. Clip and stock are keyed by the
    // definition's "clipname" and "ammoname" fields, so weapons sharing an ammo name share the
    // same stock.
    weapon.ammoOf = [w, clientSlot](std::string_view name) -> std::optional<PlayerWeapon::Ammo> {
        game::Inventory* inventory = ownedInventory(*w, clientSlot, name);
        if (!inventory) return std::nullopt;
        const std::string weaponName(name);
        const int32_t clip = inventory->clip[defField(*w, weaponName, "clipname")];
        const int32_t stock = inventory->stock[defField(*w, weaponName, "ammoname")];
        return PlayerWeapon::Ammo{clip, stock};
    };
    // Does nothing for an unowned weapon, so ammo never reaches an inventory that lacks the
    // weapon.
    weapon.storeAmmo = [w, clientSlot](std::string_view name, int32_t clip, int32_t stock) {
        game::Inventory* inventory = ownedInventory(*w, clientSlot, name);
        if (!inventory) return;
        const std::string weaponName(name);
        inventory->clip[defField(*w, weaponName, "clipname")] = clip;
        inventory->stock[defField(*w, weaponName, "ammoname")] = stock;
    };
}

void NetCombat::reset() {
    // wired stays true across a reset, so the hooks are moved into the fresh weapon; without this
    // the weapon would lose its bound callbacks until the binding count changed.
    // lastRequestedWeapon, announcedWeapon and the event ring are left as they are.
    PlayerWeapon fresh;
    fresh.definitionOf = std::move(weapon.definitionOf);
    fresh.offhandFor = std::move(weapon.offhandFor);
    fresh.ammoOf = std::move(weapon.ammoOf);
    fresh.storeAmmo = std::move(weapon.storeAmmo);
    fresh.binocularDefinition = std::move(weapon.binocularDefinition);
    weapon = std::move(fresh);
    wantedWeapon.clear();
    lastScriptWeapon.clear();
}

void NetCombat::think(game::World& world, int clientSlot, const net::UserCmd& command, game::PlayerState& state,
                      int msec, const std::string& requested) {
    wire(world, clientSlot);
    game::Entity* player = game::mpClientEntity(world, clientSlot);
    if (!player) return;

    // The previous command's buttons are kept so the reload input fires only on a press.
    const int32_t previousButtons = lastButtons;
    lastButtons = command.buttons;

    if (!netPlayerAlive(*player)) {
        // Resets only once per death, since the fresh weapon has no name and isn't holstered.
        // Recording the request means a request that was already standing isn't taken as new after
        // respawn.
        if (!weapon.weaponName.empty() || weapon.holstered) reset();
        lastRequestedWeapon = requested;
        return;
    }

    script::Object& object = *player->object;
    // The flag is consumed once. Holstering the empty weapon stops the equip step below from
    // drawing a weapon again.
    if (object.get("$weapontaken").truthy()) {
        object.set("$weapontaken", script::Value());
        weapon.weaponName.clear();
        weapon.holstered = true;
    }

    const script::Value scriptValue = object.get("$weapon");
    std::string scriptWeapon;
    // A "none" script value counts as no weapon.
    if (scriptValue.is<std::string>() && scriptValue.get<std::string>() != "none") {
        scriptWeapon = scriptValue.get<std::string>();
    }
    // lastScriptWeapon holds the value this step wrote itself at the end, so only a change made by
    // the scripts sets the wanted weapon. It is announced only when it differs from the weapon in
    // hand.
    if (scriptWeapon != lastScriptWeapon) {
        wantedWeapon = scriptWeapon;
        if (!scriptWeapon.empty() && scriptWeapon != weapon.weaponName) announcedWeapon = scriptWeapon;
    }

    // A request counts only when it changes and names a weapon the player owns.
    if (!requested.empty() && requested != lastRequestedWeapon && ownedInventory(world, clientSlot, requested)) {
        wantedWeapon = requested;
    }
    lastRequestedWeapon = requested;

    if (weapon.weaponName.empty() && !weapon.holstered) {
        // An empty or unknown wanted weapon has no definition, so nothing is equipped and the
        // hands stay empty.
        const auto& definition = game::weapon(world, wantedWeapon);
        if (definition) weapon.equip(wantedWeapon, definition);
    }

    const auto buttons = static_cast<uint32_t>(command.buttons);
    const auto before = static_cast<uint32_t>(previousButtons);
    const game::MpClient* client = game::mpClient(world, clientSlot);
    PlayerWeapon::Input input =
        clientWeaponInput(buttons, before, wantedWeapon, state, command.forwardMove, command.rightMove);
    // Only the server adds this lowering; clientWeaponInput alone never sees the disabled flag.
    if (client && client->weaponDisabled) input.lowered = true;

    // Any nonzero value of the setting enables cooking; it defaults to on.
    weapon.cookFragGrenades = world.cvarFloat("tlm_grenadeCook", 1.0f) != 0.0f;
    const int shots = weaponStep(weapon, msec, input);

    const auto current = static_cast<int32_t>(weapon.state);
    // Fires only on entering the hold state. The parameter is the offhand weapon while one is
    // active.
    if (weapon.state == State::OffhandHold && previousWeaponState != static_cast<int32_t>(State::OffhandHold)) {
        const std::string& held = weapon.offhandActive ? weapon.offhandName : weapon.weaponName;
        pushEvent(kEvGrenadeHold, weaponNumber ? weaponNumber(held) : 0);
        game::mpPushClientEvent(world, clientSlot, kEvGrenadeHold, held);
    }
    previousWeaponState = current;

    // Yaw is read as unsigned, giving 0..360; pitch as signed, giving -180..180. An angle of 16384
    // is 90°, and a pitch of 0xF000 is -4096, or -22.5°.
    const float yaw = static_cast<float>(static_cast<uint16_t>(command.angles[1])) * (360.0f / 65536.0f);
    const float pitch = static_cast<float>(static_cast<int16_t>(command.angles[0])) * (360.0f / 65536.0f);
    const game::Vec3 lean = game::leanOffset(state.leanFraction, yaw);
    const game::Vec3 eye{state.origin[0] + lean[0], state.origin[1] + lean[1],
                         state.origin[2] + state.currentViewHeight + lean[2]};
    const float p = pitch * game::kDegToRad;
    const float y = yaw * game::kDegToRad;
    // z takes the negated sine, so a positive pitch aims downward.
    const game::Vec3 direction{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const game::Vec3 viewAngles{pitch, yaw, 0.0f};

    // Taken once from the weapon held after the step; shots, melee and empty-trigger events all
    // carry this number.
    const int32_t number = weaponNumber ? weaponNumber(weapon.weaponName) : 0;
    game::MpAnimInput* anim = game::mpPlayerInput(world, clientSlot);

    for (int shot = 0; shot < shots; ++shot) {
        const std::string& name = weapon.weaponName;
        const game::HipSpread spread{defNumberOf(world, name, "hipspreadstandmin"),
                                     defNumberOf(world, name, "hipspreadduckedmin"),
                                     defNumberOf(world, name, "hipspreadpronemin"),
                                     defNumberOf(world, name, "hipspreadmax"),
                                     defNumberOf(world, name, "hipspreadduckedmax"),
                                     defNumberOf(world, name, "hipspreadpronemax"),
                                     0.0f,
                                     defNumberOf(world, name, "hipspreadfireadd")};
        const float adsSpread = defNumberOf(world, name, "adsspread");
        // The spread angle is read before this shot's fire add is applied, so each shot widens
        // only the shots after it.
        const float angle =
            game::fireSpreadDegrees(spread, state.currentViewHeight, state.aimSpread, weapon.adsFraction, adsSpread);
        game::addFireSpread(state, spread, weapon.adsFraction);

        // The entity pointer isn't kept across clientFire calls; the rest of the command is
        // dropped if the player is gone. "$weapon" is set before firing.
        player = game::mpClientEntity(world, clientSlot);
        if (!player) return;
        player->object->set("$weapon", weapon.weaponName);

        // Antilag is set only around the fire call and cleared right after, so other world code
        // never runs rewound.
        world.combat.antilagTime = antilagTime;
        world.combat.antilagSentPlaces = antilagPlaceHistory;
        // A command that fires several shots never marks any of them as the last shot, even if the
        // clip ends at 0.
        const bool emptied = weapon.clip == 0 && shots == 1;
        const game::Vec3 kick = game::clientFire(world, *player, eye, direction, emptied, angle, game::Vec3{});
        world.combat.antilagTime = -1;
        world.combat.antilagSentPlaces = false;

        // The recoil kick returned by the fire call is taken off the movement velocity.
        for (size_t k = 0; k < 3; ++k) state.velocity[k] -= kick[k];
        pushEvent(emptied ? kEvLastShot : kEvShot, number);
        ++shotsFired;
        anim = game::mpPlayerInput(world, clientSlot);
        if (anim) anim->fire = true;
    }

    std::vector<PlayerWeapon::Event> events;
    // Swapping empties the weapon's queue before the events are handled, so no event is handled
    // twice on the next command.
    events.swap(weapon.events);
    for (const PlayerWeapon::Event& event : events) {
        player = game::mpClientEntity(world, clientSlot);
        // If the player vanished, the remaining events of this command are dropped.
        if (!player) break;
        const int32_t eventNumber = weaponNumber ? weaponNumber(event.weapon) : 0;
        switch (event.kind) {
            case PlayerWeapon::kMeleeSwing:
                pushEvent(kEvMeleeSwing, number);
                game::mpPushClientEvent(world, clientSlot, kEvMeleeSwing, weapon.weaponName);
                break;
            case PlayerWeapon::kMeleeBlow:
                pushEvent(kEvMeleeBlow, number);
                game::mpPushClientEvent(world, clientSlot, kEvMeleeBlow, weapon.weaponName);
                game::clientMelee(world, *player, eye, viewAngles);
                break;
            case PlayerWeapon::kGrenadeThrow: {
                pushEvent(kEvGrenadeThrow, eventNumber);
                game::mpPushClientEvent(world, clientSlot, kEvGrenadeThrow, event.weapon);
                // The cooked fuse is read and then zeroed so the next grenade does not inherit it.
                const int32_t fuseMs = game::fuseMilliseconds(weapon.fuseLeft);
                weapon.fuseLeft = 0.0f;
                game::clientThrowGrenade(world, *player, event.weapon, eye, viewAngles, state.velocity, fuseMs);
                break;
            }
            case PlayerWeapon::kGrenadeInHand:
                pushEvent(kEvGrenadeInHand, 0);
                game::clientGrenadeInHand(world, *player, eye, event.weapon);
                break;
            case PlayerWeapon::kLeaveSights:
                anim = game::mpPlayerInput(world, clientSlot);
                // Only an event that names a weapon sets the reload animation flag.
                if (!event.weapon.empty() && anim) anim->reload = true;
                break;
            case PlayerWeapon::kEmptyTrigger:
                pushEvent(kEvEmptyTrigger, number);
                break;
            case PlayerWeapon::kOutOfAmmo: {
                // An empty result keeps the current wanted weapon.
                const std::string next = game::outOfAmmoSwitch(world, world.inventory(*player), event.weapon);
                if (!next.empty()) wantedWeapon = next;
                break;
            }
            case PlayerWeapon::kRaised:
                // Raised sets a spread floor of 128, leaving a larger spread as it is; otherwise
                // the spread goes to 255.
                state.aimSpread = event.flag ? std::max(state.aimSpread, 128.0f) : 255.0f;
                break;
            case PlayerWeapon::kStateCode:
                // The event's code is passed through unchanged as the event type.
                pushEvent(event.code, eventNumber);
                game::mpPushClientEvent(world, clientSlot, event.code, event.weapon);
                break;
            default:
                break;
        }
    }
    // Weapon sounds are discarded here unused, so they don't pile up between commands.
    weapon.sounds.clear();

    player = game::mpClientEntity(world, clientSlot);
    if (player && !weapon.weaponName.empty()) {
        player->object->set("$weapon", weapon.weaponName);
        // Matching lastScriptWeapon to what was just written keeps the next think from taking this
        // value as a script change.
        lastScriptWeapon = weapon.weaponName;
    }
    anim = game::mpPlayerInput(world, clientSlot);
    if (anim) anim->ads = weapon.adsFraction > 0.5f;
}

WeaponMove weaponMoveOf(const game::PlayerWeapon& weapon) {
    WeaponMove out;
    const State state = weapon.state;
    // In binocular states aiming is allowed only while zooming in or up, with binoculars active
    // and a binocular definition whose "aimdownsight" is nonzero.
    if (game::isBinocularState(state)) {
        out.adsAllowed = (state == State::BinocularZoomIn || state == State::BinocularUp) && weapon.binocularsActive &&
                         weapon.binocularDef &&
                         PlayerWeapon::defNumber(*weapon.binocularDef, "aimdownsight") != 0.0f;
    } else if (!weapon.weaponName.empty()) {
        const int s = static_cast<int>(state);
        // The raw states 1, 2 and 10 through 16 block aiming down the sights.
        const bool blocked = s == 1 || s == 2 || (s >= 10 && s <= 16);
        out.adsAllowed = weapon.weaponDef && PlayerWeapon::defNumber(*weapon.weaponDef, "aimdownsight") != 0.0f &&
                         !blocked;
    }
    out.adsFraction = weapon.adsFraction;
    out.weaponState = static_cast<int>(state);
    // Without a weapon, no scope or movement figures are filled in.
    if (weapon.weaponName.empty()) return out;

    const std::string reticle = weapon.field("adsoverlayreticle");
    // An item-class weapon never counts as scoped, even when it has a reticle.
    out.scoped = !reticle.empty() && reticle != "none" && weapon.fieldValue("weaponclass") != "item";
    game::MoveParams& m = out.params;
    m.speedScale = weapon.number("movespeedscale");
    m.hipSpreadStandMin = weapon.number("hipspreadstandmin");
    m.hipSpreadDuckedMin = weapon.number("hipspreadduckedmin");
    m.hipSpreadProneMin = weapon.number("hipspreadpronemin");
    m.hipSpreadMax = weapon.number("hipspreadmax");
    m.hipSpreadDuckedMax = weapon.number("hipspreadduckedmax");
    m.hipSpreadProneMax = weapon.number("hipspreadpronemax");
    m.hipSpreadDecayRate = weapon.number("hipspreaddecayrate");
    m.hipSpreadFireAdd = weapon.number("hipspreadfireadd");
    m.hipSpreadTurnAdd = weapon.number("hipspreadturnadd");
    m.hipSpreadMoveAdd = weapon.number("hipspreadmoveadd");
    m.hipSpreadDuckedDecay = weapon.number("hipspreadduckeddecay");
    m.hipSpreadProneDecay = weapon.number("hipspreadpronedecay");
    return out;
}

int weaponStep(game::PlayerWeapon& weapon, int msec, game::PlayerWeapon::Input input) {
    int shots = 0;
    // Zero or negative msec does no update and gives no shots.
    while (msec > 0) {
        const int slice = std::min(msec, kNetWeaponSlice);
        msec -= slice;
        shots += weapon.update(static_cast<float>(slice) * 0.001f, input);
        // The reload input is a press, so it reaches only the first slice; later slices would
        // otherwise repeat the reload.
        input.reload = false;
    }
    return shots;
}

std::string defField(game::World& world, const std::string& weapon, const char* key) {
    return game::weaponField(world, weapon, key);
}

PlayerWeapon::Input clientWeaponInput(uint32_t buttons, uint32_t previousButtons, const std::string& weapon,
                                      const game::PlayerState& state, int8_t forwardMove, int8_t rightMove) {
    PlayerWeapon::Input input;
    input.fire = buttons & game::kButtonAttack;
    constexpr uint32_t reloadButtons = game::kButtonReload | game::kButtonUseReload;
    // Press-only: holding reload over two commands gives true on the first and false after. Either
    // reload button counts.
    input.reload = (buttons & reloadButtons) != 0 && (previousButtons & reloadButtons) == 0;
    input.ads = state.adsActive;
    input.melee = buttons & game::kButtonMelee;
    input.fragGrenade = buttons & game::kButtonFrag;
    input.smokeGrenade = buttons & game::kButtonSmoke;
    input.weapon = weapon;
    // While prone and moving, automatic reload is turned off.
    input.noAutoReload = state.stance == game::Stance::Prone && (forwardMove != 0 || rightMove != 0);
    input.lowered = game::moveLowersWeapon(state, false);
    input.binoculars = buttons & game::kButtonBinoculars;
    input.binocularAttack = buttons & (game::kButtonActivate | game::kButtonUseReload);
    // Always set, so the binocular button works as a toggle.
    input.binocularToggle = true;
    return input;
}

}  // namespace tlm::netgame
