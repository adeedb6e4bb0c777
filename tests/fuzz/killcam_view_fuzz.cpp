// Killcam views from the input through the killcam camera, the followed player's view weapon
// and the scope alpha over the view weapon fixture world. The input is up to four passes,
// each the names (weapon, view weapon, animation key, hands model) ended by 0 bytes, then 48
// bytes of numbers: counts and states as 32-bit integers and the rest as raw floats, so
// that non-finite fractions and angles come through.
#include "fuzz.hpp"

#include "render/killcam_camera.hpp"
#include "render/killcam_view.hpp"
#include "render/view_weapon.hpp"
#include "support/client/view_weapon_world.hpp"
#include "util/clock.hpp"

#include <cstring>

namespace {

tlm::test::ViewWeaponWorld& world() {
    static tlm::test::ViewWeaponWorld w;
    return w;
}

std::string_view name(std::string_view& in) {
    const size_t end = in.find('\0');
    const std::string_view out = in.substr(0, end);
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    return out;
}

template <typename T>
T take(std::string_view& in) {
    T value{};
    std::memcpy(&value, in.data(), std::min(sizeof value, in.size()));
    in.remove_prefix(std::min(sizeof value, in.size()));
    return value;
}

tlm::game::MpKillcamView viewOf(std::string_view& in) {
    tlm::game::MpKillcamView v;
    v.active = true;
    v.weapon = name(in);
    v.viewState.viewWeapon = name(in);
    v.viewState.animKey = name(in);
    v.viewModel = name(in);
    v.fireCount = take<int32_t>(in);
    v.clip = take<int32_t>(in);
    v.viewState.weaponState = take<int32_t>(in);
    v.viewState.animTime = take<int32_t>(in);
    v.viewState.bobCycle = take<int32_t>(in);
    v.viewState.targetViewHeight = take<int32_t>(in);
    v.viewState.adsFraction = take<float>(in);
    v.viewState.adsIn = (v.viewState.bobCycle & 0x100) != 0;
    v.angles = {take<float>(in), take<float>(in), 0.0f};
    v.viewState.velocity = {take<float>(in), take<float>(in), 0.0f};
    v.viewState.viewHeight = take<float>(in);
    return v;
}

}  // namespace

namespace tlm::fuzz {

Seeds seeds() {
    const auto pass = [](const std::string& names, int32_t fire, int32_t state, int32_t ms, float ads, float pitch) {
        std::string bytes = names;
        const int32_t ints[6] = {fire, 5, state, ms, 0x140, 60};
        bytes.append(reinterpret_cast<const char*>(ints), sizeof ints);
        const float floats[6] = {ads, pitch, 90.0f, 150.0f, 0.0f, 60.0f};
        bytes.append(reinterpret_cast<const char*>(floats), sizeof floats);
        return bytes;
    };
    const std::string rifle = std::string("rifle_mp\0rifle_mp\0reloadAnim\0stub\0", 35);
    const std::string scoped = std::string("scoped_mp\0\0idleAnim\0\0", 21);
    return {{"rifle", pass(rifle, 3, 5, 2500, 0.0f, 10.0f) + pass(rifle, 9, 0, 100, 0.5f, 0.0f)},
            {"scoped", pass(scoped, 0, 0, 0, 1.0f, -30.0f) + pass(scoped, 2147483647, 0, 0, 0.97f, 1e30f)}};
}

}  // namespace tlm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::ViewWeaponWorld& w = world();
    static tlm::util::ManualClock clock;
    tlm::render::KillcamRig rig;
    w.loaded.clear();
    w.fx.clear();
    std::string_view in = tlm::fuzz::input(data, size);
    for (int pass = 0; pass < 4 && !in.empty(); ++pass) {
        const tlm::game::MpKillcamView view = viewOf(in);
        clock.advanceMs(uint8_t(view.clip));
        tlm::render::Camera camera;
        const float lerp = view.viewState.viewHeight;
        const auto applied = tlm::render::killcamCamera(camera, lerp, w.world.get(), rig, view);
        tlm::fuzz::check(applied.has_value() && rig.active);
        std::vector<tlm::render::DrawItem> items;
        tlm::render::addKillcamViewWeapon(w.view, rig, items, camera, *applied);
        tlm::fuzz::check(items.size() <= 2);
        const float alpha = tlm::render::killcamScopeAlpha(rig, w.world.get());
        tlm::fuzz::check(!(alpha < 0.0f) && !(alpha > 1.0f));
    }
    return 0;
}
