#pragma once

// A client's mirror world of a small map with weapons, and synthetic snapshots for it: a full
// player state, entity records and client records written at the protocol's offsets.

#include "game/mp/remote_fixture.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/network_step.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"
#include "support/weapon_writer.hpp"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tlm::test {

// A snapshot under construction.
struct SnapshotBuilder {
    net::ClientSnapshot snapshot;

    SnapshotBuilder(int32_t message, int32_t serverTime) {
        snapshot.valid = true;
        snapshot.messageNum = message;
        snapshot.serverTime = serverTime;
        snapshot.playerState.assign(size_t(net::kPlayerStateSize), 0);
    }

    SnapshotBuilder& ps(int32_t offset, int32_t value) {
        netgame::snap::putWord(snapshot.playerState, offset, value);
        return *this;
    }
    SnapshotBuilder& psFloat(int32_t offset, float value) {
        netgame::snap::putFloat(snapshot.playerState, offset, value);
        return *this;
    }
    // A zeroed entity record of the type, position base at the origin.
    netgame::Record& entity(int32_t number, int32_t type, const std::array<float, 3>& origin = {}) {
        netgame::Record& r = snapshot.entities[number];
        r.assign(size_t(net::kEntityStateSize), 0);
        netgame::writeEntity(r, netgame::RemoteEntity{number, type, 0, origin, {}});
        return r;
    }
    // A client record with name, team index, body model number and attachment numbers.
    netgame::Record& client(int32_t number, const std::string& name, int32_t team, uint8_t model = 0,
                            const std::vector<int32_t>& attached = {}) {
        netgame::Record& r = snapshot.clients[number];
        r.assign(size_t(net::kClientStateSize), 0);
        netgame::writeClientName(r, name);
        const netgame::snap::ClientOffsets& at = netgame::snap::clientOffsets();
        netgame::snap::putWord(r, at.teamIndex, team);
        r[size_t(at.modelindex)] = model;
        for (size_t k = 0; k < attached.size(); ++k)
            netgame::snap::putWord(r, at.attachedModel + 4 * int32_t(k), attached[k]);
        return r;
    }
    operator const net::ClientSnapshot&() const { return snapshot; }
};

inline const netgame::snap::PsOffsets& psAt() { return netgame::snap::psOffsets(); }
inline const netgame::snap::EntityOffsets& entAt() { return netgame::snap::entityOffsets(); }

class RemoteViewFixture : public RemoteMirrorFixture {
protected:
    void SetUp() override {
        folder.add("weapons/mp/rifle_mp", weaponFile({{"clipName", "rifle_clip"},
                                                      {"ammoName", "rifle_ammo"},
                                                      {"worldModel", "xmodel/rifle_world"}}));
        folder.add("weapons/mp/pistol_mp", weaponFile({{"ammoName", "pistol_ammo"}}));
        folder.add("weapons/mp/carbine_mp", weaponFile({{"clipName", "carbine_clip"}, {"ammoName", "rifle_ammo"}}));
        folder.add("weapons/mp/frag_mp", weaponFile({{"worldModel", "xmodel/frag_world"}}));
        RemoteMirrorFixture::SetUp();
        startMirror();
        cs[netgame::kCsWeapons] = "rifle_mp pistol_mp carbine_mp frag_mp";
        cs[netgame::kCsModels] = "xmodel/body_a";      // model number 1
        cs[netgame::kCsModels + 1] = "xmodel/head_a";  // 2
        cs[netgame::kCsModels + 2] = "xmodel/crate_b";  // 3
        cs[netgame::kCsModels + 3] = "xmodel/viewmodel_rifle";  // 4
        cs[netgame::kCsShellShocks] = "default";  // shock 1
        cs[netgame::kCsHintTexts] = "PLATFORM_HOLD_USE";  // index 0
        cs[netgame::kCsMaterials] = "objective_flag";  // material 1
    }

    void apply(const net::ClientSnapshot& snapshot, int64_t snapshotWorldTime = 0) {
        view.apply(*world, snapshot, cs, kOwn, snapshotWorldTime, nullptr);
    }

    // The wire number that stands for a map entity.
    static int32_t wireOf(const game::Entity& e) { return e.mapEntityIndex + netgame::kWireFirstOther - 1; }

    static constexpr int kOwn = 5;
    netgame::RemoteView view;
    std::map<int, std::string> cs;
};

// An active game client of the mirror's own number, for the network step.
class NetworkStepFixture : public RemoteViewFixture {
protected:
    void SetUp() override {
        RemoteViewFixture::SetUp();
        client.state = net::ClientState::Active;
        client.clientNum = kOwn;
        client.clock.windowMs = 0;  // command time = now + offset
        client.clock.offset = 0;
        client.configstrings = cs;
    }

    net::GameClient client;
    netgame::NetworkStepState state;
};

}  // namespace tlm::test
