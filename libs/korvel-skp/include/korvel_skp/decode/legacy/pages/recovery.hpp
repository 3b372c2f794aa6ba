#pragma once
// Scene pages found again in a damaged page list: every marked string after the model section
// is tried as a page head (a name of 1 to 40 units, an empty string, the flags 0xC00 or 0xC20,
// an optional camera and bitmap, the hidden layers), and the heads that check out are kept with
// their name and hidden layers. At most 10,000 pages; the cancel check is asked every 4,096
// positions.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"
#include "korvel_skp/decode/model.hpp"

namespace korvel_skp::decode::legacy::pages::recovery {

namespace limits {
inline constexpr std::size_t pages = 10'000;
inline constexpr std::uint64_t cancel_stride = 4'096;
}  // namespace limits

DecodeResult<std::vector<ScenePage>> recover_pages(std::span<const std::uint8_t> bytes, std::uint64_t length, std::uint64_t start,
                                                   std::int32_t major, LegacyArchive& context, const std::function<bool()>& cancel);

}  // namespace korvel_skp::decode::legacy::pages::recovery

namespace korvel_skp::decode::legacy::reader {
// A class record or class reference of class `expected` at the cursor, whose body `body`
// passes over; any other tag means the object is absent (only its two bytes are taken).
DecodeResult<void> expect_class(LegacyArchive& context, LegacyCursor& cursor, std::string_view expected,
                                const std::function<DecodeResult<void>(LegacyCursor&)>& body);
}  // namespace korvel_skp::decode::legacy::reader
