// The move recorder and its little-endian replay file.

#include "game/move/move_recorder.hpp"

#include "util/replace_file.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace tlm::game {

namespace {

// A fixed-size record filled at byte offsets; the gaps stay zero.
template <size_t N>
struct Record {
    // Zero-initialised so the gaps between fields, such as bytes 45..47 of a state record, are
    // always written as zeros and two equal states give equal bytes.
    unsigned char bytes[N] = {};

    // Writes little-endian whatever the host order: byte i takes bits 8i..8i+7, so 0x01020304
    // becomes 04 03 02 01. The caller must keep at + 4 within N.
    void u32(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    void u64(size_t at, uint64_t v) {
        for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    void i32(size_t at, int32_t v) { u32(at, static_cast<uint32_t>(v)); }
    void i64(size_t at, int64_t v) { u64(at, static_cast<uint64_t>(v)); }
    // Stores the raw IEEE bit pattern, so NaN payloads and -0 are kept exactly; 1.0f becomes 00 00
    // 80 3F.
    void f32(size_t at, float v) { u32(at, std::bit_cast<uint32_t>(v)); }
    // Floats are packed 4 bytes apart, so a Vec3 fills 12 bytes and the 12 hip spread values fill
    // 48.
    void vec(size_t at, const float* v, size_t count) {
        for (size_t i = 0; i < count; ++i) f32(at + 4 * i, v[i]);
    }
    void vec(size_t at, const Vec3& v) { vec(at, v.data(), 3); }
    // A bool takes one byte, 0 or 1.
    void b(size_t at, bool v) { bytes[at] = v ? 1 : 0; }
};

// The offsets are the file format: 64-bit fields sit at offsets that are multiples of 8 (72, 80,
// 96, 136), leaving zero gaps before them. The two smoothed velocity floats at 248..255 end
// exactly at kReplayStateSize.
Record<kReplayStateSize> stateRecord(const PlayerState& s) {
    Record<kReplayStateSize> r;
    r.i32(0, int32_t(s.pmType));
    r.vec(4, s.origin);
    r.vec(16, s.velocity);
    r.b(28, s.onGround);
    r.b(29, s.onLadder);
    r.b(30, s.ladderLatch);
    r.vec(32, s.ladderNormal);
    r.b(44, s.jumped);
    r.f32(48, s.jumpStartHeight);
    r.i32(52, s.pmTime);
    r.i32(56, int32_t(s.stance));
    r.i32(60, s.targetViewHeight);
    r.f32(64, s.currentViewHeight);
    r.i64(72, s.commandTime);
    r.i64(80, s.viewHeightBlendStart);
    r.b(88, s.viewHeightBlendDown);
    r.i64(96, s.jumpTime);
    r.b(104, s.jumpHeld);
    r.f32(108, s.leanFraction);
    r.b(112, s.adsActive);
    r.b(113, s.adsSlow);
    r.b(114, s.adsHeld);
    r.b(115, s.mantling);
    r.f32(116, s.mantleYaw);
    r.i32(120, s.mantleTimer);
    r.i32(124, s.mantleTransition);
    r.i32(128, s.mantleFlags);
    r.i32(132, s.forcedStance);
    r.i64(136, s.foliageTime);
    r.i32(144, s.landingCount);
    r.f32(148, s.lastFallHeight);
    r.i32(152, s.lastFallPercent);
    r.b(156, s.movingBackward);
    r.b(157, s.knockbackActive);
    r.b(158, s.landingSlowdown);
    r.u32(160, s.eventSequence);
    // The four-slot event ring is written slot by slot, not in sequence order: event numbers go to
    // 164..179 and their parameters to 180..195, and eventSequence at 160 tells which slot is
    // newest.
    for (size_t i = 0; i < 4; ++i) {
        r.i32(164 + 4 * i, s.events[i]);
        r.i32(180 + 4 * i, s.eventParms[i]);
    }
    r.f32(196, s.aimSpread);
    r.i32(200, s.bobCycle);
    r.f32(204, s.lastPitch);
    r.f32(208, s.lastYaw);
    r.f32(212, s.lastForward);
    r.f32(216, s.lastRight);
    r.b(220, s.proneAdsLatch);
    r.b(221, s.holdingBreath);
    r.i32(224, s.breathTimer);
    r.f32(228, s.breathScale);
    r.b(232, s.turnSpreadValid);
    r.f32(236, s.proneYaw);
    r.f32(240, s.deltaYaw);
    r.b(244, s.proneBlocked);
    r.vec(248, s.smoothedVelocity, 2);
    return r;
}

// Only bytes up to 44 are used; 45..47 stay zero to fill kReplayInputSize.
Record<kReplayInputSize> inputRecord(const PlayerInput& in) {
    Record<kReplayInputSize> r;
    r.f32(0, in.forward);
    r.f32(4, in.right);
    r.b(8, in.jump);
    r.i32(12, int32_t(in.stanceRequest));
    r.b(16, in.quietStance);
    r.b(17, in.leanLeft);
    r.b(18, in.leanRight);
    r.f32(20, in.yaw);
    r.b(24, in.adsButton);
    r.b(25, in.adsAllowed);
    r.i32(28, in.weaponState);
    r.f32(32, in.pitch);
    r.f32(36, in.adsFraction);
    r.b(40, in.dead);
    r.b(41, in.frozen);
    r.b(42, in.noLean);
    r.b(43, in.breathButton);
    r.b(44, in.breathAllowed);
    return r;
}

// The hip spread block takes 88..135 and the breath block 188..203; the last field ends at 231,
// filling kReplayParamsSize.
Record<kReplayParamsSize> paramsRecord(const MoveParams& p) {
    Record<kReplayParamsSize> r;
    r.i32(0, p.speed);
    r.b(4, p.deadDecelerate);
    r.f32(8, p.gravity);
    r.f32(12, p.friction);
    r.f32(16, p.stopSpeed);
    r.f32(20, p.jumpHeight);
    r.f32(24, p.ladderJumpSpeed);
    r.f32(28, p.backwardScale);
    r.f32(32, p.strafeScale);
    r.f32(36, p.speedScale);
    r.b(40, p.walkSlow);
    r.f32(44, p.jumpStepSize);
    r.u32(48, p.contentsMask);
    r.i32(52, p.passEntity);
    r.vec(56, p.mins);
    r.vec(68, p.maxs);
    // The mantle animations' address stays 0: no process layout goes into a shared file.
    r.u64(80, 0);
    const float spread[12] = {p.hipSpreadStandMin,  p.hipSpreadDuckedMin, p.hipSpreadProneMin,
                              p.hipSpreadMax,       p.hipSpreadDuckedMax, p.hipSpreadProneMax,
                              p.hipSpreadDecayRate, p.hipSpreadFireAdd,   p.hipSpreadTurnAdd,
                              p.hipSpreadMoveAdd,   p.hipSpreadDuckedDecay, p.hipSpreadProneDecay};
    r.vec(88, spread, 12);
    r.f32(136, p.moveSpreadSpeed);
    r.f32(140, p.jumpSpreadAdd);
    r.f32(144, p.bobMinSpeed);
    r.b(148, p.jumpSlowdown);
    r.f32(152, p.fallDamageMinHeight);
    r.f32(156, p.fallDamageMaxHeight);
    r.f32(160, p.accelCapSpeed);
    r.f32(164, p.accelCapDot);
    r.f32(168, p.foliageMinSpeed);
    r.f32(172, p.foliageMaxSpeed);
    r.i32(176, p.foliageSlowInterval);
    r.i32(180, p.foliageFastInterval);
    r.i32(184, p.foliageReset);
    const float breath[4] = {p.breath.holdTime, p.breath.recoveryTime, p.breath.shotCost,
                             p.breath.outOfBreathScale};
    r.vec(188, breath, 4);
    r.f32(204, p.breathInRate);
    r.f32(208, p.breathOutRate);
    r.b(212, p.spectatorFly);
    r.b(213, p.proneChecks);
    r.b(214, p.footstepRules);
    r.f32(216, p.footstepMinSpeed);
    r.f32(220, p.proneYawRange);
    r.f32(224, p.spectatorSpeed);
    r.f32(228, p.spectatorSpeedScale);
    return r;
}

// The two clip flags take bytes 64 and 65; 66..67 stay zero to fill kReplayClipSize.
Record<kReplayClipSize> clipRecord(const EntityClip& c) {
    Record<kReplayClipSize> r;
    r.i32(0, c.entity);
    r.i32(4, c.owner);
    r.i32(8, c.model);
    r.vec(12, c.origin);
    r.vec(24, c.angles);
    r.vec(36, c.mins);
    r.vec(48, c.maxs);
    r.u32(60, c.contents);
    r.b(64, c.characterClip);
    r.b(65, c.collmapClip);
    return r;
}

// Appends exactly N raw bytes with no separator, so a reader must know each record's size in
// advance.
template <size_t N>
void put(std::string& file, const Record<N>& record) {
    file.append(reinterpret_cast<const char*>(record.bytes), N);
}

}  // namespace

// A cap of 0 turns recording off. Otherwise the oldest moves are dropped until there is room: with
// cap 3 and three kept, one is popped before the push, so three remain.
void MoveRecorder::add(RecordedMove move) {
    if (cap_ == 0) return;
    while (moves_.size() >= cap_) moves_.pop_front();
    moves_.push_back(std::move(move));
}

// Layout: a u32 move count, then per move the before and after states (256 each), input (48),
// seconds (4), params (232), a u32 clip count and 68 bytes per clip. A move with 2 clips takes
// 256+256+48+4+232+4+136 = 936 bytes.
bool MoveRecorder::write(const std::string& path) const {
    // The whole file is built in memory first and handed to replaceFile in one call, whose result
    // is returned.
    std::string file;
    Record<4> count;
    count.u32(0, static_cast<uint32_t>(moves_.size()));
    put(file, count);
    for (const RecordedMove& move : moves_) {
        put(file, stateRecord(move.before));
        put(file, stateRecord(move.after));
        put(file, inputRecord(move.input));
        Record<4> seconds;
        seconds.f32(0, move.seconds);
        put(file, seconds);
        put(file, paramsRecord(move.params));
        Record<4> clips;
        clips.u32(0, static_cast<uint32_t>(move.clips.size()));
        put(file, clips);
        for (const EntityClip& clip : move.clips) put(file, clipRecord(clip));
    }
    return util::replaceFile(path, file);
}

}  // namespace tlm::game
