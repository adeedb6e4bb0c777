#pragma once

// Runs tests/support/png_check.py on an image file (see the script for its checks).

#include "support/child_process.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tlm::test {

// The script's result: exit code 0 when every check passed, its failures on standard error.
ChildResult runPngCheck(const std::filesystem::path& image, const std::vector<std::string>& checks);

struct PngCheck {
    std::filesystem::path image;
    std::vector<std::string> checks;
};

// runPngCheck for each image, all in one run of the script; the results in order.
std::vector<ChildResult> runPngChecks(const std::vector<PngCheck>& images);

}  // namespace tlm::test
