/*
 * Pure arithmetic for weapon items, with no world access. A linear congruential generator advances
 * the caller's randomState to draw ammo totals. resolveItemAmmo and actorDropAmmo split a total
 * into stock and clip, and itemAmmoAfterPartial shrinks an item after a partial pickup.
 */
#include "game/weapons/item_ammo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlm::game {

namespace {

// One draw of the world generator, 0 to 32767.
int32_t drawFrom(uint32_t& state) {
    // Unsigned arithmetic wraps mod 2^32, and the shift keeps the top 15 bits, which gives the 0
    // to 32767 range.
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>(state >> 17);
}

int32_t clampToInt(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// r mod span + low, without overflow for far-apart bounds.
int32_t drawBetween(int32_t low, int32_t high, uint32_t& state) {
    // Callers handle min == max separately, so the span is never zero here.
    const int64_t span = static_cast<int64_t>(high) - low;
    return clampToInt(drawFrom(state) % span + low);
}

// Between about half a clip and a full clip.
int32_t halfToFullClip(int32_t clipSize, uint32_t& state) {
    // With clipSize 30, r = 0 gives round(14.5) + 1 = 16, and r near 1 gives 30.
    const double r = drawFrom(state) / 32768.0;
    return clampToInt(static_cast<int64_t>(std::round((1.0 + r) * (static_cast<double>(clipSize) - 1.0) * 0.5)) + 1);
}

}  // namespace

bool playerTouchesItem(const Vec3& p, const Vec3& i) {
    const float dz = p[2] - i[2];
    // Comparisons with NaN are false, so a coordinate that is no number never touches.
    return std::fabs(p[0] - i[0]) <= 36.0f && std::fabs(p[1] - i[1]) <= 36.0f && dz >= -52.0f && dz <= 18.0f;
}

// A grab needs room for at least one round. Touching a plain weapon that is not owned never grabs
// it.
bool canGrabWeaponItem(bool isOffhandOrItem, bool owned, bool byTouch, int32_t room) {
    return room >= 1 && (isOffhandOrItem || owned || !byTouch);
}

ItemAmmo resolveItemAmmo(ItemAmmo carried, int32_t min, int32_t max, int32_t clipSize, int32_t maxAmmo,
                         uint32_t& randomState) {
    int32_t total = carried.stock;
    if (total == 0) {
        // Zero stock means no total is set yet: take the fixed value, a draw between the bounds,
        // or half to full clip.
        if (min != 0 || max != 0) total = min == max ? max : drawBetween(min, max, randomState);
        else total = halfToFullClip(clipSize, randomState);
    }
    total = std::min(total, maxAmmo);
    // An empty clip is filled from the total first: total 45 with clipSize 30 gives stock 15 and
    // clip 30.
    if (carried.clip == 0 && total >= 0) {
        const int32_t clip = std::min(total, clipSize);
        return {clampToInt(static_cast<int64_t>(total) - clip), clip};
    }
    return {total, std::min(carried.clip, clipSize)};
}

ItemAmmo actorDropAmmo(int32_t min, int32_t max, int32_t clipSize, uint32_t& randomState) {
    if (min != 0 || max != 0) {
        const int32_t lo = std::min(min, max);
        const int32_t hi = std::max(min, max);
        if (hi < 0) return {};
        const int32_t total = min == max ? lo : drawBetween(lo, hi, randomState);
        if (total < 1) return {};
        const int32_t c = clipSize != 0 ? drawFrom(randomState) % clipSize : 0;
        return {total >= c ? total - c : 0, std::min(c, total)};
    }
    const int32_t n = halfToFullClip(clipSize, randomState);
    // r2 is below 0.5, so the clip gets a quarter to three quarters of n: n = 20 with r2 = 0.25
    // gives clip 10 and stock 10.
    const double r2 = drawFrom(randomState) / 65536.0;
    const int32_t c = clampToInt(static_cast<int64_t>(std::round((r2 + 0.25) * n)));
    return {clampToInt(static_cast<int64_t>(n) - c), c};
}

ItemAmmo itemAmmoAfterPartial(ItemAmmo carried, int32_t taken) {
    // Stock pays first, read as 0 when negative, then the clip, floored at 0. Stock 5, clip 10 and
    // taken 8 leave stock 0, clip 7.
    const int32_t fromStock = std::min(std::max(0, carried.stock), taken);
    return {carried.stock - fromStock, clampToInt(std::max<int64_t>(0, static_cast<int64_t>(carried.clip) - taken + fromStock))};
}

int32_t pickupHudAction(bool isItem, bool isOffhand, bool weaponPending, bool offhandPending) {
    if (isItem) return 0;
    if (isOffhand) return offhandPending ? 0 : 2;
    return weaponPending ? 0 : 1;
}

std::string pickupSoundAlias(const std::string& alias, bool ammoOnly,
                             const std::function<bool(const std::string&)>& soundExists) {
    if (!alias.empty() && (!soundExists || soundExists(alias))) return alias;
    return ammoOnly ? "weap_ammo_pickup" : "weap_pickup";
}

}  // namespace tlm::game
