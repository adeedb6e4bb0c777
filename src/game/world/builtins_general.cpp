// The general family of built-ins: one table in registration order. Rows whose bodies
// belong to parts of the engine that do not exist yet are marked where they go.

#include "game/world/builtins_general.hpp"
#include "game/world/world.hpp"

#include <utility>

namespace tlm::game {

void World::registerBuiltins() {
    const auto body = [this](general::Body fn) -> script::Builtin {
        return [this, fn](script::CallContext& c) { return fn(*this, c); };
    };
    // One function object for the names that are accepted and ignored.
    const script::Builtin ignored = body(general::ignore);

    const std::pair<const char*, script::Builtin> rows[] = {
        {"getent", body(general::getEnt)},
        {"getentarray", body(general::getEntArray)},
        {"getnode", body(general::getNode)},
        {"getnodearray", body(general::getNodeArray)},
        {"getallnodes", body(general::getAllNodes)},
        {"getvehiclenode", body(general::getVehicleNode)},
        {"getvehiclenodearray", body(general::getVehicleNodeArray)},
        {"getallvehiclenodes", body(general::getAllVehicleNodes)},
        {"getspawnerarray", body(general::getSpawnerArray)},
        {"getspawnerteamarray", body(general::getSpawnerTeamArray)},
        {"setspawnerteam", body(general::setSpawnerTeam)},
        {"getaiarray", body(general::getAiArray)},
        {"drawcompassfriendlies", body(general::drawCompassFriendlies)},
        // dospawn, stalingradspawn: with actor spawning.
        {"attach", body(general::attach)},
        {"detach", body(general::detach)},
        {"detachall", body(general::detachAll)},
        {"getattachsize", body(general::getAttachSize)},
        {"getattachmodelname", body(general::getAttachModelName)},
        {"getattachtagname", body(general::getAttachTagName)},
        {"useanimtree", body(general::useAnimTree)},
        {"stopuseanimtree", body(general::stopUseAnimTree)},
        // getweaponmodel, weaponfightdist, weaponmaxdist, weaponclipsize, weaponissemiauto,
        // weaponisboltaction, weapontype, weaponclass: with the weapon definitions.
        // getmotionangle: with actor motion.
        {"getentitynumber", body(general::getEntityNumber)},
        {"getentnum", body(general::getEntNum)},
        // gethitenttype, gethityaw, lerpposition, isdeflected: with actor motion; then
        // registerPredictionBuiltins; then getgroundenttype, setgoalnode, setgoalpos,
        // setgoalentity, setgoalvolume: with actor motion and goals.
        // spawn, spawnvehicle: with the spawning of items, actors and vehicles.
        {"precacheturret", ignored},
        {"precacherumble", ignored},
        {"precachevehicle", ignored},
        {"prof_begin", ignored},
        {"prof_end", ignored},
        // precacheitem: with the weapon definitions (it records the item's models).
        {"precachemodel", general::recordingPrecache(*this, "precachemodel")},
        {"precacheshader", general::recordingPrecache(*this, "precacheshader")},
        {"precachestring", general::recordingPrecache(*this, "precachestring")},
        {"precacheheadicon", general::recordingPrecache(*this, "precacheheadicon")},
        {"setviewmodel", body(general::setViewModel)},
        {"clearenemy", body(general::clearEnemy)},
        {"delete", body(general::deleteEntity)},
        {"setmodel", body(general::setModel)},
        {"makefakeai", body(general::makeFakeAi)},
        {"meleebuttonpressed", body(general::meleeButtonPressed)},
        {"attackbuttonpressed", body(general::attackButtonPressed)},
        {"usebuttonpressed", body(general::useButtonPressed)},
        {"buttonpressed", body(general::buttonPressed)},
        {"getcommandfromkey", body(general::getCommandFromKey)},
        {"getplayerangles", body(general::getPlayerAngles)},
        {"getnormalizedmovement", body(general::getNormalizedMovement)},
        {"enableaimassist", body(general::enableAimAssist)},
        {"disableaimassist", body(general::disableAimAssist)},
        {"playerads", body(general::playerAds)},
        {"islookingat", body(general::isLookingAt)},
        {"hide", body(general::hide)},
        {"show", body(general::show)},
        {"getorigin", body(general::getOrigin)},
        {"isalive", body(general::isAlive)},
        {"isplayer", body(general::isPlayer)},
        {"isai", body(general::isAi)},
        {"issentient", body(general::isSentient)},
        {"getcvar", body(general::getCvar)},
        {"getdebugcvar", body(general::getCvar)},
        {"getcvarint", body(general::getCvarInt)},
        {"getdebugcvarint", body(general::getCvarInt)},
        {"getcvarfloat", body(general::getCvarFloat)},
        {"setcvar", body(general::setCvar)},
        {"setmissioncvar", body(general::setMissionCvar)},
        {"setsavedcvar", body(general::setSavedCvar)},
        {"getdifficulty", body(general::getDifficulty)},
        {"loadfx", body(general::loadFx)},
        {"playfx", body(general::playFx)},
        {"playfxontag", body(general::playFxOnTag)},
        {"playloopedfx", body(general::playLoopedFx)},
        {"print", body(general::print)},
        {"getnorthyaw", body(general::getNorthYaw)},
        {"getpartname", body(general::getPartName)},
    };
    for (const auto& [name, fn] : rows) vm.registerBuiltin(name, fn);
}

}  // namespace tlm::game
