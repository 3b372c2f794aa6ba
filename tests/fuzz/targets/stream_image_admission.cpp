// Stream image admission over arbitrary texture descriptions and payloads. The input: width,
// height, layers, levels and samples (u32 little-endian each), the dimension, the format and the
// device's sampled compression families (one byte each), a byte that picks the ledger (unbounded
// or 1 MiB host and device) and whether the payload length is the rest of the input or the next
// eight bytes; then the payload.
//
// Invariants: a refusal carries one of the admission's texts or the budget's; an admitted image
// holds exactly the payload's device bytes and 4,096 host bytes, its staging at least the
// payload's bytes plus its own; and once both leases go, the ledger holds nothing.

#include <array>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_render/resource_memory.hpp"

namespace rm = korvel_render::resource_memory;
using korvel_content::reservation::ResourceLedger;

namespace {

std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

bool known_text(const std::string& text) {
    using namespace rm::texts;
    for (std::string_view t : {image_layout, image_format, image_overflow, image_staging_overflow, image_payload,
                               alignment_overflow, allocation_overflow, metadata_overflow})
        if (text == t) return true;
    return text.starts_with("Resource allocation needs ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t header = 5 * 4 + 4;
    if (size < header) return 0;
    rm::TextureDescription d;
    d.width = u32(data);
    d.height = u32(data + 4);
    d.layers = u32(data + 8);
    d.levels = u32(data + 12);
    d.samples = u32(data + 16);
    d.dimension = static_cast<rm::TextureDimension>(data[20] % 3);
    d.format = static_cast<rm::TextureFormat>(data[21] % 9);
    const korvel_render::gpu::FeatureBits features = std::uint64_t{data[22]} << 2;
    const bool bounded = data[23] & 1;
    std::size_t rest = header;
    std::uint64_t payload = size - header;
    if ((data[23] & 2) && size >= header + 8) {
        payload = 0;
        for (int k = 7; k >= 0; --k) payload = payload << 8 | data[header + static_cast<std::size_t>(k)];
        rest += 8;
    }
    (void)rest;

    const ResourceLedger ledger = bounded ? ResourceLedger(1u << 20, 1u << 20, false) : ResourceLedger::unbounded();
    {
        auto admitted = rm::admit_stream_image(ledger, d, payload, features);
        if (!admitted) {
            FUZZ_CHECK_MSG(known_text(admitted.error()), admitted.error());
        } else {
            FUZZ_CHECK(admitted->image.device_bytes() == payload);
            FUZZ_CHECK(admitted->image.host_bytes() == 4'096);
            FUZZ_CHECK(admitted->staging.device_bytes() >= payload + 4'096);
            FUZZ_CHECK(d.dimension == rm::TextureDimension::D2 && d.layers == 1 && d.samples == 1);
        }
    }
    const auto snapshot = ledger.snapshot(false);
    FUZZ_CHECK(snapshot && snapshot->host_used == 0 && snapshot->device_used == 0);
    return 0;
}
