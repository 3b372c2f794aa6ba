#pragma once
// The host's services for the views: which multisample counts the GPU adapter takes for every
// format that multisampled drawing of the 3D view uses.
#include <array>
#include <cstdint>

namespace host::services {

// The formats of multisampled drawing, in the order they are asked about: 8-bit BGRA in sRGB,
// four 16-bit floating-point channels, and 32-bit floating-point depth.
enum class SampleFormat : std::uint8_t { Bgra8UnormSrgb, Rgba16Float, Depth32Float };
inline constexpr std::array<SampleFormat, 3> multisample_formats{SampleFormat::Bgra8UnormSrgb, SampleFormat::Rgba16Float,
                                                                 SampleFormat::Depth32Float};

// The multisample flags of one format: 2, 4, 8 and 16 samples per pixel (one sample needs none).
struct SampleFlags {
    bool x2 = false, x4 = false, x8 = false, x16 = false;
    bool operator==(const SampleFlags&) const = default;
};

// The adapter's per-format feature query.
class FormatFeatures {
public:
    virtual ~FormatFeatures() = default;
    virtual SampleFlags sample_flags(SampleFormat format) const = 0;
};

// One sample is always supported; 2, 4, 8 and 16 when every multisample format has the flag
// (asked in order, stopping at the first without it); any other count never.
bool sample_count_supported(const FormatFeatures& adapter, std::uint32_t samples);

// The host's three answers: 2, 4 and 8 samples.
std::array<bool, 3> multisample_support(const FormatFeatures& adapter);

}  // namespace host::services
