// The byte streams of the protocol: file descriptors and memory.

#include <algorithm>
#include <cstring>

#include "korvel_base/result.hpp"
#include "korvel_pdf/protocol.hpp"

namespace korvel_pdf::protocol {

IoResult<std::size_t> FdReader::read(std::span<std::uint8_t> buffer) { return korvel_base::read_some(fd_, buffer); }

IoResult<void> FdWriter::write_all(std::span<const std::uint8_t> bytes) { return korvel_base::write_all(fd_, bytes); }

IoResult<std::size_t> MemoryReader::read(std::span<std::uint8_t> buffer) {
    // The stored failure appears after all bytes have been given out; without one the reads give
    // 0, the end of input.
    if (at_ == bytes_.size() && failure_) return korvel_base::fail(*failure_);
    // `chunk_` caps a single read and so produces short reads even when more bytes are there.
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - at_});
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
}

IoResult<void> MemoryWriter::write_all(std::span<const std::uint8_t> bytes) {
    // The inner min keeps the subtraction from wrapping and gives 0 once the writer is full.
    const std::size_t room = accepted_ - std::min(accepted_, bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    // The part that fits has been stored even though the call fails.
    if (bytes.size() > room) return korvel_base::fail(*failure_);
    return {};
}

IoResult<void> MemoryWriter::flush() {
    ++flushes_;
    return {};
}

}  // namespace korvel_pdf::protocol
