#pragma once
// A file held in memory (memfd) with a path that opens it, for readers whose real entry point
// takes a path: the input reaches them through the same open and read calls as a file on disk,
// and nothing is written to any file system.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"

namespace korvel_fuzz {

class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("korvel-fuzz", MFD_CLOEXEC)) {
        FUZZ_CHECK_MSG(fd_ >= 0, "memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { ::close(fd_); }

    // Replaces the whole content.
    void set(std::string_view bytes) {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            FUZZ_CHECK(put > 0);
            done += static_cast<std::size_t>(put);
        }
    }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace korvel_fuzz
