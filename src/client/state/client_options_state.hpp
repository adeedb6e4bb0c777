#pragma once

// The options record of talmora's command line.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::client {

struct ClientOptions {
    std::vector<std::string> positional;  // main folder, map name, then unread extras
    std::string connectAddress;
    std::string shotPath;
    std::string language;
    std::vector<std::pair<std::string, std::string>> settingPairs;  // --cvar, in order
    std::array<float, 3> viewPos{};
    bool viewPosSet = false;
    float viewYaw = 0;
    bool viewYawSet = false;
    float viewPitch = 0;
    bool viewPitchSet = false;
    int width = 1600;
    int height = 900;
    float lightmapScale = 1.0f;
    std::array<float, 4> lightmapWeights{0, 0, 1, 0};
    float walkSeconds = 0;
    float simSeconds = 0;
    float fireSeconds = 0;
    int simFrames = 0;  // simSeconds * 20, truncated
    float blur = 0;
    int shoot = 0;
    bool audio = true;
    bool god = false;
    bool demigod = false;
    bool notarget = false;
    bool noclip = false;
    bool ufo = false;
    float eyeHeight = 60;
    bool ads = false;
    bool use = false;
    float lean = 0;
    bool scripts = true;
    bool menu = false;
    bool noIntro = false;
    bool spawnAll = false;
    std::array<float, 2> ride{};  // forward, right
    bool rideSet = false;
    std::array<int, 2> rideMove{};  // ride * 127, truncated
    float rideAfter = 0;
    bool rideFire = false;
    int followVehicle = -2;
    float followDist = 400;
    float followPitch = 12;
    float followYaw = 180;
    std::array<float, 2> forceTurret{};  // pitch, yaw
    bool forceTurretSet = false;
    std::array<float, 2> forceJolt{};
    bool forceJoltSet = false;

    const std::string& mainDir() const { return positional.at(0); }
    std::string mapName() const { return positional.size() > 1 ? positional[1] : std::string(); }
    // The value of the last setting pair of the name, or none.
    std::optional<std::string> settingValue(const std::string& name) const;
    // The value of the last "password" setting pair, or none.
    std::optional<std::string> password() const { return settingValue("password"); }
    // The last "sv_cheats" setting pair reads as a number other than 0.
    bool cheatsOnCommandLine() const;
};

// Whether an audio device is opened: audio on and no shot path.
bool audioWanted(const ClientOptions& options);

}  // namespace tlm::client
