/*
 * Runs the client's own weapon once per sent command, keeps a copy of the weapon after each
 * command, and reconciles those copies with each server snapshot. command steps the weapon and
 * stores a Record and the ammunition change under the command time. snapshot counts the server's
 * shot events and drops records the server has acknowledged. When the acknowledged record
 * disagrees with the server's weapon state, it rebuilds that record from the server's state and
 * replays the later records' inputs. account turns confirmed plus unacknowledged shots into the
 * number of new shots to show, so a shot already shown is not shown twice; NetWeaponSelection
 * separately picks the weapon name the client shows and asks for.
 */
#include "netgame/predicted_weapon.hpp"

#include "game/move/player_move.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "net/infostring.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/usercmd_move.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::netgame {

namespace {

using game::PlayerWeapon;

// Longest time, in ms, that one weapon update is given; a longer gap between commands is split
// into several updates.
constexpr int kPredictSlice = 66;
// Player-state event numbers that snapshot counts as one server-confirmed shot each; no other
// event is counted.
constexpr int32_t kPredictedShotEvent = 158;
constexpr int32_t kPredictedLastShotEvent = 160;

// Adds after - before of every name in both maps to `changes`; zero changes are dropped.
void addCountChanges(const std::map<std::string, int32_t>& before, const std::map<std::string, int32_t>& after,
                     std::map<std::string, int32_t>& changes) {
    // Only names present in after are visited, and a name missing from before is skipped, so a
    // count that appears or vanishes in the step is never recorded. Example: clip 30 before and 29
    // after with nothing pending gives -1; a second step at the same time going 29 to 28 makes it
    // -2.
    for (const auto& [name, count] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second == count) continue;
        // Summed in 64 bits and clamped to the int32 range, so adding two extreme changes cannot
        // overflow.
        const int64_t sum = int64_t{changes[name]} + int64_t{count} - int64_t{was->second};
        const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        // A change that cancels out is removed, so the maps hold only non-zero changes.
        if (clamped == 0) {
            changes.erase(name);
        } else {
            changes[name] = clamped;
        }
    }
}

void applyCountChanges(const std::map<std::string, int32_t>& changes, std::map<std::string, int32_t>& counts) {
    for (const auto& [name, change] : changes) {
        const auto it = counts.find(name);
        // Names the counts lack are skipped, never added.
        if (it == counts.end()) continue;
        const int64_t sum = int64_t{it->second} + int64_t{change};
        // A count never goes below 0: a pending use of 5 on a confirmed count of 3 shows 0.
        it->second = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
    }
}

// Updates in slices of at most 66 ms, the reload asked only in the first; the shots.
int predictedWeaponStep(PlayerWeapon& weapon, int msec, PlayerWeapon::Input input) {
    int shots = 0;
    // Example: msec 150 runs slices of 66, 66 and 18 ms, passed as 0.066, 0.066 and 0.018 s; the
    // shots of all slices are summed.
    while (msec > 0) {
        const int slice = std::min(msec, kPredictSlice);
        msec -= slice;
        shots += weapon.update(static_cast<float>(slice) * 0.001f, input);
        // The reload request is passed only to the first slice, so one command asks for it once
        // however many slices it spans.
        input.reload = false;
    }
    return shots;
}

// Applied to stored and replayed weapon copies, so a record never carries sounds or events and
// replayed steps emit nothing.
void dropOutput(PlayerWeapon& weapon) {
    weapon.sounds.clear();
    weapon.events.clear();
}

}  // namespace

void PredictedAmmo::record(int time, const Counters& before, const Counters& after) {
    // Entries are keyed by command time; a second record for the same time adds to the existing
    // entry.
    auto it = pending.find(time);
    const bool created = it == pending.end();
    if (created) it = pending.emplace(time, Counters{}).first;
    addCountChanges(before.clip, after.clip, it->second.clip);
    addCountChanges(before.stock, after.stock, it->second.stock);
    // An entry left with no changes, new or cancelled out, is removed, so pending holds only times
    // with real changes.
    if (it->second.clip.empty() && it->second.stock.empty()) pending.erase(it);
    while (pending.size() > kPredictedRecords) pending.erase(pending.begin());
}

void PredictedAmmo::adjust(int acknowledged, Counters& counts) {
    // confirmed keeps the server's counts as they were before the pending changes are applied to
    // counts.
    confirmed = counts;
    // Changes at or before the acknowledged time are dropped; the later ones are applied to the
    // server's counts, oldest first.
    pending.erase(pending.begin(), pending.upper_bound(acknowledged));
    for (const auto& [time, changes] : pending) {
        applyCountChanges(changes.clip, counts.clip);
        applyCountChanges(changes.stock, counts.stock);
    }
}

void PredictedAmmo::clear() {
    confirmed = Counters{};
    pending.clear();
}

// Unlike clear, confirmed is kept.
void PredictedAmmo::clearPending() { pending.clear(); }

std::pair<int, int> PredictedWeapon::account() {
    // known is the server-confirmed shots plus those predicted for commands not yet acknowledged;
    // reportedShots is how many have been reported so far.
    const int known = confirmedShots + pendingShots();
    int baseline = reportedShots;
    // When known falls below the reported count, for example after a replay predicted fewer shots,
    // the reported count is held so that a later rise back is not shown again. holdingSince marks
    // when this began and is at least 1, because 0 means not holding.
    if (known >= reportedShots) {
        holdingSince = 0;
    } else if (holdingSince == 0) {
        holdingSince = std::max(lastCommandTime, 1);
    } else {
        // Once known has stayed below for more than 1000 ms of command time, or the time went
        // back, the baseline drops to known. Example: reported 7 and known 6 past 1000 ms gives
        // (0, 6), and reportedShots becomes 6.
        const int64_t held = int64_t{lastCommandTime} - int64_t{holdingSince};
        if (held < 0 || held > 1000) {
            holdingSince = 0;
            baseline = known;
        }
    }
    reportedShots = std::max(known, baseline);
    // Example: reported 5 and known 7 give (2, 5), and reportedShots becomes 7.
    return {std::max(known - baseline, 0), baseline};
}

std::pair<int, int> PredictedWeapon::command(int time, const PlayerWeapon::Input& input, PlayerWeapon& weapon,
                                             const Counts& clip, const Counts& stock) {
    // A time below 1 runs nothing.
    if (time < 1) return {account().first, time};
    // A time not after the last one, repeated or gone back, runs nothing and becomes
    // lastCommandTime, so the next newer command steps from it.
    if (time <= lastCommandTime) {
        lastCommandTime = time;
        lastCommandShots = 0;
        return {account().first, time};
    }
    // Nothing runs when usercmdMsec gives no positive step between the two times.
    const int msec = usercmdMsec(lastCommandTime, time);
    lastCommandTime = time;
    if (msec > 0) {
        // Counters holds its maps by value, so before and after are copies of the counts around
        // the step, and their difference is what ammo records.
        const PredictedAmmo::Counters before{clip, stock};
        lastCommandShots = predictedWeaponStep(weapon, msec, input);
        const PredictedAmmo::Counters after{clip, stock};
        ammo.record(time, before, after);
        // The record keeps its own copy of the weapon after the step; only that copy's output is
        // cleared, leaving the live weapon's sounds and events to the caller.
        Record record{weapon, input, lastCommandShots};
        dropOutput(record.weapon);
        // A newer command with an already stored time replaces that record; beyond
        // kPredictedRecords the oldest records are dropped.
        records.insert_or_assign(time, std::move(record));
        while (records.size() > kPredictedRecords) records.erase(records.begin());
    }
    return {account().first, time};
}

std::pair<int, int> PredictedWeapon::idle(int time) {
    // The time still advances, so account's hold timer keeps running while no command runs.
    lastCommandTime = time;
    lastCommandShots = 0;
    return account();
}

std::pair<int, int> PredictedWeapon::takeFires() { return account(); }

int PredictedWeapon::pendingShots() const {
    int shots = 0;
    // Only records after acknowledgedTime are counted; acknowledged ones are left to the server
    // events counted in confirmedShots.
    for (auto it = records.upper_bound(acknowledgedTime); it != records.end(); ++it) shots += it->second.shots;
    return shots;
}

bool PredictedWeapon::snapshot(const PsFields& fields, const std::string& weaponName, PlayerWeapon& weapon,
                               Counts& clip, Counts& stock) {
    // The clip the server confirmed for the snapshot's weapon.
    int confirmedClip = -1;
    // The confirmed counts are swapped into clip and stock for the ammoOf call and swapped back
    // after it, leaving both as they were. Its first value becomes the confirmed clip; with no
    // weapon name, no ammoOf or no answer, -1 stays.
    if (!weaponName.empty() && weapon.ammoOf) {
        std::swap(clip, ammo.confirmed.clip);
        std::swap(stock, ammo.confirmed.stock);
        const std::optional<PlayerWeapon::Ammo> counts = weapon.ammoOf(weaponName);
        std::swap(clip, ammo.confirmed.clip);
        std::swap(stock, ammo.confirmed.stock);
        if (counts) confirmedClip = counts->first;
    }

    // The server's fire events since the last snapshot.
    if (started) {
        // n is how far the 8-bit event sequence moved; more than 128 is taken as the sequence
        // going back, and nothing is counted.
        int n = (fields.eventSequence - lastEventSequence) & 0xFF;
        if (n > 128) n = 0;
        // The ring keeps only the last four events, the k-th newest in slot (sequence - k) & 3, as
        // EventRing::push writes them; older ones are lost.
        const int lost = n > 4 ? n - 4 : 0;
        int count = 0;
        for (int k = 1; k <= std::min(n, 4); ++k) {
            const int32_t event = fields.events[static_cast<size_t>((fields.eventSequence - k) & 3)];
            if (event == kPredictedShotEvent || event == kPredictedLastShotEvent) ++count;
        }
        // With events lost, the drop of the confirmed clip of the same weapon stands in for them.
        // Example: n = 7 (3 lost), 2 shots seen and clip 30 to 25 give min(3 + 2, 5) = 5; a drop
        // of 1, below the 2 seen, keeps 2.
        if (n > 4 && confirmedClip >= 0 && lastConfirmedClip >= 0 && weaponName == lastWeaponName) {
            const int drop = lastConfirmedClip - confirmedClip;
            if (drop >= count) count = std::min(lost + count, drop);
        }
        confirmedShots += count;
    } else {
        // The first snapshot only sets the starting sequence; its events are not counted.
        started = true;
    }
    lastConfirmedClip = confirmedClip;
    lastWeaponName = weaponName;
    lastEventSequence = fields.eventSequence;
    // From here on, pendingShots counts only commands after this snapshot's command time.
    acknowledgedTime = fields.commandTime;

    // The prediction right after the acknowledged command.
    auto base = records.upper_bound(fields.commandTime);
    // base is the newest record at or before the acknowledged time; older records are erased and
    // base is kept. Without such a record nothing is reconciled.
    if (base == records.begin()) return false;
    --base;
    records.erase(records.begin(), base);
    const Record& baseRecord = base->second;
    const float serverLeft = static_cast<float>(fields.weaponTime) / 1000.0f;
    // The prediction agrees when base is exactly the acknowledged command with the same weapon and
    // state, and its state time (negative read as 0) is within 0.002 s of the server's weaponTime;
    // then nothing is replayed.
    if (base->first == fields.commandTime && baseRecord.weapon.weaponName == weaponName &&
        static_cast<int32_t>(baseRecord.weapon.state) == fields.weaponstate &&
        std::fabs(std::max(baseRecord.weapon.stateTime, 0.0f) - serverLeft) <= 0.002f) {
        return false;
    }

    // Only a prediction of one weapon all along is replayed.
    if (weaponName.empty() || baseRecord.input.clearWeapon) return false;
    const PlayerWeapon& newest = records.rbegin()->second.weapon;
    if (newest.weaponName != weapon.weaponName || newest.holstered != weapon.holstered) return false;
    for (auto it = base; it != records.end(); ++it) {
        if (it->second.weapon.weaponName != weaponName || it->second.input.clearWeapon) return false;
    }

    // The counts restart from the confirmed ones, so the replay's ammunition use builds on the
    // server's counts; they are restored only if applyServer refuses.
    const Counts savedClip = clip;
    const Counts savedStock = stock;
    clip = ammo.confirmed.clip;
    stock = ammo.confirmed.stock;
    PlayerWeapon candidate = baseRecord.weapon;
    // The server's state and remaining time go onto a copy of the base weapon; on a false return
    // nothing is changed.
    if (!candidate.applyServer(static_cast<PlayerWeapon::State>(fields.weaponstate), serverLeft)) {
        clip = savedClip;
        stock = savedStock;
        return false;
    }

    std::vector<std::string> sounds;
    std::vector<PlayerWeapon::Event> events;
    // The live weapon's pending sounds and events are taken out before it is replaced and given
    // back by addOutput at the end, so this frame's output survives while replay output is
    // dropped.
    sounds.swap(weapon.sounds);
    events.swap(weapon.events);
    // The discarded pending changes are recorded again by the replay below.
    ammo.clearPending();
    Record replaced{candidate, baseRecord.input, 0};
    // The old base entry may sit under an earlier time, so it is erased and the corrected weapon
    // is stored under the acknowledged time itself, with 0 shots.
    records.erase(base);
    auto at = records.insert_or_assign(fields.commandTime, std::move(replaced)).first;
    int previous = fields.commandTime;
    for (auto it = std::next(at); it != records.end(); ++it) {
        const PredictedAmmo::Counters before{clip, stock};
        const int time = it->first;
        // Each later record runs again from the previous record's time with its own input. Its
        // shots are recomputed, so pendingShots and the next account follow the corrected
        // prediction; a time below 1 runs nothing, as in command.
        it->second.shots = time > 0 ? predictedWeaponStep(candidate, usercmdMsec(previous, time), it->second.input) : 0;
        dropOutput(candidate);
        const PredictedAmmo::Counters after{clip, stock};
        ammo.record(time, before, after);
        it->second.weapon = candidate;
        previous = time;
    }
    weapon = std::move(candidate);
    weapon.addOutput(sounds, events);
    ++corrections;
    return true;
}

void PredictedWeapon::clear() { *this = PredictedWeapon{}; }

bool NetWeaponSelection::serverCommand(const std::vector<std::string>& words,
                                       const std::map<int, std::string>& configstrings, std::string& current) {
    // Only "a" followed by a number from 1 to 127 that names a listed weapon changes current;
    // otherwise false, with current untouched.
    if (words.size() < 2 || words[0] != "a") return false;
    const int32_t number = net::leadingInt(words[1]);
    if (number < 1 || number > 127) return false;
    const std::string name = weaponNameFromList(configstrings, number);
    if (name.empty()) return false;
    current = name;
    return true;
}

bool NetWeaponSelection::snapshot(int movementType, int gamestateCount, const std::string& wanted,
                                  const std::set<std::string>& owned, std::string& current) {
    // Within one gamestate, nothing switches while movementType is non-zero, and a change from
    // non-zero back to 0 marks a switch pending.
    if (gamestateCount == lastGamestateCount) {
        if (movementType != 0) {
            lastMovementType = movementType;
            return false;
        }
        if (lastMovementType != 0) switchPending = true;
        lastMovementType = 0;
    } else {
        // A new gamestate always marks a switch pending; it is applied at the first snapshot with
        // movement type 0.
        lastGamestateCount = gamestateCount;
        lastMovementType = movementType;
        switchPending = true;
        if (movementType != 0) return false;
    }
    // With no wanted weapon, a pending switch stays pending.
    if (wanted.empty()) return false;
    // Without a pending switch, a set current weapon stays unless owned is non-empty and lacks it;
    // an empty owned set keeps any current weapon.
    if (!current.empty() && !switchPending) {
        if (owned.empty() || owned.count(current)) return false;
    }
    // The pending switch is used up even when current already equals wanted.
    switchPending = false;
    if (current == wanted) return false;
    current = wanted;
    return true;
}

}  // namespace tlm::netgame
