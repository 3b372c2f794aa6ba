#pragma once
// How a raw Deflate stream fares as a package member: as zlib's own `inflate` extracts it, in the
// reader's steps, and as the reader extracts it. The decoder's tests and its fuzz target compare
// the two.

#include <cstdint>
#include <optional>
#include <string>

#include "korvel_skp/error.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::zip {

// How an extraction ended: its bytes or its failure, and how often it asked whether to stop.
struct ExtractionVerdict {
    std::optional<korvel_skp::SkpErrorKind> error;
    int asks = 0;
    Bytes bytes;
    bool operator==(const ExtractionVerdict&) const = default;
};

// "extracted N bytes" or the failure's text, and the number of questions.
std::string describe(const ExtractionVerdict& verdict);

// The extraction as zlib's `inflate` makes it: the whole input offered to each step of at most
// 16 KiB, one byte asked for past the declared size, a step without progress refused; a question
// before the extraction, before each step and after a whole stream.
ExtractionVerdict zlib_extraction(const Bytes& input, std::uint64_t expected);

// The same stream as a deflated member of a package, extracted by the reader (into a growing
// vector, or into memory of its own when `releasable`), with `crc` as the member's CRC-32.
ExtractionVerdict reader_extraction(const Bytes& input, std::uint64_t expected, std::uint32_t crc, bool releasable);

}  // namespace korvel_testkit::zip
