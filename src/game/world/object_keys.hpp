#pragma once

// Engine state that the world keeps in script objects, under "$" keys that scripts cannot
// name. Every key is declared here once, with the type of value the engine stores in it.

#include "game/world/map_keys.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tlm::game {

// A key and the type of its value. A flag (bool) is stored as the integer 1 or 0 and reads
// as set when truthy; an int32_t reads from an integer or a float; a float reads from any
// number; a string or vector reads only from a value of that kind; a script::Value is any
// value.
template <typename T>
struct ObjectKey {
    const char* name;

    // The value as stored.
    script::Value value(const script::Object& o) const { return o.get(name); }

    // The value in the key's type: a bool for a flag, the value itself for a script::Value,
    // otherwise none when the value is absent or of another kind.
    auto get(const script::Object& o) const {
        const script::Value v = o.get(name);
        if constexpr (std::is_same_v<T, bool>) {
            return v.truthy();
        } else if constexpr (std::is_same_v<T, int32_t>) {
            return numberAsInt(v);
        } else if constexpr (std::is_same_v<T, float>) {
            return v.isNumber() ? std::optional<float>(v.asFloat()) : std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return v.is<std::string>() ? std::optional<std::string>(v.asString()) : std::nullopt;
        } else if constexpr (std::is_same_v<T, Vec3>) {
            return v.is<Vec3>() ? std::optional<Vec3>(v.asVector()) : std::nullopt;
        } else {
            static_assert(std::is_same_v<T, script::Value>);
            return v;
        }
    }

    void set(script::Object& o, T v) const {
        if constexpr (std::is_same_v<T, bool>) {
            o.set(name, int32_t{v ? 1 : 0});
        } else {
            o.set(name, script::Value(std::move(v)));
        }
    }

    // Removes the value: the key reads as undefined.
    void clear(script::Object& o) const { o.set(name, script::Value()); }
};

namespace keys {

// Cheats, mirrored on the player.
inline constexpr ObjectKey<bool> kGodMode{"$godmode"};
inline constexpr ObjectKey<bool> kDemigod{"$demigod"};
inline constexpr ObjectKey<bool> kNotarget{"$notarget"};

// Entities: clips, damage, looks and what the player carries.
inline constexpr ObjectKey<int32_t> kContents{"$contents"};
inline constexpr ObjectKey<bool> kNotSolid{"$notsolid"};
inline constexpr ObjectKey<std::string> kCollmap{"$collmap"};
// The last pose of a wrecked vehicle.
inline constexpr ObjectKey<float> kCorpseTurretPitch{"$corpseTurretPitch"};
inline constexpr ObjectKey<float> kCorpseTurretYaw{"$corpseTurretYaw"};
inline constexpr ObjectKey<float> kCorpseBodyPitch{"$corpseBodyPitch"};
inline constexpr ObjectKey<float> kCorpseBodyRoll{"$corpseBodyRoll"};
inline constexpr ObjectKey<float> kCorpseSteer{"$corpseSteer"};
inline constexpr ObjectKey<float> kCorpseTravel{"$corpseTravel"};
inline constexpr ObjectKey<float> kClipHeight{"$clipheight"};
inline constexpr ObjectKey<bool> kFakeAi{"$fakeai"};
inline constexpr ObjectKey<Vec3> kFakeAiMins{"$fakeai_mins"};
inline constexpr ObjectKey<Vec3> kFakeAiMaxs{"$fakeai_maxs"};
inline constexpr ObjectKey<int32_t> kTakeDamage{"$takedamage"};
inline constexpr ObjectKey<bool> kLinkToEnabled{"$linktoenabled"};
inline constexpr ObjectKey<bool> kDroneDown{"$droneDown"};  // a fake AI model has been hit
inline constexpr ObjectKey<bool> kHidden{"$hidden"};
inline constexpr ObjectKey<bool> kAimAssist{"$aimassist"};
inline constexpr ObjectKey<script::Value> kViewModel{"$viewmodel"};
inline constexpr ObjectKey<std::string> kWeapon{"$weapon"};
inline constexpr ObjectKey<bool> kStableMissile{"$stablemissile"};  // rockets it fires never wobble
inline constexpr ObjectKey<std::string> kSpawnerTeam{"$spawnerteam"};

// Turrets and vehicles: the turret's (pitch, yaw, 0); a vehicle's relative to the body.
inline constexpr ObjectKey<Vec3> kTurretAngles{"$turretangles"};

// Sounds that an entity holds: their handles and the looping alias.
inline constexpr ObjectKey<int32_t> kLoopSound{"$loopsound"};
inline constexpr ObjectKey<std::string> kLoopAlias{"$loopalias"};
inline constexpr ObjectKey<int32_t> kBlendHandle{"$blendhandle"};

// Triggers.
inline constexpr ObjectKey<bool> kDisabled{"$disabled"};
inline constexpr ObjectKey<bool> kHurtOff{"$hurtoff"};
inline constexpr ObjectKey<int32_t> kHurtNext{"$hurtnext"};
// Use triggers of a multiplayer match: the team that may use one (0 every team, 1 axis,
// 2 allies) and the client slot holding one (undefined when nobody does).
inline constexpr ObjectKey<int32_t> kTriggerTeam{"$triggerTeam"};
inline constexpr ObjectKey<int32_t> kClaimedBy{"$claimedBy"};
// Damage triggers.
inline constexpr ObjectKey<int32_t> kTdThreshold{"$tdthreshold"};
inline constexpr ObjectKey<int32_t> kTdAccumulate{"$tdaccumulate"};
inline constexpr ObjectKey<bool> kTdRemove{"$tdremove"};
inline constexpr ObjectKey<bool> kGrenadeTouchDamage{"$grenadetouchdamage"};

// Use hints of triggers and actors, the level's hint texts, and a turret's aim.
inline constexpr ObjectKey<int32_t> kCursorHint{"$cursorhint"};
inline constexpr ObjectKey<script::Value> kHintString{"$hintstring"};
inline constexpr ObjectKey<script::Value> kHintStrings{"$hintstrings"};  // on the level object

// Players: their client slot.
inline constexpr ObjectKey<int32_t> kClient{"$client"};

// HUD elements: what they show, their timers and clocks, and the transitions in progress
// (start time, duration and the values they start from).
inline constexpr ObjectKey<std::string> kShader{"$shader"};
inline constexpr ObjectKey<float> kOwner{"$owner"};  // the client slot that owns the element
inline constexpr ObjectKey<std::string> kTeam{"$team"};  // the team an element is shown to
inline constexpr ObjectKey<script::Value> kWidth{"$width"};
inline constexpr ObjectKey<script::Value> kHeight{"$height"};
inline constexpr ObjectKey<script::Value> kText{"$text"};
inline constexpr ObjectKey<script::Value> kValue{"$value"};
inline constexpr ObjectKey<float> kTimerEnd{"$timerend"};
inline constexpr ObjectKey<bool> kTimerUp{"$timerup"};
inline constexpr ObjectKey<int32_t> kClockDuration{"$clockdur"};
inline constexpr ObjectKey<bool> kClockUp{"$clockup"};
inline constexpr ObjectKey<float> kFadeStart{"$fadestart"};
inline constexpr ObjectKey<float> kFadeTime{"$fadetime"};
inline constexpr ObjectKey<script::Value> kFadeAlpha{"$fadealpha"};
inline constexpr ObjectKey<script::Value> kFadeColor{"$fadecolor"};
inline constexpr ObjectKey<float> kMoveStart{"$movestart"};
inline constexpr ObjectKey<float> kMoveTime{"$movetime"};
inline constexpr ObjectKey<script::Value> kMoveX{"$movex"};
inline constexpr ObjectKey<script::Value> kMoveY{"$movey"};
inline constexpr ObjectKey<float> kScaleStart{"$scalestart"};
inline constexpr ObjectKey<float> kScaleTime{"$scaletime"};
inline constexpr ObjectKey<script::Value> kScaleWidth{"$scalew"};
inline constexpr ObjectKey<script::Value> kScaleHeight{"$scaleh"};
inline constexpr ObjectKey<bool> kWaypoint{"$waypoint"};
inline constexpr ObjectKey<script::Value> kWaypointConstant{"$waypointconst"};

// Player corpses.
inline constexpr ObjectKey<int32_t> kBodySlot{"$bodyslot"};
inline constexpr ObjectKey<int32_t> kBodyFlip{"$bodyflip"};
inline constexpr ObjectKey<int32_t> kBodyBorn{"$bodyborn"};
inline constexpr ObjectKey<int32_t> kBodyThink{"$bodythink"};
inline constexpr ObjectKey<int32_t> kBodyClient{"$bodyclient"};
inline constexpr ObjectKey<float> kBodyHeight{"$bodyheight"};
inline constexpr ObjectKey<int32_t> kDeathAnim{"$deathanim"};
// In a client's mirror the same field holds the animation key "node/tag" as text.
inline constexpr ObjectKey<std::string> kMirrorAnimKey{"$deathanim"};
// Mirror: a map entity the server does not list, and an entity moving along a trajectory.
inline constexpr ObjectKey<bool> kNetAbsent{"$netabsent"};
inline constexpr ObjectKey<bool> kNetTraj{"$nettraj"};
inline constexpr ObjectKey<int32_t> kTrType{"$trtype"};
inline constexpr ObjectKey<float> kTrTime{"$trtime"};
inline constexpr ObjectKey<int32_t> kTrDuration{"$trduration"};
inline constexpr ObjectKey<script::Value> kTrBase{"$trbase"};
inline constexpr ObjectKey<Vec3> kTrDelta{"$trdelta"};

// Combat built-ins: the stances a script allows, aim animations, sound blends, look-at
// texts and the ammunition of a dropped weapon item.
inline constexpr ObjectKey<std::string> kAllowedStances{"$allowedstances"};
inline constexpr ObjectKey<script::Value> kAimDown{"$aim_down"};
inline constexpr ObjectKey<script::Value> kAimStraight{"$aim_straight"};
inline constexpr ObjectKey<script::Value> kAimUp{"$aim_up"};
inline constexpr ObjectKey<script::Value> kShootDown{"$shoot_down"};
inline constexpr ObjectKey<script::Value> kShootStraight{"$shoot_straight"};
inline constexpr ObjectKey<script::Value> kShootUp{"$shoot_up"};
inline constexpr ObjectKey<std::string> kSoundBlend1{"$soundblend1"};
inline constexpr ObjectKey<std::string> kSoundBlend2{"$soundblend2"};
inline constexpr ObjectKey<float> kSoundBlend{"$soundblend"};
inline constexpr ObjectKey<std::string> kLookAtName{"$lookatname"};
inline constexpr ObjectKey<std::string> kLookAtSub{"$lookatsub"};
inline constexpr ObjectKey<int32_t> kAmmoStock{"$ammoStock"};
inline constexpr ObjectKey<int32_t> kAmmoClip{"$ammoClip"};

}  // namespace keys
}  // namespace tlm::game
