// The one-shot view's weapon staging: the default 150 script steps of a weapon that fires,
// aims, reloads and switches, without a world. Goal in a release build: at most 3 ms.

#include "client/shot/shot_weapon.hpp"
#include "support/client/shot_weapon_staging.hpp"
#include "support/weapon_rig.hpp"

#include <benchmark/benchmark.h>

namespace {

void arm(tlm::test::WeaponRig& rig) {
    rig.add("gun", {{"clipSize", "30"}, {"startAmmo", "90"}, {"raiseTime", "0.3"}, {"fireTime", "0.1"},
                    {"reloadTime", "0.5"}, {"aimDownSight", "1"}, {"adsTransInTime", "0.2"},
                    {"adsTransOutTime", "0.2"}, {"adsZoomFov", "50"}, {"dropTime", "0.2"}});
    rig.add("pistol", {{"clipSize", "8"}, {"startAmmo", "16"}, {"raiseTime", "0.2"}, {"fireTime", "0.2"}});
    rig.useInventory();
    rig.inventory["gun"] = {30, 90};
    rig.inventory["pistol"] = {8, 16};
    rig.equip("gun");
}

void BM_ShotScript150Steps(benchmark::State& state) {
    const tlm::client::ShotWeaponSwitches switches = tlm::client::parseShotWeaponSwitches(
        nullptr, "0:fire+,0.6:fire-,0.7:ads+,1:fire+,1.4:fire-,1.5:ads-,1.6:reload+,1.7:reload-,2.2:weapon=pistol",
        nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        tlm::test::WeaponRig weapon;
        arm(weapon);
        tlm::test::ShotWeaponStaging staging(weapon);
        staging.adsToggle = false;
        state.ResumeTiming();
        benchmark::DoNotOptimize(tlm::client::runShotScript(*staging, switches));
        benchmark::DoNotOptimize(staging.out.str().size());
    }
}
BENCHMARK(BM_ShotScript150Steps)->Unit(benchmark::kMicrosecond);

}  // namespace
