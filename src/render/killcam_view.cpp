/*
 * Builds what a killcam replay draws: the followed player's view weapon, and a scene list made
 * while the world temporarily holds the replayed state. buildKillcamScene checks that the world's
 * killcam view is active for the fraction, then opens a ReplayGuard before mpKillcamApply. The
 * guard moves the live previous-pose and animation-state maps aside so the replayed build starts
 * from the replay's own states. On every exit it restores both maps and calls mpKillcamRestore.
 * addKillcamViewWeapon reads model and animation names through killcamWeaponValue and turns the
 * rig's animation clock into a frame number.
 */
#include "render/killcam_view.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "render/killcam_camera.hpp"
#include "render/view_weapon.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tlm::render {

using tlm::game::MpKillcamView;

namespace {

// The variable is read on the first call only; the static keeps that answer for the rest of the
// process.
bool vmTraceSwitch() {
    static const bool set = std::getenv("TLM_VM_TRACE") != nullptr;
    return set;
}

// Whether the view animation of the key loops in the weapon state.
bool loopsIn(int32_t weaponState, const std::string& key) {
    // In weapon state 0 every key loops; in other states only an empty key and the two idle keys
    // loop.
    return weaponState == 0 || key.empty() || key == "idleAnim" || key == "emptyIdleAnim";
}

// Turns rig time into a frame. Example: animTimeMs 1500 at 30 fps gives t = 45; with 31 frames the
// last frame is 30, so a looping animation returns fmod(45, 30) = 15 and a one-shot one clamps to
// 30. It returns 0 when there is no file system or the animation is not found.
float killcamFrame(ViewWeaponContext& context, const KillcamRig& rig, const MpKillcamView& view,
                   const std::string& anim) {
    const assets::XAnim* a = context.draw.vfs ? viewAnim(context.anims, *context.draw.vfs, anim) : nullptr;
    if (!a)
        return 0.0f;
    const float t = float(rig.animTimeMs) / 1000.0f * float(a->frameRate);
    const float last = float(std::max(a->frameCount - 1, 0));
    // The last > 0 test keeps a single-frame animation out of fmod with a zero divisor; such an
    // animation falls through to the clamp.
    if (last > 0.0f && loopsIn(view.viewState.weaponState, view.viewState.animKey))
        return std::fmod(t, last);
    return std::min(t, last);
}

// Puts the live maps and entities back when the scene is done or has thrown.
class ReplayGuard {
public:
    // Construction leaves empty maps in the context and keeps the live ones here. Whatever the
    // replayed build writes into those maps is overwritten when the destructor moves the live ones
    // back.
    explicit ReplayGuard(SceneDrawContext& context)
        : context_(context),
          poses_(std::exchange(context.prevPoses, {})),
          anims_(std::exchange(context.prevAnimStates, {})) {}
    ~ReplayGuard() {
        context_.prevPoses = std::move(poses_);
        context_.prevAnimStates = std::move(anims_);
        tlm::game::mpKillcamRestore(*context_.world);
    }
    // Copying would run the restore twice, so copies are refused.
    ReplayGuard(const ReplayGuard&) = delete;
    ReplayGuard& operator=(const ReplayGuard&) = delete;

private:
    SceneDrawContext& context_;
    std::map<int32_t, EntityPose> poses_;
    std::map<int32_t, tlm::game::AnimState> anims_;
};

}  // namespace

// Example: "gun" becomes "xmodel/gun"; an empty name stays empty so that a missing value is not
// turned into a bare prefix.
std::string withModelPrefix(const std::string& name) {
    if (name.empty() || name.starts_with("xmodel/"))
        return name;
    return "xmodel/" + name;
}

std::string killcamWeaponValue(ViewWeaponContext& context, const MpKillcamView& view, std::string_view key) {
    return weaponValue(context.draw.world, killcamViewWeapon(view), key);
}

// Nothing is added when there is no world or the replayed weapon name has no weapon definition.
void addKillcamViewWeapon(ViewWeaponContext& context, const KillcamRig& rig, std::vector<DrawItem>& list,
                          const Camera& camera, const MpKillcamView& view) {
    tlm::game::World* world = context.draw.world;
    const std::string weapon = killcamViewWeapon(view);
    if (!world || !tlm::game::weapon(*world, weapon))
        return;
    ViewWeaponSource source;
    // Both lambdas hold references to context and view, so source.value may only be called while
    // those two objects live.
    source.value = [&context, &view](std::string_view key) { return killcamWeaponValue(context, view, key); };
    const auto value = [&](const std::string& key) { return killcamWeaponValue(context, view, key); };
    // A view model set on the view itself takes the place of the weapon's handModel value.
    source.handModel = withModelPrefix(view.viewModel.empty() ? value("handModel") : view.viewModel);
    source.gunModel = withModelPrefix(value("gunModel"));
    const std::string& key = view.viewState.animKey;
    // An empty animation key means the idle animation. When the key has no value, the idle
    // animation's value is used instead.
    source.anim = value(key.empty() ? "idleAnim" : key);
    if (source.anim.empty())
        source.anim = value("idleAnim");
    source.animFrame = killcamFrame(context, rig, view, source.anim);
    // Names are passed through escapeControlBytes so that stray control bytes in asset strings
    // cannot disturb the trace output.
    if (vmTraceSwitch())
        tlm::log::Trace("vm") << "killcam vm hands '" << util::escapeControlBytes(source.handModel) << "' gun '"
                              << util::escapeControlBytes(source.gunModel) << "' anim "
                              << util::escapeControlBytes(source.anim) << " frame " << source.animFrame << " ads "
                              << view.viewState.adsFraction << "\n";
    source.ads = view.viewState.adsFraction;
    applyViewMotion(source, rig.aimBlend, rig.motion, rig.gunBob, rig.recoil);
    source.flash = rig.flash;
    source.slot = -2;
    // While the scope alpha is above zero, the items go into a local list that is dropped on
    // return, so nothing from this call reaches list.
    if (killcamScopeAlpha(rig, world) > 0.0f) {
        std::vector<DrawItem> hidden;
        addViewWeaponItems(context, hidden, camera, source, false);
    } else {
        addViewWeaponItems(context, list, camera, source, true);
    }
}

// Without a world, or with an inactive view for this fraction, the live world is drawn and no
// state is swapped.
std::vector<DrawItem> buildKillcamScene(SceneDrawContext& context, const Camera& camera, float fraction) {
    if (!context.world || !tlm::game::mpKillcamView(*context.world, fraction).active)
        return buildSceneDrawList(context, camera);
    tlm::game::World& world = *context.world;
    // The guard is built before mpKillcamApply, so a throw from the apply or the build still
    // restores the live world.
    ReplayGuard guard(context);
    tlm::game::mpKillcamApply(world, fraction);
    // Each non-null entity that has a replayed previous animation state gets it seeded into the
    // emptied map, keyed by entity number; emplace keeps the first entry if a number repeats.
    for (const auto& e : world.entities)
        if (e)
            if (const tlm::game::AnimState* prev = tlm::game::mpKillcamPrevAnim(world, e->number))
                context.prevAnimStates.emplace(e->number, *prev);
    // The returned list is built before the guard's destructor runs, so it is made entirely from
    // the replayed state.
    return buildSceneDrawList(context, camera);
}

}  // namespace tlm::render
