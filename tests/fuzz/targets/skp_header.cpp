// The .skp header reader, on the bytes as given and through the 256-byte probe of a source.
//
// Invariants: a header's length lies within the input and its version has a leading number equal
// to its major version; the probe agrees with the reader on the first 256 bytes; a failure is one
// of the reader's texts.

#include <cstring>

#include "fuzz_check.hpp"
#include "korvel_skp/header.hpp"

namespace {

class Source final : public korvel_skp::SkpSource {
public:
    explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t length() const override { return bytes_.size(); }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override { return {}; }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        FUZZ_CHECK(offset <= bytes_.size() && bytes_.size() - offset >= into.size());
        if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
        return {};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = korvel_skp::header::read_header(bytes);
    const auto probed = korvel_skp::header::probe_file_header(Source(bytes));
    if (!header) {
        FUZZ_CHECK(!header.error().empty());
        if (size <= korvel_skp::header::limits::probe_bytes) {
            FUZZ_CHECK(!probed);
            FUZZ_CHECK(probed.error().message == "not a SketchUp model: " + std::string(header.error()));
        }
        return 0;
    }
    FUZZ_CHECK(header->header_length <= size);
    FUZZ_CHECK(header->length == size);
    const auto leading = std::string_view(header->version).substr(0, header->version.find('.'));
    FUZZ_CHECK(korvel_skp::header::parse_major_version(leading) == header->major);
    FUZZ_CHECK(header->is_vff == (header->major >= 21 ||
                                  (size - header->header_length >= 3 &&
                                   std::memcmp(data + header->header_length, "VFF", 3) == 0)));
    // Two strings of at most 64 units each fit in the probe's 256 bytes.
    FUZZ_CHECK_MSG(probed, probed.error().message);
    FUZZ_CHECK(probed->version == header->version && probed->major == header->major);
    return 0;
}
