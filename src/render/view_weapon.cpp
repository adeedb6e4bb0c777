/*
 * Builds the draw items and effects of the first-person weapon. equipViewWeapon reads the player's
 * held weapon from script state, or from the network selection, and equips it. addLocalViewWeapon
 * fills a ViewWeaponSource from the local weapon, its animation and its motion, then hands it to
 * addViewWeaponItems. That function poses the hands and gun from blended animation layers, hangs
 * the gun on the hands, skins both through one Uploader, and places the muzzle and brass tags in a
 * ViewFlash. Bolted effects read those tags back through flashTagCallback and brassTagCallback.
 */
#include "render/view_weapon.hpp"

#include "assets/animblend.hpp"
#include "assets/lightgrid.hpp"
#include "fs/vfs.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/view_time.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "net/game_client.hpp"
#include "netgame/predicted_weapon.hpp"
#include "netgame/records.hpp"
#include "render/draw_list_pass.hpp"
#include "render/fx_events.hpp"
#include "render/killcam_view.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace tlm::render {

using tlm::game::Vec3;

namespace {

using Axes = std::array<Vec3, 3>;

bool switchSet(const char* name) { return std::getenv(name) != nullptr; }

// Each switch reads its environment variable once, on first call, so later changes to it have no
// effect.
bool fxDebug() {
    static const bool set = switchSet("TLM_FX_DEBUG");
    return set;
}

bool noDepthHack() {
    static const bool set = switchSet("TLM_NO_DEPTH_HACK");
    return set;
}

bool noAdsLayers() {
    static const bool set = switchSet("TLM_VM_NOADS");
    return set;
}

bool vmTrace() {
    static const bool set = switchSet("TLM_VM_TRACE");
    return set;
}

// TLM_WEAPON, read once: the weapon to hold instead of the player's.
const std::optional<std::string>& forcedWeapon() {
    // Read once at first call, like the switches above.
    static const std::optional<std::string> name = []() -> std::optional<std::string> {
        const char* text = std::getenv("TLM_WEAPON");
        if (!text)
            return std::nullopt;
        return std::string(text);
    }();
    return name;
}

// Frames an animation of `count` frames spans: 0 for a single frame.
float lastFrame(const assets::XAnim& anim) { return float(std::max(anim.frameCount - 1, 0)); }

// The model's axes for pitch, yaw and roll in degrees (x forward, y left, z up).
Axes modelAxes(float pitch, float yaw, float roll) {
    // The rows are forward, left and up for the given angles; at zero angles they are (1,0,0),
    // (0,1,0) and (0,0,1).
    const float p = pitch * tlm::game::kDegToRad, y = yaw * tlm::game::kDegToRad, r = roll * tlm::game::kDegToRad;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
                cr = std::cos(r);
    return {Vec3{cp * cy, cp * sy, -sp}, Vec3{sp * sr * cy - sy * cr, sp * sr * sy + cy * cr, cp * sr},
            Vec3{sp * cr * cy + sy * sr, sp * cr * sy - cy * sr, cp * cr}};
}

// Turns a model-space vector into world directions: each component scales its axis, so (1,0,0)
// gives axes[0].
Vec3 inAxes(const Axes& axes, const std::array<float, 3>& v) {
    return tlm::game::add(tlm::game::add(tlm::game::scale(axes[0], v[0]), tlm::game::scale(axes[1], v[1])),
                          tlm::game::scale(axes[2], v[2]));
}

// Where the gun sits and how it is turned.
struct Placement {
    Vec3 offset{};  // from the eye
    Vec3 position{};
    Axes axes{};
};

// The debug placement of TLM_VIEWMODEL_DEBUG: "distance,yaw", (40, 180) unless the text holds both.
std::pair<float, float> debugPlacement(const char* text) {
    float distance = 40.0f, yaw = 180.0f;
    // A partial parse can set distance alone, so both values fall back: "30" gives (40, 180), not
    // (30, 180).
    if (std::sscanf(text, "%f,%f", &distance, &yaw) != 2) {
        distance = 40.0f;
        yaw = 180.0f;
    }
    return {distance, yaw};
}

Placement placement(const Camera& camera, const ViewWeaponSource& source) {
    Placement out;
    // The debug variable is read on every call. It puts the gun along the camera's forward at the
    // given distance, with axes turned only in yaw, ignoring the source's offset and angles.
    if (const char* debug = std::getenv("TLM_VIEWMODEL_DEBUG")) {
        const auto [distance, yaw] = debugPlacement(debug);
        out.offset = tlm::game::scale(camera.forward(), distance);
        out.axes = modelAxes(0.0f, camera.yaw + yaw, 0.0f);
    } else {
        const float p = camera.pitch * tlm::game::kDegToRad, y = camera.yaw * tlm::game::kDegToRad;
        const Vec3 forward{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
        // Right lies in the horizontal plane, 90 degrees clockwise in yaw from forward;
        // source.offset is then measured forward, right and up.
        const Vec3 right = tlm::game::normalizedOrSelf({std::cos(p) * std::sin(y), -std::cos(p) * std::cos(y), 0.0f});
        const Vec3 up = tlm::game::cross(right, forward);
        out.offset = tlm::game::add(tlm::game::add(tlm::game::scale(forward, source.offset[0]),
                                                   tlm::game::scale(right, source.offset[1])),
                                    tlm::game::scale(up, source.offset[2]));
        // Pitch and yaw add the source's angles to the camera's; roll comes from the source alone.
        out.axes = modelAxes(camera.pitch + source.angles[0], camera.yaw + source.angles[1], source.angles[2]);
    }
    out.position = tlm::game::add(camera.origin, out.offset);
    return out;
}

Mat4 transformOf(const Axes& axes, const Vec3& translation) {
    // Column-major layout: column c holds axis c, and the translation fills column 3 (elements 12
    // to 14).
    Mat4 m = kIdentity;
    for (size_t c = 0; c < 3; ++c)
        for (size_t r = 0; r < 3; ++r) m[c * 4 + r] = axes[c][r];
    for (size_t r = 0; r < 3; ++r) m[12 + r] = translation[r];
    return m;
}

// The item every view weapon model shares: placement, depth and the light at the eye.
DrawItem itemTemplate(const SceneDrawContext& context, const Camera& camera, const Placement& at) {
    DrawItem item;
    item.transform = transformOf(at.axes, at.position);
    // ownTransform uses the same rotation but only the eye offset, without the camera origin.
    item.ownTransform = transformOf(at.axes, at.offset);
    // Both hands and gun get depth range 0.2 and near plane 0.1 from this template;
    // TLM_NO_DEPTH_HACK sets 1.0 and 4.0 instead.
    item.depthRange = noDepthHack() ? 1.0f : 0.2f;
    item.zNear = noDepthHack() ? 4.0f : 0.1f;
    // Light is sampled at the camera origin rather than at the gun, so hands and gun share it.
    sampleLight(*context.scene, camera.origin, probeSwitch(), item);
    return item;
}

std::vector<assets::PoseLayer> layersOf(ViewWeaponContext& context, const ViewWeaponSource& source) {
    std::vector<assets::PoseLayer> layers;
    const fs::Vfs& vfs = *context.draw.vfs;
    // No layers means poseOf falls back to the bind pose.
    if (source.anim.empty())
        return layers;
    const assets::XAnim* anim = viewAnim(context.anims, vfs, source.anim);
    if (!anim)
        return layers;
    // The base animation always has weight 1; the aim layers are added after it.
    layers.push_back({anim, source.animFrame, 1.0f});
    // TLM_VM_NOADS, or a source without a value lookup, keeps only the base layer.
    if (noAdsLayers() || !source.value)
        return layers;
    // The up layer runs forward with ads and the down layer in reverse: on a 21-frame anim, ads
    // 0.5 gives frame 10 in both, and ads 0 gives down frame 20.
    if (source.adsUpWeight > 0.0f)
        if (const assets::XAnim* up = viewAnim(context.anims, vfs, source.value("adsUpAnim")))
            layers.push_back({up, source.ads * lastFrame(*up), source.adsUpWeight});
    if (source.adsDownWeight > 0.0f)
        if (const assets::XAnim* down = viewAnim(context.anims, vfs, source.value("adsDownAnim")))
            layers.push_back({down, (1.0f - source.ads) * lastFrame(*down), source.adsDownWeight});
    return layers;
}

assets::XPose poseOf(const assets::XModelParts& parts, const std::vector<assets::PoseLayer>& layers) {
    return layers.empty() ? assets::bindPose(parts) : assets::blendPose(parts, layers);
}

// Every gun bone moved onto the hands' "tag_weapon"; unchanged without it.
void hangOnHands(const BoneMap& hands, assets::XPose& pose) {
    // Without tag_weapon the gun keeps its own pose; that is also the case without hands, since
    // handBones is then empty.
    const auto tag = hands.find("tag_weapon");
    if (tag == hands.end())
        return;
    const BoneTransform& t = tag->second;
    // Each bone becomes the tag position plus the tag rotation applied to the bone, carrying gun
    // space into hand space; the loop stops at the shorter of the two arrays.
    for (size_t i = 0; i < pose.positions.size() && i < pose.rotations.size(); ++i) {
        pose.positions[i] = assets::add(t.position, assets::rotate(t.rotation, pose.positions[i]));
        pose.rotations[i] = assets::multiply(t.rotation, pose.rotations[i]);
    }
}

// The tag's world origin and axes through the model's placement; false without the tag.
bool placeTag(const BoneMap& bones, const char* name, const Placement& at, std::array<float, 3>& origin,
              std::array<std::array<float, 3>, 3>& axis) {
    const auto tag = bones.find(name);
    if (tag == bones.end())
        return false;
    // The tag origin goes through the model axes and is then added to the model position; each tag
    // axis is the tag rotation of a unit vector, turned by the model axes.
    origin = tlm::game::add(at.position, inAxes(at.axes, tag->second.position));
    const std::array<float, 3> units[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (size_t i = 0; i < 3; ++i) axis[i] = inAxes(at.axes, assets::rotate(tag->second.rotation, units[i]));
    return true;
}

void flashDebug(const ViewFlash& flash, const Placement& at, const std::string& effect) {
    // Prints the flash tag's forward axis next to the model's forward axis, so the two frames can
    // be compared.
    std::fprintf(stderr, "view flash tag axes f %g,%g,%g model f %g,%g,%g\n", double(flash.flashAxis[0][0]),
                 double(flash.flashAxis[0][1]), double(flash.flashAxis[0][2]), double(at.axes[0][0]),
                 double(at.axes[0][1]), double(at.axes[0][2]));
    std::fprintf(stderr, "view flash tag %g,%g,%g pending %d fx \"%s\"\n", double(flash.flashOrigin[0]),
                 double(flash.flashOrigin[1]), double(flash.flashOrigin[2]), flash.pendingFlash ? 1 : 0,
                 util::escapeControlBytes(effect).c_str());
}

void playOnTag(ViewWeaponContext& context, const std::string& effect, const std::shared_ptr<ViewFlash>& flash,
               bool brass, const Placement& at) {
    // Without an effect loader no effect starts, although the caller has already cleared its
    // pending flag.
    if (!context.loadEffect)
        return;
    // The bolt captures the shared ViewFlash, so the effect keeps reading the tags that later
    // frames rewrite.
    auto bolt = std::make_shared<tlm::game::FxBolt>([flash, brass](tlm::game::FxTag& tag) {
        return brass ? brassTagCallback(*flash, tag) : flashTagCallback(*flash, tag);
    });
    // The effect starts boltedLead() before the current effect clock.
    context.draw.effects->playBolted(context.loadEffect(effect), bolt, at.axes, fxTime(context.draw) - boltedLead());
}

// The tags of the drawn gun and the effects its requests start.
void gunEffects(ViewWeaponContext& context, const ViewWeaponSource& source, const Scene::CpuModel& gun,
                const assets::XPose& pose, const Placement& at, bool visible) {
    // source.flash must be set; addViewWeaponItems checks it before calling.
    ViewFlash& flash = *source.flash;
    BoneMap bones;
    addBones(bones, gun.parts, pose);
    const auto value = [&source](const char* key) { return source.value ? source.value(key) : std::string(); };
    // Both tags are recomputed every frame before any effect starts, so new effects read this
    // frame's tags.
    flash.hasFlashTag = placeTag(bones, "tag_flash", at, flash.flashOrigin, flash.flashAxis);
    flash.hasBrassTag = placeTag(bones, "tag_brass", at, flash.brassOrigin, flash.brassAxis);
    if (flash.hasFlashTag && fxDebug())
        flashDebug(flash, at, value("viewFlashEffect"));
    tlm::game::FxSystem* effects = context.draw.effects;
    // Pending requests are consumed only when an effect system exists; otherwise they wait for a
    // frame that has one.
    if (flash.pendingEject && effects) {
        flash.pendingEject = false;
        const std::string eject = value("shellEjectEffect");
        // Ejection needs the brass tag and a name other than "none", but it is not gated on
        // visibility the way the muzzle flash is.
        if (flash.hasBrassTag && !eject.empty() && eject != "none")
            playOnTag(context, eject, source.flash, true, at);
    }
    if (flash.pendingFlash && effects) {
        flash.pendingFlash = false;
        const std::string muzzle = value("viewFlashEffect");
        if (visible && !muzzle.empty())
            playOnTag(context, muzzle, source.flash, false, at);
    }
}

bool copyTag(bool has, const std::array<float, 3>& origin, const std::array<std::array<float, 3>, 3>& axis,
             tlm::game::FxTag& tag) {
    // The tag is copied even when absent; only the return value tells the effect whether to use
    // it.
    tag.origin = origin;
    tag.axes = axis;
    tag.hasAxes = true;
    return has;
}

// The frame of the view animation at `t` frames: looping or held at the last frame.
float animFrameAt(const assets::XAnim& anim, float t, bool loops) {
    const float last = lastFrame(anim);
    // Looping wraps at the last frame: with 25 frames and t 30 it gives fmod(30, 24) = 6, while
    // holding gives 24. A single-frame anim gives 0 for any non-negative t.
    if (loops && last > 0.0f)
        return std::fmod(t, last);
    return std::min(t, last);
}

}  // namespace

const assets::XAnim* viewAnim(ViewAnimCache& cache, const fs::Vfs& vfs, const std::string& name) {
    // Names are keyed in lower case, so differently cased names share one entry.
    const std::string key = util::asciiLower(name);
    const auto found = cache.anims.find(key);
    // A cached empty entry marks an earlier missing file or parse failure and returns null without
    // reading again.
    if (found != cache.anims.end())
        return found->second ? &*found->second : nullptr;
    // The entry is created before the read, so a missing file stays cached as empty and is not
    // read again.
    std::optional<assets::XAnim>& entry = cache.anims[key];
    const auto bytes = vfs.read("xanim/" + key);
    if (!bytes)
        return nullptr;
    try {
        // A parse error leaves the entry empty and is logged only once, with control bytes
        // escaped.
        entry = assets::parseXAnim(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "warning: xanim %s: %s\n", util::escapeControlBytes(name).c_str(),
                     util::escapeControlBytes(e.what()).c_str());
        return nullptr;
    }
    return &*entry;
}

int64_t fxTime(const SceneDrawContext& context) {
    // A sprite time overrides the level clock; without either one the time is 0.
    if (context.spriteTime)
        return *context.spriteTime;
    return context.world ? tlm::game::viewTime(context.world->levelTime, context.frameAlpha) : 0;
}

void addViewWeaponItems(ViewWeaponContext& context, std::vector<DrawItem>& list, const Camera& camera,
                        const ViewWeaponSource& source, bool visible) {
    SceneDrawContext& c = context.draw;
    // Nothing is drawn without a scene, a device and a file system.
    if (!c.scene || !c.device || !c.vfs)
        return;
    const Scene::CpuModel* hands =
        source.handModel.empty() ? nullptr : c.models.cpuModel(*c.scene, *c.device, *c.vfs, source.handModel);
    const Scene::CpuModel* gun =
        source.gunModel.empty() ? nullptr : c.models.cpuModel(*c.scene, *c.device, *c.vfs, source.gunModel);
    const std::vector<assets::PoseLayer> layers = layersOf(context, source);
    const Placement at = placement(camera, source);
    // Hands and gun copy one template, so both get the same transform, depth settings and light.
    const DrawItem item = itemTemplate(c, camera, at);
    // One uploader stages both skinned models, and the flush at the end sends them together.
    Uploader uploader(*c.device);

    // handBones stays empty without hands, which leaves the gun unhung.
    BoneMap handBones;
    if (hands) {
        // Hands and gun are posed from the same layers, so their animations stay in step.
        const assets::XPose pose = poseOf(hands->parts, layers);
        addBones(handBones, hands->parts, pose);
        if (const GpuModel* model = c.models.skin(*c.scene, *c.device, uploader, source.slot, source.handModel, *hands, pose)) {
            list.push_back(item);
            list.back().model = model;
        }
    }
    if (gun) {
        assets::XPose pose = poseOf(gun->parts, layers);
        // Effects use the hung pose, so the flash and brass tags follow the hands.
        hangOnHands(handBones, pose);
        if (const GpuModel* model = c.models.skin(*c.scene, *c.device, uploader, source.slot, source.gunModel, *gun, pose)) {
            list.push_back(item);
            list.back().model = model;
        }
        // Tags and effects are updated even when the gun produced no skinned model.
        if (source.flash)
            gunEffects(context, source, *gun, pose, at, visible);
    }
    uploader.flush();
}

void applyViewMotion(ViewWeaponSource& source, const tlm::game::AimBlend& aimBlend,
                     const tlm::game::ViewWeaponMotion& motion, const tlm::game::GunBob& gunBob,
                     const tlm::game::RecoilKick& recoil) {
    // The aim and hip weights drive the up and down aim layers in layersOf.
    source.adsUpWeight = aimBlend.aim.weight;
    source.adsDownWeight = aimBlend.hip.weight;
    source.offset = motion.posOut;
    // Bob and recoil add to pitch and yaw; roll takes the bob but no recoil.
    source.angles = {motion.rotOut[0] + gunBob.pitch + recoil.gunKick[0], motion.rotOut[1] + gunBob.yaw + recoil.gunKick[1],
                     motion.rotOut[2] + gunBob.roll};
}

std::string localWeaponValue(const tlm::game::PlayerWeapon& weapon, std::string_view key) { return weapon.field(key); }

void addLocalViewWeapon(ViewWeaponContext& context, std::vector<DrawItem>& list, const Camera& camera,
                        const LocalViewWeapon& local, bool visible) {
    const tlm::game::PlayerWeapon& w = local.weapon;
    // Without a weapon name and without binoculars there is no view weapon.
    if (w.weaponName.empty() && !w.binocularsActive)
        return;
    ViewWeaponSource source;
    source.value = [&w](std::string_view key) { return localWeaponValue(w, key); };
    source.handModel = w.handModel();
    const tlm::game::World* world = context.draw.world;
    // In multiplayer, a script $viewmodel string picks the hands, except while binoculars are
    // active.
    if (world && world->mpState && !w.binocularsActive && world->player && world->player->object) {
        const script::Value hands = world->player->object->get("$viewmodel");
        if (hands.is<std::string>())
            source.handModel = tlm::game::viewHandsModel(true, withModelPrefix(hands.asString()), source.handModel);
    }
    source.gunModel = w.gunModel();
    source.anim = w.anim;
    const fs::Vfs* vfs = context.draw.vfs;
    if (const assets::XAnim* anim = vfs && !source.anim.empty() ? viewAnim(context.anims, *vfs, source.anim) : nullptr) {
        // Time in frames: animTime 0.5, rate 2 and frameRate 30 give t 30.
        const float t = w.animTime * w.animRate * float(anim->frameRate);
        // Only the idle state loops; other states hold at the last frame.
        source.animFrame = animFrameAt(*anim, t, w.state == tlm::game::PlayerWeapon::State::Idle);
        if (vmTrace())
            tlm::log::Trace("vm") << "vm anim " << util::escapeControlBytes(source.anim) << " frame " << source.animFrame
                                  << "/" << anim->frameCount << " t " << w.animTime << " hands '"
                                  << util::escapeControlBytes(source.handModel) << "' gun '"
                                  << util::escapeControlBytes(source.gunModel) << "'\n";
    }
    // TLM_VM_ANIM, read on every call as "name,frame", overrides the animation only when that
    // animation loads; without a comma it uses frame 0.
    if (const char* forced = std::getenv("TLM_VM_ANIM"); forced && vfs) {
        const std::string text = forced;
        const size_t comma = text.find(',');
        const std::string name = text.substr(0, comma);
        if (viewAnim(context.anims, *vfs, name)) {
            source.anim = name;
            source.animFrame = comma == std::string::npos ? 0.0f : float(std::atof(text.c_str() + comma + 1));
        }
    }
    source.ads = w.adsFraction;
    applyViewMotion(source, local.aimBlend, local.motion, local.gunBob, local.recoil);
    source.flash = local.flash;
    source.slot = -1;
    addViewWeaponItems(context, list, camera, source, visible);
}

bool flashTagCallback(const ViewFlash& flash, tlm::game::FxTag& tag) {
    return copyTag(flash.hasFlashTag, flash.flashOrigin, flash.flashAxis, tag);
}

bool brassTagCallback(const ViewFlash& flash, tlm::game::FxTag& tag) {
    return copyTag(flash.hasBrassTag, flash.brassOrigin, flash.brassAxis, tag);
}

void equipViewWeapon(tlm::game::World& world, const LocalEquip& local) {
    // Nothing is equipped without a scripted player object.
    if (!world.player || !world.player->object)
        return;
    tlm::game::PlayerWeapon& weapon = local.weapon;
    if (local.bindHooks)
        local.bindHooks(weapon);
    weapon.multiplayer = world.mpState != nullptr;
    script::Object& player = *world.player->object;
    // A set $weapontaken is cleared at once. It also empties the weapon and sets clearWeapon,
    // which blocks the equip step below.
    if (player.get("$weapontaken").truthy()) {
        player.set("$weapontaken", script::Value());
        weapon.weaponName.clear();
        local.input.clearWeapon = true;
    }
    const script::Value held = player.get("$weapon");
    // A held value of "none", or a non-string one, counts as no weapon.
    std::string name = held.is<std::string>() && held.asString() != "none" ? held.asString() : std::string();
    // TLM_WEAPON replaces the scripted name in both the networked and the local branch.
    if (forcedWeapon())
        name = *forcedWeapon();
    // With a client, the selection is fed from the newest valid snapshot, and seen just follows
    // the name; without one, wanted changes only when the name differs from seen.
    if (local.client) {
        if (local.client->newest.valid) {
            const netgame::PsFields ps = netgame::readPs(local.client->newest.playerState);
            local.selection.snapshot(ps.pm_type, local.client->gamestateCount, name,
                                     world.inventory(*world.player).owned, local.wanted);
        }
        local.seen = name;
    } else if (name != local.seen) {
        local.seen = name;
        local.wanted = name;
    }
    // Equips only into an empty weapon, only when no clear was requested, and only when the wanted
    // name has a definition.
    if (weapon.weaponName.empty() && !local.input.clearWeapon)
        if (const auto& definition = tlm::game::weapon(world, local.wanted))
            weapon.equip(local.wanted, definition);
}

}  // namespace tlm::render
