/*
 * Builds the vehicle test level and its files. The map is a floor with a hole, two ramps and one
 * brush model. The entities are a player start, a three-node path a→b→c and a collmap that names
 * that brush model. The truck, tank and halftrack models share one bone list, one collision face
 * and one bounding box; the vehicle files are backslash-separated key/value strings.
 */
#include "support/vehicle_level.hpp"

#include "support/model_files.hpp"

#include <cmath>

namespace tlm::test {

namespace {

ModelVec3 at(const MapVec& v) { return {v[0], v[1], v[2]}; }

// The packed rotation of a turn about x by `degrees`.
std::array<int16_t, 3> rollRotation(float degrees) {
    // The packed rotation stores sin of half the angle in x, scaled to 32767 as a quaternion's x
    // part; for 10 degrees, sin(0.0873) × 32767 rounds to 2856.
    const double half = degrees * 3.14159265358979 / 360.0;
    return {static_cast<int16_t>(std::lround(std::sin(half) * 32767.0)), 0, 0};
}

std::vector<TestBone> truckBones(bool sixWheels, bool flash = true) {
    // Parents are given by index into this list: turret and player hang on tag_body (1), the
    // barrel on tag_turret (7), the flash on tag_barrel (9). Inserting a bone before index 9 would
    // change those parents.
    std::vector<TestBone> bones = {
        {"tag_origin"},
        {"tag_body", 0, {0, 0, 20}},
        {"Tag_Wheel_Front_Left", 0, at(kTruckFrontLeft)},
        {"tag_wheel_front_right", 0, at(kTruckFrontRight)},
        {"tag_wheel_back_left", 0, at(kTruckBackLeft)},
        {"tag_wheel_back_right", 0, at(kTruckBackRight)},
        {"tag_detach", 0, {0, -60, 0}},
        {"tag_turret", 1, {0, 0, 30}},
        {"tag_player", 1, {kTruckPlayer[0], kTruckPlayer[1], kTruckPlayer[2] - 20}, rollRotation(10.0f)},
        {"tag_barrel", 7, {10, 0, 0}},
    };
    if (flash) bones.push_back({"tag_flash", 9, {50, 0, 0}});
    // The middle wheels are appended after every parent index, so they leave the indices above as
    // they are.
    if (sixWheels) {
        bones.push_back({"tag_wheel_middle_left", 0, {0, 20, 10}});
        bones.push_back({"tag_wheel_middle_right", 0, {0, -20, 10}});
    }
    return bones;
}

// The body's back face: y = -20 in model space, x from -16 to 16, z from 0 to 32, facing -y.
std::vector<XModelFileCollSurf> backFace() {
    const float e = 1.0f / 32.0f;
    XModelFileCollSurf surf;
    surf.tris = {{0, -1, 0, 20, e, 0, 0, -0.5f, 0, 0, e, 0}, {0, -1, 0, 20, -e, 0, 0, -0.5f, 0, 0, -e, -1}};
    surf.mins = {-16, -20, 0};
    surf.maxs = {16, -20, 32};
    surf.bone = 0;
    surf.contents = 0x1;
    return {surf};
}

const std::array<ModelVec3, 2> kTruckBounds = {ModelVec3{-50, -30, 0}, ModelVec3{50, 30, 60}};

}  // namespace

MapBuilder vehicleLevelMap() {
    MapBuilder map;
    // The four floor boxes leave a hole at x 300 to 400, y -100 to 100, 16 deep.
    map.box({-1024, -1024, -16}, {300, 1024, 0});
    map.box({400, -1024, -16}, {1024, 1024, 0});
    map.box({300, -1024, -16}, {400, -100, 0});
    map.box({300, 100, -16}, {400, 1024, 0});
    map.ramp({-400, -100, 0}, {-200, 100, 32});
    // A steep ramp that rises 567 over 100 units in x and y.
    map.ramp({600, 600, 0}, {700, 700, 567});
    // The brush model between beginModel and endModel is "*1", which the collmap entity names.
    map.beginModel();
    map.box({-40, -20, 0}, {40, 20, 30});
    map.endModel();
    return map;
}

void addVehicleFiles(GameFolder& folder) {
    addTestModel(folder, "truck", truckBones(false), backFace(), true, kTruckBounds);
    addTestModel(folder, "tank", truckBones(true), backFace(), true, kTruckBounds);
    std::vector<TestBone> halftrack = truckBones(false, false);
    // The halftrack has no tag_flash and only the left middle wheel.
    halftrack.push_back({"tag_wheel_middle_left", 0, {0, 20, 10}});
    addTestModel(folder, "halftrack", halftrack, backFace(), true, kTruckBounds);
    folder.add("vehicles/defaultvehicle", "VEHICLEFILE\\type\\4 wheel\\maxspeed\\5");
    folder.add("vehicles/truck",
               "VEHICLEFILE\\type\\4 wheel\\maxspeed\\30\\accel\\10\\steerwheels\\1\\suspensiontravel\\12"
               "\\maxbodypitch\\4\\maxbodyroll\\6");
    folder.add("vehicles/tank", "VEHICLEFILE\\type\\tank\\texurescroll\\1\\texurescrollscale\\1");
    folder.add("vehicles/halftrack", "VEHICLEFILE\\type\\tank");
    folder.add("vehicles/plane", "VEHICLEFILE\\type\\plane");
}

std::vector<MapEntity> vehicleLevelEntities() {
    return {
        {{"classname", "info_player_start"}, {"origin", "0 -500 0"}},
        vehicleNode("a", "b", "0 500 50", "10", "1"),
        vehicleNode("b", "c", "100 500 50"),
        vehicleNode("c", "", "200 500 50", "30"),
        {{"classname", "script_vehicle_collmap"}, {"targetname", "XModel/Truck"}, {"model", "*1"}},
    };
}

MapEntity vehicleEntity(const std::string& targetname, const std::string& model, const std::string& type,
                        const std::string& origin) {
    return {{"classname", "script_vehicle"}, {"targetname", targetname}, {"model", model},
            {"vehicletype", type}, {"origin", origin}};
}

void attachAtNode(const std::vector<game::VehicleNode>& nodes, game::VehicleState& s, int32_t index) {
    const game::VehicleNode& n = nodes[static_cast<size_t>(index)];
    // pathPos is cleared first so no field from an earlier path stays behind.
    s.pathPos = {};
    s.pathPos.node = index;
    s.pathPos.origin = n.origin;
    s.pathPos.angles = n.angles;
    s.pathPos.speed = n.speed;
    s.pathPos.lookahead = n.lookahead;
    s.onPath = true;
}

MapEntity vehicleNode(const std::string& targetname, const std::string& target, const std::string& origin,
                      const std::string& speed, const std::string& lookahead, bool rotate,
                      const std::string& angles) {
    // Keys with empty values are left out of the entity.
    MapEntity e{{"classname", rotate ? "info_vehicle_node_rotate" : "info_vehicle_node"}, {"origin", origin}};
    if (!targetname.empty()) e.emplace_back("targetname", targetname);
    if (!target.empty()) e.emplace_back("target", target);
    if (!speed.empty()) e.emplace_back("speed", speed);
    if (!lookahead.empty()) e.emplace_back("lookahead", lookahead);
    if (!angles.empty()) e.emplace_back("angles", angles);
    return e;
}

}  // namespace tlm::test
