// The general family of built-ins: one table in registration order. Rows whose bodies
// belong to parts of the engine that do not exist yet are marked where they go.

#include "game/ai/actor_builtins.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

// Each row pairs a lowercase script name with its handler, and registerRows takes the rows in
// array order. This first table covers lookups of entities, nodes, vehicle nodes and spawners,
// spawning from spawners, attachments and the animation tree, weapon queries, and the motion
// queries from getmotionangle to isdeflected. The entity number can be read under two names,
// getentitynumber and getentnum, each bound to its own handler.
constexpr BuiltinRow kGeneralRows[] = {
    {"getent", general::getEnt},
    {"getentarray", general::getEntArray},
    {"getnode", general::getNode},
    {"getnodearray", general::getNodeArray},
    {"getallnodes", general::getAllNodes},
    {"getvehiclenode", general::getVehicleNode},
    {"getvehiclenodearray", general::getVehicleNodeArray},
    {"getallvehiclenodes", general::getAllVehicleNodes},
    {"getspawnerarray", general::getSpawnerArray},
    {"getspawnerteamarray", general::getSpawnerTeamArray},
    {"setspawnerteam", general::setSpawnerTeam},
    {"getaiarray", general::getAiArray},
    {"drawcompassfriendlies", general::drawCompassFriendlies},
    {"dospawn", general::doSpawn},
    {"stalingradspawn", general::stalingradSpawn},
    {"attach", general::attach},
    {"detach", general::detach},
    {"detachall", general::detachAll},
    {"getattachsize", general::getAttachSize},
    {"getattachmodelname", general::getAttachModelName},
    {"getattachtagname", general::getAttachTagName},
    {"useanimtree", general::useAnimTree},
    {"stopuseanimtree", general::stopUseAnimTree},
    {"getweaponmodel", general::getWeaponModel},
    {"weaponfightdist", general::weaponFightDist},
    {"weaponmaxdist", general::weaponMaxDist},
    {"weaponclipsize", general::weaponClipSize},
    {"weaponissemiauto", general::weaponIsSemiAuto},
    {"weaponisboltaction", general::weaponIsBoltAction},
    {"weapontype", general::weaponType},
    {"weaponclass", general::weaponClass},
    {"getmotionangle", general::getMotionAngle},
    {"getentitynumber", general::getEntityNumber},
    {"getentnum", general::getEntNum},
    {"gethitenttype", general::getHitEntType},
    {"gethityaw", general::getHitYaw},
    {"lerpposition", general::lerpPosition},
    {"isdeflected", general::isDeflected},
};

// After the prediction family.
constexpr BuiltinRow kGeneralRowsAfterPrediction[] = {
    {"getgroundenttype", general::getGroundEntType},
    {"setgoalnode", general::setGoalNode},
    {"setgoalpos", general::setGoalPos},
    {"setgoalentity", general::setGoalEntity},
    {"setgoalvolume", general::setGoalVolume},
    {"spawn", general::spawn},
    {"spawnvehicle", general::spawnVehicle},
    {"precacheturret", ignoreCall},
    {"precacherumble", ignoreCall},
    {"precachevehicle", ignoreCall},
    {"prof_begin", ignoreCall},
    {"prof_end", ignoreCall},
    {"precacheitem", general::precacheItem},
    {"precachemodel", general::precacheModel},
    {"precacheshader", general::precacheShader},
    {"precachestring", general::precacheString},
    {"precacheheadicon", general::precacheHeadIcon},
    {"setviewmodel", general::setViewModel},
    {"clearenemy", general::clearEnemy},
    {"delete", general::deleteEntity},
    {"setmodel", general::setModel},
    {"makefakeai", general::makeFakeAi},
    {"meleebuttonpressed", general::meleeButtonPressed},
    {"attackbuttonpressed", general::attackButtonPressed},
    {"usebuttonpressed", general::useButtonPressed},
    {"buttonpressed", general::buttonPressed},
    {"getcommandfromkey", general::getCommandFromKey},
    {"getplayerangles", general::getPlayerAngles},
    {"getnormalizedmovement", general::getNormalizedMovement},
    {"enableaimassist", general::enableAimAssist},
    {"disableaimassist", general::disableAimAssist},
    {"playerads", general::playerAds},
    {"islookingat", general::isLookingAt},
    {"hide", general::hide},
    {"show", general::show},
    {"getorigin", general::getOrigin},
    {"isalive", general::isAlive},
    {"isplayer", general::isPlayer},
    {"isai", general::isAi},
    {"issentient", general::isSentient},
    {"getcvar", general::getCvar},
    {"getdebugcvar", general::getCvar},
    {"getcvarint", general::getCvarInt},
    {"getdebugcvarint", general::getCvarInt},
    {"getcvarfloat", general::getCvarFloat},
    {"setcvar", general::setCvar},
    {"setmissioncvar", general::setMissionCvar},
    {"setsavedcvar", general::setSavedCvar},
    {"getdifficulty", general::getDifficulty},
    {"loadfx", general::loadFx},
    {"playfx", general::playFx},
    {"playfxontag", general::playFxOnTag},
    {"playloopedfx", general::playLoopedFx},
    {"print", general::print},
    {"getnorthyaw", general::getNorthYaw},
    {"getpartname", general::getPartName},
};

}  // namespace

// Registration runs in three fixed steps: the first general table, then the prediction family,
// then the remaining general rows. In the later table some names share a handler: getdebugcvar
// uses getCvar and getdebugcvarint uses getCvarInt, so each debug form behaves like its plain
// form. precacheturret, precacherumble, precachevehicle, prof_begin and prof_end are all bound to
// ignoreCall.
void World::registerBuiltins() {
    registerRows(*this, kGeneralRows);
    // The prediction rows sit between the two tables, so they are registered after isdeflected and
    // before getgroundenttype and the goal setters.
    registerPredictionBuiltins(*this);
    // This last table also holds the spawn, precache, entity state, input, setting and effect
    // built-ins, ending with getnorthyaw and getpartname.
    registerRows(*this, kGeneralRowsAfterPrediction);
}

}  // namespace tlm::game
