/*
 * Restores a saved world from its state stream, with the map check first and then the stream's
 * sections in a fixed order that must match the writer's. The object table built over the world's
 * live objects lets later sections resolve saved object ids. StateNumbers and EntityListRead carry
 * entity numbers read in earlier sections until the entity list exists to resolve them.
 * restoreSave wraps a save body in a reader and marks the world recently loaded.
 */
#include "game/save/world_restore.hpp"

#include "game/save/entity_restore.hpp"
#include "game/save/save_file.hpp"
#include "game/save/state_stream.hpp"
#include "game/save/world_collections.hpp"
#include "game/save/world_values.hpp"
#include "game/turrets/turret_builtins.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tlm::game {

namespace {

void readObjectTable(World& world, script::StateReader& r, script::ObjectTable& table) {
    std::unordered_map<uint64_t, script::ObjectPtr> live;
    // Saved headers are matched against these live objects; any other header gets a new object of
    // its saved class, made with its saved id.
    script::collectLive(stateRoots(world), live);
    installFunctionRefs(world, table);
    table.readHeaders(r, live, [&world](const std::string& className, uint64_t id) {
        return world.vm.newObjectWithId(className, id);
    });
    table.readContents(r);
}

}  // namespace

void loadState(World& world, script::StateReader& r) {
    const std::string map = r.str();
    if (map != world.mapName)
        throw std::runtime_error("savegame: map " + map + " does not match the loaded map " + world.mapName);
    if (r.version >= kCompileModesVersion)
        world.vm.readCompileModes(r);
    else if (r.developerMode)
        world.vm.defaultCompileMode = *r.developerMode;

    script::ObjectTable table;
    readObjectTable(world, r, table);
    world.vm.loadState(r, table);
    world.weapons.compassPings = {};

    StateNumbers numbers;
    readWorldValues(world, r, numbers);
    readWorldCollections(world, r, table, numbers);
    EntityListRead entities;
    readEntityList(world, r, table, entities);
    finishEntityList(world, r, numbers, entities);
    hintStringsFromLevel(world);
}

void restoreSave(World& world, const LoadedSave& save) {
    script::StateReader reader = saveStateReader(save.body);
    loadState(world, reader);
    world.saves.saveRecentlyLoaded = true;
}

}  // namespace tlm::game
