// The virtual file system over one pack: mount, list, look up and read every name.
#include "fuzz.hpp"

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <stdexcept>

using tlm::test::ZipMethod;

// "files" holds two names that differ only in case and separators. "odd names" holds a leading
// slash, ".." and "." segments, and a folder entry.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"files", tlm::test::makeZip({{"maps/mp/a.d3dbsp", "map", ZipMethod::Stored},
                                      {"Maps\\MP\\A.d3dbsp", "shadowed"},
                                      {"images/x.zki", std::string(100, 'z')}})},
        {"odd names", tlm::test::makeZip({{"/lead.txt", "1", ZipMethod::Stored},
                                          {"a/../b.txt", "2", ZipMethod::Stored},
                                          {"c/./d.txt", "3"},
                                          {"folder/", ""}})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::TempDir dir;
    // The input becomes the bytes of a single pack in a folder shared by all runs, written again
    // by each run.
    tlm::test::writeFile(dir / "zk_00.zkd", tlm::fuzz::input(data, size));
    try {
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(dir.path(), "english");
        vfs.packs();
        // Every name listed from the root is asked for its source and then read. A failed read
        // drops only that name. Mount or listing errors reach the outer catch and end the run.
        for (const auto& name : vfs.list("")) {
            vfs.sourceOf(name);
            try {
                vfs.read(name);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
