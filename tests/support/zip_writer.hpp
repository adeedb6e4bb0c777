#pragma once

// Writes zip archives for fixtures: stored and deflated members, one disk, no ZIP64.
//
//   std::string zip = makeZip({{"maps/a.txt", "text"}, {"b.bin", bytes, ZipMethod::Stored}});
//   writeZip(dir / "zk_00.zkd", {{"maps/a.txt", "text"}}, "archive comment");

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

enum class ZipMethod : uint16_t { Stored = 0, Deflated = 8 };

struct ZipMember {
    std::string name;  // stored exactly as given (backslashes and case kept)
    std::string data;  // the member's uncompressed bytes
    ZipMethod method = ZipMethod::Deflated;
};

// The bytes of an archive holding the members in order: local headers and data, the
// central directory, and the end record with the comment (at most 65535 bytes).
std::string makeZip(const std::vector<ZipMember>& members, std::string_view comment = {});

// makeZip's bytes written to a file; parent folders are created. Throws on failure.
void writeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members,
              std::string_view comment = {});

}  // namespace tlm::test
