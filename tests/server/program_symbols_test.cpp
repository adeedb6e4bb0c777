// Both programs keep World::stateDigest, which neither calls, for a debugger: the program
// defines it, or (in a build over shared libraries) names it and loads the library that does.

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace program_symbols_test {

const std::string kDigest = "tlm::game::World::stateDigest";

// The type letter nm gives the digest in `file` (' ' when it is not listed).
char digestType(const std::vector<std::string>& nmArgs, const std::string& file) {
    std::vector<std::string> argv = {"/usr/bin/nm", "-C"};
    argv.insert(argv.end(), nmArgs.begin(), nmArgs.end());
    argv.push_back(file);
    const tlm::test::ChildResult r = tlm::test::runChild(argv);
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "<address> T name[abi:cxx11]() const", or "U name..." after spaces
        const size_t name = line.find(" " + kDigest);
        const size_t end = name + 1 + kDigest.size();
        if (name == std::string::npos || name < 1 || end >= line.size()) continue;
        if (line.find("[clone") != std::string::npos) continue;  // a part split off by the optimizer
        if (line[end] == '(' || line[end] == '[') return line[name - 1];
    }
    return ' ';
}

// The shared libraries the program loads, by path.
std::vector<std::string> loadedLibraries(const std::string& program) {
    const tlm::test::ChildResult r = tlm::test::runChild({"/usr/bin/ldd", program});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> paths;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "\tlibname.so => /path/libname.so (0x...)"
        const size_t arrow = line.find("=> /");
        if (arrow == std::string::npos) continue;
        const size_t start = arrow + 3;
        paths.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return paths;
}

TEST(ProgramSymbols, BothProgramsHoldTheWorldDigest) {
    for (const char* name : {"tlmserver", "talmora"}) {
        SCOPED_TRACE(name);
        const std::string program = std::string(TLM_TEST_BIN_DIR) + "/../../" + name;
        const char type = digestType({}, program);
        if (type == 'T') {
            EXPECT_EQ(digestType({"-D"}, program), 'T') << "exported";
            continue;
        }
        ASSERT_EQ(type, 'U') << "the program neither defines nor names " << kDigest;
        EXPECT_EQ(digestType({"-D"}, program), 'U') << "named in its dynamic symbols";
        bool defined = false;
        for (const std::string& library : loadedLibraries(program))
            if (library.find("libtlm_") != std::string::npos) defined = defined || digestType({"-D"}, library) == 'T';
        EXPECT_TRUE(defined) << "no library the program loads exports " << kDigest;
    }
}

}  // namespace program_symbols_test
