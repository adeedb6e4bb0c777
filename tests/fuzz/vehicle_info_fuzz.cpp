// Vehicle info file text into the info file parser.
#include "fuzz.hpp"

#include "game/vehicles/vehicle_info.hpp"

#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"tank", "VEHICLEFILE\\type\\tank\\maxspeed\\12\\accel\\4\\rotrate\\30"},
        {"every kind of value",
         "VEHICLEFILE\\Type\\PLANE\\steerwheels\\0.5\\bulletdamage\\1\\texurescroll\\99999999999\\texurescrollscale\\"
         "1e39\\turretweapon\\Gun\r\n\\lowidlesnd\\\\odd"},
        {"magic only", "VEHICLEFILE"},
        {"lower-case magic", "vehiclefile\\type\\tank"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tlm::fuzz::input(data, size);
    const std::optional<tlm::game::VehicleInfo> info = tlm::game::parseVehicleInfo(text);
    // A result must exist exactly when the text starts with upper-case VEHICLEFILE. So "magic
    // only" must parse, and "lower-case magic" must not.
    if (info.has_value() != (text.substr(0, 11) == "VEHICLEFILE")) std::abort();
    // A parsed type must lie in 0..4 and the name must stay empty, whatever keys the text holds.
    if (info && (info->type < 0 || info->type > 4 || !info->name.empty())) std::abort();
    return 0;
}
