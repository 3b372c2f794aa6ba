#pragma once
// The host's per-frame services, which connect the application state with the rest of the system
// in two halves around the agent requests and the UI pass; and which multisample counts the GPU
// adapter takes for every format that multisampled drawing of the 3D view uses.
#include <array>
#include <cstdint>

#include "korvel_app/settings.hpp"

namespace ui::tk {
class Context;
}
namespace host {
struct HostUi;
}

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

// The model view's samples per pixel for the edge-smoothing setting and the three answers.
std::uint32_t multisample_count(korvel_app::settings::EdgeSmoothing setting, const std::array<bool, 3>& support);

// Makes the session's tile renderer (windowed and headless alike) and lends it to the shell.
void install_tile_renderer(HostUi& host);

// The first half, before the agent requests and the UI: the preparation budget's state, the
// shell's preparation, the application's work pump and the cache indicators. `report_state` is
// 1 when the model renderer reports the current model as ready, for `report_generation`.
void update_memory_and_history(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t report_state, std::uint64_t report_generation);

// The second half, after the UI: the saving service's step, the host's flags again, and the
// repaint unless the host is idle and no load is pending.
void release_and_pace(HostUi& host, ::ui::tk::Context& ctx);

}  // namespace host::services
