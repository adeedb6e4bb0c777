#include "netgame/remote_view.hpp"

#include "game/killcam/killcam_state.hpp"
#include "game/mp/remote_events.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/hud_codec.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/weapon_ammo.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace tlm::netgame {

namespace {

// Name numbers: a name's position in its range + 1; these are the configstrings of number 0.
constexpr int kRvModelBase = kCsModels - 1;
constexpr int kRvShockBase = kCsShellShocks - 1;
constexpr int kRvMaterialBase = kCsMaterials - 1;

constexpr int kRvFollowRecordBytes = 252;
constexpr int32_t kRvTurretFlags = 0x300;
constexpr int32_t kRvBrushSolid = 0xffffff;

// A word of a record; 0 when the record does not hold it.
int32_t rvWord(const std::vector<uint8_t>& record, int32_t offset) {
    if (offset < 0 || size_t(offset) + 4 > record.size()) return 0;
    int32_t v = 0;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}

float rvFloat(const std::vector<uint8_t>& record, int32_t offset) {
    if (offset < 0 || size_t(offset) + 4 > record.size()) return 0.0f;
    float v = 0.0f;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}

game::Vec3 rvVec(const std::vector<uint8_t>& record, int32_t offset) {
    return {rvFloat(record, offset), rvFloat(record, offset + 4), rvFloat(record, offset + 8)};
}

// The configstring at base + number for a positive number; null when absent.
const std::string* rvNamed(const std::map<int, std::string>& configstrings, int base, int32_t number) {
    if (number <= 0 || number > 0xffff) return nullptr;
    const auto it = configstrings.find(base + number);
    return it == configstrings.end() ? nullptr : &it->second;
}

std::string rvNamedOrEmpty(const std::map<int, std::string>& configstrings, int base, int32_t number) {
    const std::string* name = rvNamed(configstrings, base, number);
    return name ? *name : std::string();
}

// The weapon list of configstring 7 split once, numbered from 1 as weaponNameFromList does.
class RvWeaponNames {
public:
    explicit RvWeaponNames(const std::map<int, std::string>& configstrings) {
        const auto it = configstrings.find(kCsWeapons);
        if (it == configstrings.end()) return;
        const std::string& list = it->second;
        size_t start = 0;
        for (;;) {
            const size_t end = list.find(' ', start);
            names_.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    const std::string& operator()(int32_t number) const {
        static const std::string none;
        return number >= 1 && size_t(number) <= names_.size() ? names_[size_t(number) - 1] : none;
    }

private:
    std::vector<std::string> names_;
};

const char* rvTeamName(int team) {
    switch (team) {
    case 1: return "axis";
    case 2: return "allies";
    case 3: return "spectator";
    default: return "none";
    }
}

// A server client number in the mirror's numbering: own and 0 change places.
int32_t rvMirrorClient(int32_t n, int ownClient) {
    if (n == ownClient) return 0;
    if (n == 0) return ownClient;
    return n;
}

int32_t rvPmFlags(const RemoteView::Snapshot& snapshot) {
    return rvWord(snapshot.playerState, snap::psOffsets().pmFlags);
}

}  // namespace

void clientModels(const std::vector<uint8_t>& clientRecord, const std::map<int, std::string>& configstrings,
                  std::string& body, std::vector<std::string>& attachments) {
    const snap::ClientOffsets& at = snap::clientOffsets();
    if (size_t(at.modelindex) < clientRecord.size()) {
        if (const std::string* name = rvNamed(configstrings, kRvModelBase, clientRecord[size_t(at.modelindex)]))
            body = *name;
    }
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t number = rvWord(clientRecord, at.attachedModel + 4 * k);
        if (const std::string* name = rvNamed(configstrings, kRvModelBase, number)) attachments.push_back(*name);
    }
}

bool RemoteView::following(const Snapshot& snapshot) {
    return snapshot.playerState.size() >= size_t(kRvFollowRecordBytes) && (rvPmFlags(snapshot) & kPmfFollow) != 0;
}

int RemoteView::stance(const Snapshot& snapshot) {
    const int32_t flags = rvPmFlags(snapshot);
    if (flags & kPmfProne) return 2;
    if (flags & kPmfCrouched) return 1;
    return 0;
}

bool RemoteView::clientInfo(const Snapshot& snapshot, int client, std::string& name, int& team) {
    const auto it = snapshot.clients.find(client);
    if (it == snapshot.clients.end()) return false;
    name = clientStateName(it->second);
    team = rvWord(it->second, snap::clientOffsets().teamIndex) & 3;
    return true;
}

std::map<std::string, std::string> RemoteView::syncedDvars(const Configstrings& configstrings) {
    return syncedDvars(configstrings, {});
}

std::map<std::string, std::string> RemoteView::syncedDvars(
    const Configstrings& configstrings, const std::function<bool(const std::string&)>& clientOwns) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < kSyncedSlots; ++i) {
        const auto name = configstrings.find(kCsSyncedNames + i);
        if (name == configstrings.end() || name->second.empty()) continue;
        const bool listed = std::any_of(kSyncedDvars.begin(), kSyncedDvars.end(), [&](const SyncedDvar& d) {
            return util::equalsIgnoreAsciiCase(d.name, name->second);
        });
        // Without a test of the client's own settings every name outside the list counts as owned.
        if (!listed && (!clientOwns || clientOwns(name->second))) continue;
        const auto value = configstrings.find(kCsSyncedValues + i);
        out[name->second] = value == configstrings.end() ? std::string() : value->second;
    }
    return out;
}

bool RemoteView::newerSnapshot(int message, int& last, std::map<int, int>& perEntity) {
    const int64_t back = int64_t(last) - int64_t(message);
    if (last >= 0 && back >= 0 && back < 1000) return false;
    if (back >= 1000) perEntity.clear();
    last = message;
    return true;
}

}  // namespace tlm::netgame
