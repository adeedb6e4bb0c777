#include "util/replace_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tlm::util {
namespace {

std::atomic<uint64_t> gTempSerial{0};

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// "<target>.<process id>.<serial>.tmp", the serial counting every write of the process.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    temp += "." + std::to_string(::getpid()) + "." + std::to_string(gTempSerial++) + ".tmp";
    return temp;
}

// Writes, syncs and checks the open file; closes it either way.
bool fillAndClose(int fd, std::string_view bytes) {
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    struct stat written {};
    ok = ok && ::fstat(fd, &written) == 0 && static_cast<uint64_t>(written.st_size) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// Makes the rename last; a folder that cannot be synced still holds the new file.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

uint64_t nextTemporarySerial() { return gTempSerial.load(); }

bool replaceFile(const std::filesystem::path& target, std::string_view bytes) {
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;

    const std::filesystem::path temp = temporaryName(target);
    // A new file only: a file or a link planted under the name is left alone.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (!fillAndClose(fd, bytes) || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

}  // namespace tlm::util
