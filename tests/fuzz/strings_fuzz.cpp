// A localized string file read into the table through the file system.
#include "fuzz.hpp"

#include "assets/localization.hpp"

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"

#include <stdexcept>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"strings",
         "VERSION \"1\"\nCONFIG \"C:\\cfg\"\nFILENOTES \"\"\n\nREFERENCE HELLO\nLANG_ENGLISH \"Hello\\nthere\"\n"
         "LANG_GERMAN \"Hallo \"du\"\" ; note\n\nREFERENCE SAME\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"#same\"\n"
         "ENDMARKER\n"},
        {"crlf", "  REFERENCE    my entry  \t\r\n\tLANG_GERMAN \"x\\\\n\\t end\\\"\r\nREFERENCE A\nLANG_GERMAN \"Ja\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One temporary folder serves all runs, and each run writes its input to
    // localizedstrings/game.str inside it.
    static tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "localizedstrings" / "game.str", tlm::fuzz::input(data, size));
    // Mount, load and lookup errors must be runtime_error. Any other exception type leaves the
    // harness.
    try {
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(dir.path(), "");
        tlm::assets::Localization table;
        // This loads the German entries, which the seeds supply as LANG_GERMAN lines, including a
        // "#same" value.
        table.load(vfs, "german");
        // The result is not checked; the lookup only has to return.
        table.find("GAME_HELLO");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
