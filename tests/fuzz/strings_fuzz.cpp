// A localized string file read into the table.
#include "fuzz.hpp"

#include "assets/localization.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One ".str" file holding the input.
struct OneFile {
    std::string_view bytes;
    std::vector<std::string> list(std::string_view) const { return {"localizedstrings/game.str"}; }
    std::optional<std::string> read(std::string_view) const { return std::string(bytes); }
};

}  // namespace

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
    try {
        tlm::assets::Localization table;
        table.load(OneFile{tlm::fuzz::input(data, size)}, "german");
        table.find("GAME_HELLO");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
