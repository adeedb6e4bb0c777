#pragma once

// The combat half of a bot frame: weapon choice, cover, stance and sights, the strafe, where
// the bot looks and how fast it turns, the reload wish, then the trigger, the weapon step
// with its events, and the shots.

#include <cstdint>

namespace tlm::game {

class World;
struct MpBot;
struct BotFrame;

// Turns `current` toward `goal` (degrees) by the wrapped difference held within ±step;
// the result is wrapped into -180..180.
float botTurn(float current, float goal, float step);

// The sights wish of the environment switch, read once per run.
bool botAdsForced();

// Sidearm rules, cover check, stance, sights, strafe, look direction, turning, reload wish.
void mpBotCombatChoices(World& world, MpBot& bot, BotFrame& frame);
// Fire decision, weapon input and step, weapon events and shots.
void mpBotWeaponStep(World& world, MpBot& bot, BotFrame& frame);

}  // namespace tlm::game
