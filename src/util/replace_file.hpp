#pragma once

// Replacing a file whole, so that readers never see it half written.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tlm::util {

// Writes the bytes to a new temporary file beside the target, named
// "<target>.<process id>.<serial>.tmp" (the serial counts this process's writes), syncs it and
// checks its size, renames it over the target and syncs the folder. The target is untouched
// and no temporary file is left unless every step succeeds; false on any failure. Writers
// in other processes or threads never share a temporary file, so the target ends up as one
// writer's whole bytes.
bool replaceFile(const std::filesystem::path& target, std::string_view bytes);

// The serial that the next replaceFile call of this process puts in its temporary name.
uint64_t nextTemporarySerial();

}  // namespace tlm::util
