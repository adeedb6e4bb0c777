#pragma once

// The ammunition a weapon item carries and gives, the touch box of an item, and the small
// rules of a pickup: who may grab, what the HUD does, which sound plays.

#include "game/math.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace tlm::game {

struct ItemAmmo {
    int32_t stock = 0;  // rounds beyond the clip
    int32_t clip = 0;   // rounds in the item's clip
    bool operator==(const ItemAmmo&) const = default;
};

// The player's origin within 36 across and from 52 below to 18 above the item's origin.
bool playerTouchesItem(const Vec3& playerOrigin, const Vec3& itemOrigin);
bool canGrabWeaponItem(bool isOffhandOrItem, bool owned, bool byTouch, int32_t room);
// The ammunition an item gives; an item carrying no stock draws its total from the world
// generator state.
ItemAmmo resolveItemAmmo(ItemAmmo carried, int32_t dropAmmoMin, int32_t dropAmmoMax, int32_t clipSize,
                         int32_t maxAmmo, uint32_t& randomState);
// The ammunition of a weapon a soldier drops.
ItemAmmo actorDropAmmo(int32_t dropAmmoMin, int32_t dropAmmoMax, int32_t clipSize, uint32_t& randomState);
// What an item keeps after `taken` rounds came out of its stock first, then its clip.
ItemAmmo itemAmmoAfterPartial(ItemAmmo carried, int32_t taken);
// 0 nothing, 1 show the weapon, 2 show the offhand weapon.
int32_t pickupHudAction(bool isItem, bool isOffhand, bool weaponPending, bool offhandPending);
std::string pickupSoundAlias(const std::string& alias, bool ammoOnly,
                             const std::function<bool(const std::string&)>& soundExists);

}  // namespace tlm::game
