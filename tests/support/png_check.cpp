#include "support/png_check.hpp"

namespace tlm::test {

ChildResult runPngCheck(const std::filesystem::path& image, const std::vector<std::string>& checks) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/support/png_check.py",
                                     image.string()};
    argv.insert(argv.end(), checks.begin(), checks.end());
    return runChild(argv);
}

}  // namespace tlm::test
