// The combat family of built-ins: one table in registration order. Rows whose bodies belong
// to parts of the engine that do not exist yet are marked where they go.

#include "game/combat/combat_builtins.hpp"

#include "game/ai/actor_builtins.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/world/builtin_rows.hpp"

namespace tlm::game {

namespace {

namespace cb = combat_builtins;
namespace ab = actor_builtins;

// Each row binds a script name to its body. cb rows come from the combat body files and ab rows
// from the actor built-ins. Two names, "bullettracer" and "enablehealthshield", map to ignoreCall
// instead of a body of their own. Rows are handed over in the order written here.
constexpr BuiltinRow kCombatRows[] = {
    {"gettagorigin", cb::getTagOrigin},
    {"gettagangles", cb::getTagAngles},
    {"geteye", cb::getEye},
    {"cansee", cb::canSee},
    {"canshoot", cb::canShoot},
    {"shoot", cb::shoot},
    {"dodamage", cb::doDamage},
    {"setaimanims", cb::setAimAnims},
    {"aimatpos", cb::aimAtPos},
    {"isstanceallowed", cb::isStanceAllowed},
    {"allowedstances", cb::allowedStances},
    {"localtoworldcoords", cb::localToWorldCoords},
    {"getmovedelta", cb::getMoveDelta},
    {"maymovetopoint", ab::mayMoveToPointBuiltin},
    {"isingoal", cb::isInGoal},
    {"allowstand", cb::allowStand},
    {"allowcrouch", cb::allowCrouch},
    {"allowprone", cb::allowProne},
    {"allowleanleft", cb::allowLeanLeft},
    {"allowleanright", cb::allowLeanRight},
    {"getstance", cb::getStance},
    {"bullettracer", ignoreCall},
    {"magicbullet", cb::magicBullet},
    {"pushplayer", ab::pushPlayer},
    {"setpotentialthreat", ab::setPotentialThreat},
    {"clearpotentialthreat", ab::clearPotentialThreat},
    {"traversemode", ab::traverseMode},
    {"animmode", ab::animMode},
    {"setcontents", cb::setContents},
    {"setsunlight", cb::setSunLight},
    {"resetsunlight", cb::resetSunLight},
    {"setsoundblend", cb::setSoundBlend},
    {"isfiring", cb::isFiring},
    {"ismeleeing", cb::isMeleeing},
    {"isthrowinggrenade", cb::isThrowingGrenade},
    {"setfriendlychain", cb::setFriendlyChain},
    {"bulletspread", cb::bulletSpread},
    {"isturretready", cb::isTurretReady},
    {"dontinterpolate", cb::dontInterpolate},
    {"earthquake", cb::earthquake},
    {"viewkick", cb::viewKick},
    {"setlookattext", cb::setLookAtText},
    {"trackscriptstate", ab::trackScriptState},
    {"bullettrace", cb::bulletTrace},
    {"getfxvisibility", cb::getFxVisibility},
    {"bullettracepassed", cb::bulletTracePassed},
    {"sighttracepassed", cb::sightTracePassed},
    {"physicstrace", cb::physicsTrace},
    {"dropweapon", cb::dropWeapon},
    {"setstablemissile", cb::setStableMissile},
    {"enablegrenadetouchdamage", cb::enableGrenadeTouchDamage},
    {"issuppressed", ab::isSuppressedBuiltin},
    {"getclosestenemysqdist", cb::getClosestEnemySqDist},
    {"enablehealthshield", ignoreCall},
    {"setnormalhealth", cb::setNormalHealth},
    {"getnormalhealth", cb::getNormalHealth},
};

}  // namespace

// The table sits in an unnamed namespace, so this call is the only way other files reach these
// rows.
void registerCombatBuiltins(World& world) { registerRows(world, kCombatRows); }

}  // namespace tlm::game
