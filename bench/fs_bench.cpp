// Mounting, lookups and reads of the virtual file system over 16 packs holding 20,000
// deflated members, with raw zlib inflate of the same data as the yardstick for reads.

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <zlib.h>

namespace {

// 16 packs of 1250 members give 20,000 members in all.
constexpr int kPacks = 16;
constexpr int kMembersPerPack = 1250;
// 100,000 lookups cycle through all 20,000 names five times.
constexpr int kLookups = 100000;

std::string memberName(int pack, int member) {
    char name[64];
    // Zero padding gives names such as maps/pack03/file0042.txt, which are unique and well within
    // 64 characters.
    std::snprintf(name, sizeof name, "maps/pack%02d/file%04d.txt", pack, member);
    return name;
}

std::string memberText(int pack, int member) {
    std::string text;
    for (int line = 0; line < 24; ++line)
        text += "pack " + std::to_string(pack) + " member " + std::to_string(member) + " line " +
                std::to_string(line) + " of some game text\n";
    return text;
}

std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // Window bits of -15 produce raw deflate with no zlib header, as zip members store it. The
    // inflate yardstick uses the same setting.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one Z_FINISH call completes. The string is then
    // cut to total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Fixture {
    tlm::test::TempDir dir;
    std::vector<std::string> names;      // every member, pack by pack
    std::vector<std::string> deflated;   // the same members deflated in memory
    // Uncompressed sizes, used to size the yardstick's inflate buffers exactly.
    std::vector<uint32_t> sizes;
    // The sum of uncompressed member bytes, used for each read benchmark's bytes processed.
    size_t totalBytes = 0;

    Fixture() {
        for (int p = 0; p < kPacks; ++p) {
            std::vector<tlm::test::ZipMember> members;
            for (int m = 0; m < kMembersPerPack; ++m) {
                members.push_back({memberName(p, m), memberText(p, m)});
                names.push_back(members.back().name);
                deflated.push_back(deflateRaw(members.back().data));
                sizes.push_back(static_cast<uint32_t>(members.back().data.size()));
                totalBytes += members.back().data.size();
            }
            // Pack names carry a two-digit number, from zk_00.zkd to zk_15.zkd.
            std::string pack = (p < 10 ? "zk_0" : "zk_") + std::to_string(p) + ".zkd";
            tlm::test::writeZip(dir / pack, members);
        }
        // As a game folder that was installed a while ago: a folder changed moments ago
        // is listed again on every lookup.
        std::filesystem::last_write_time(dir.path(), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::hours(1));
    }
};

const Fixture& fixture() {
    // Built once on first use. Every benchmark in the process shares the same packs on disk.
    static Fixture f;
    return f;
}

void BM_MountSixteenPacks(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        tlm::fs::Vfs vfs;
        // Mounts from scratch each iteration, so the mount, including indexing all 20,000 members,
        // is timed.
        vfs.mountDirectory(f.dir.path(), "");
        benchmark::DoNotOptimize(vfs.sources().size());
    }
    state.SetItemsProcessed(state.iterations() * kPacks * kMembersPerPack);
}
BENCHMARK(BM_MountSixteenPacks)->Unit(benchmark::kMillisecond);

void BM_HundredThousandLookups(benchmark::State& state) {
    const Fixture& f = fixture();
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(f.dir.path(), "");
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < kLookups; ++i) {
            // The stride of 7919 is coprime with 20,000, so consecutive lookups jump across packs
            // instead of walking one pack in order.
            const std::string& name = f.names[static_cast<size_t>(i) * 7919 % f.names.size()];
            found += vfs.find(name) != nullptr;
        }
        // Fails the run if any name is not found, so a lookup that finds nothing cannot pass as a
        // fast one.
        if (found != kLookups) throw std::logic_error("lookup missed");
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_HundredThousandLookups)->Unit(benchmark::kMillisecond);

// Every member through the archives, as the file system serves them from packs.
void BM_ReadAllFromArchives(benchmark::State& state) {
    const Fixture& f = fixture();
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(f.dir.path(), "");
    for (auto _ : state) {
        for (const tlm::fs::Vfs::Source& source : vfs.sources()) {
            // Skips sources that are not archives, such as the plain folder itself.
            if (!source.zip) continue;
            for (const tlm::fs::ZipEntry& entry : source.zip->entries())
                benchmark::DoNotOptimize(source.zip->read(entry).data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_ReadAllFromArchives)->Unit(benchmark::kMillisecond);

// Every member by name, including the lookup.
void BM_ReadAllByName(benchmark::State& state) {
    const Fixture& f = fixture();
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(f.dir.path(), "");
    for (auto _ : state) {
        // Each read goes through the name lookup and dereferences the result, so it depends on
        // every name being found.
        for (const std::string& name : f.names) benchmark::DoNotOptimize(vfs.read(name)->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_ReadAllByName)->Unit(benchmark::kMillisecond);

// The yardstick: inflate and CRC of the same data held in memory.
void BM_InflateAllWithZlib(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (size_t i = 0; i < f.deflated.size(); ++i) {
            // A fresh buffer of the exact uncompressed size for each member, as a read would
            // allocate.
            std::vector<uint8_t> out(f.sizes[i]);
            z_stream stream{};
            inflateInit2(&stream, -15);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.deflated[i].data()));
            stream.avail_in = static_cast<uInt>(f.deflated[i].size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            benchmark::DoNotOptimize(crc32(0L, out.data(), static_cast<uInt>(out.size())));
        }
    }
    // Reports the same uncompressed byte total as the archive reads, so the throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_InflateAllWithZlib)->Unit(benchmark::kMillisecond);

}  // namespace
