#pragma once
// Streaming one opened resource into the caller's writer, for resources too large to hold twice
// (Export.bin may decode to 1 GiB): a wrapped resource through the streaming QuickLZ decoder, a
// raw one copied in 4,096-byte steps. The source is read strictly forward, once, through a buffer
// of at most 64 KiB, so a run holds that buffer, a 4 KiB copy buffer and the decoder's 128 KiB
// history whatever the resource's size.

#include <cstdint>
#include <functional>
#include <span>

#include "korvel_zres/error.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres::spool {

namespace limits {
inline constexpr std::uint64_t reader_bytes = 0x10000;
inline constexpr std::uint64_t copy_step_bytes = 4096;
}  // namespace limits

// Writes all of a slice, or fails.
using Writer = std::function<Result<void>(std::span<const std::uint8_t>)>;

// The buffered forward reader of one resource's payload [position, end).
class SpoolReader {
public:
    SpoolReader(source::Source& source, const Cancel& cancel, std::uint64_t position, std::uint64_t end);

    // Reserves the buffer, min(payload length, 64 KiB); the failure is the allocator's text.
    Result<void> reserve();
    // Fills `into` completely from the payload.
    Result<void> read_exact(std::span<std::uint8_t> into);

private:
    Bytes buffer_;
    std::size_t filled_ = 0;
    std::size_t cursor_ = 0;
    source::Source& source_;
    const Cancel& cancel_;
    std::uint64_t position_;
    std::uint64_t end_;
};

// Writes the resource's decoded content to `writer`; returns the bytes written.
Result<std::uint64_t> spool_resource(const ResourceHandle& handle, const Writer& writer, const Cancel& cancel);

}  // namespace korvel_zres::spool
