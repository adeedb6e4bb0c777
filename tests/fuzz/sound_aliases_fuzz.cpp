// Random volume group, falloff curve and alias table files into the sound alias loader. The
// input holds the three files in that order, split at its first two 0 bytes.
#include <string>

#include "audio/sound_aliases.hpp"
#include "fuzz.hpp"
#include "support/game_folder.hpp"

using tlm::fuzz::check;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"tables",
         "loud 1.5\n// x 2\nhalf 0.5\n"s + '\0' + "SNDCURVE 3\n0.2 0.9\n0.5 0.5\n0.9 0.1\n" + '\0' +
             "name,file,vol_min,vol_mod,pitch_min,volumefalloffcurve,loadspec,masterslave,startdelay,lfe percentage\n"
             "a,x.wav,0.8,loud,0,curve,mp_a menu,0.5,12.7,2\n"
             "b,\"y,\"\"z\"\".wav\",,half,,,!menu,master,-1e30,\n"
             "# c,z.wav\n"},
        {"odd", "\0SNDCURVE 9 1 1\0,\n\"\n"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder is shared by all runs. Each run adds the three paths with its own text before
    // loading.
    static tlm::test::GameFolder game;
    const std::string_view input = tlm::fuzz::input(data, size);
    // The "odd" seed starts with a 0 byte, so its volume group file is empty and the curve and
    // table follow.
    const auto [groups, curve, table] = tlm::fuzz::splitAtZeros(input);
    game.add("soundaliases/volumemodgroups.def", groups);
    game.add("soundaliases/curve.vfcurve", curve);
    game.add("soundaliases/table.csv", table);

    tlm::audio::SoundAliases aliases;
    // "mp_a" and "all_mp" are the names that the seed table's loadspec column tests against, as in
    // "mp_a menu" and "!menu".
    aliases.loadLevel(game.vfs(), "mp_a", "all_mp");
    for (const auto& [name, variants] : aliases.table()) {
        // Every listed name needs at least one variant, and each variant must carry that name and
        // a non-empty file.
        check(!variants.empty());
        for (const auto& v : variants) {
            check(v.name == name && !v.file.empty());
            check(v.pitchMin > 0 && v.pitchMax > 0);
            check(v.lfe >= 0 && v.lfe <= 1);
            const auto& c = v.falloffCurve;
            // Every curve must have 2 to 8 points and run from (0, 1) to (1, 0), whatever the
            // curve file held.
            check(c.size() >= 2 && c.size() <= 8);
            check(c.front() == std::make_pair(0.0f, 1.0f) && c.back() == std::make_pair(1.0f, 0.0f));
        }
    }
    // Raw prefixes of the table and groups text, at most 64 and 16 bytes, are passed straight in.
    // The call only has to return.
    tlm::audio::loadspecAllows(table.substr(0, 64), groups.substr(0, 16), "all_mp");
    return 0;
}
