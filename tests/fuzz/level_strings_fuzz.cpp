// Level string tables: the input is the text of a "maps/<map>.csv" file. Every stored name
// begins with "$", holds no upper-case letter, and its value holds no line break.
#include "fuzz.hpp"

#include "client/play/level_lifecycle.hpp"

#include <cctype>
#include <map>
#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"lines", "TITLE,The level\r\nplain\n,skipped\nTITLE,again  \r\n\n"s},
        {"odd", ",,,\n\r\r\n a ,b\0c\nX,\x80\xff\n"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> table;
    tlm::client::parseLevelStrings(tlm::fuzz::input(data, size), table);
    for (const auto& [name, value] : table) {
        tlm::fuzz::check(name.size() >= 2 && name[0] == '$');
        for (char c : name) tlm::fuzz::check(!std::isupper(static_cast<unsigned char>(c)) && c != ',' && c != '\n');
        tlm::fuzz::check(value.find('\n') == std::string::npos);
    }
    return 0;
}
