// A zip pack: open it and read every member.
#include "fuzz.hpp"

#include "fs/zip.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <stdexcept>

using tlm::test::ZipMethod;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"empty", tlm::test::makeZip({})},
        {"stored", tlm::test::makeZip({{"maps/a.txt", "some text", ZipMethod::Stored}})},
        {"deflated", tlm::test::makeZip({{"images/b.zki", std::string(300, 'x') + "tail"},
                                         {"Sound\\C.WAV", "abcabcabcabc"}})},
        {"comment", tlm::test::makeZip({{"a", "1", ZipMethod::Stored}, {"dir/", ""}}, "pack comment")},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One temporary directory serves the whole run; each input overwrites the same pack file in
    // it.
    static tlm::test::TempDir dir;
    const auto path = dir / "pack.zkd";
    tlm::test::writeFile(path, tlm::fuzz::input(data, size));
    try {
        tlm::fs::ZipArchive zip(path);
        for (const auto& entry : zip.entries()) {
            // The inner catch lets one unreadable member pass while the rest are still read; the
            // outer catch covers a pack that fails to open.
            try {
                zip.read(entry);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
