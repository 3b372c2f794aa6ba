#pragma once
// Raw Deflate from an input wholly in memory straight into the one buffer of the whole output, a
// step at a time: a step decodes until a byte is due and the step has no room left, the stream
// ends, or the input is spent (then the next step makes no progress). Back-references read the
// output buffer itself, so the caller's buffer keeps every byte of the earlier steps.
//
// A step stops at the same place, and a stream fails at the same point, as zlib's `inflate` given
// the whole input and the same room: whole bytes are counted consumed once a bit of them is used,
// the block headers and tables after a full step are read before it returns, and a byte due with
// no room is left pending (a back-reference's distance is checked when it is copied).

#include <cstdint>
#include <memory>
#include <span>

namespace korvel_skp::zip::inflate {

enum class StepStatus : std::uint8_t { More, End, Failed };

struct StepResult {
    StepStatus status = StepStatus::More;
    std::uint64_t produced = 0;
};

struct Decoder;
struct DecoderDelete {
    void operator()(Decoder* decoder) const;
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDelete>;

// A decoder of `input`, which must outlive it; null when its memory cannot be had.
DecoderPtr make_decoder(std::span<const std::uint8_t> input);

// Decodes into buffer[written, written + room); `buffer` holds the `written` bytes decoded
// before. With room 0, one byte is decoded but not written (it is reported produced), as zlib
// decodes one into a byte of its caller's past the buffer.
StepResult step(Decoder& decoder, std::uint8_t* buffer, std::uint64_t written, std::uint64_t room);

// The input bytes read so far.
std::uint64_t consumed(const Decoder& decoder);

}  // namespace korvel_skp::zip::inflate
