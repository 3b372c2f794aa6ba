#pragma once
// The model view's fixed GPU allocations (render target set, shadow storage, sky preview and sky
// detail textures), each paid for in advance by a lease of the resource ledger (category 7,
// render targets) and given back only once the GPU has passed the allocation's retire serial.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"

namespace korvel_render::model::bridge {
struct ModelBridge;
struct ModelReport;
}  // namespace korvel_render::model::bridge

namespace korvel_render::model::target::fixed_memory {

using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceLedger;
using completion::GpuCompletion;
using Result = std::expected<void, std::string>;

namespace limits {
// While this many leases wait to retire, nothing new is reserved.
inline constexpr std::size_t retiring_queue = 64;
// A grant is in use by the GPU from this many submissions ahead.
inline constexpr std::uint64_t ready_delay = 2;
// A replaced allocation is given back this many submissions ahead.
inline constexpr std::uint64_t retire_delay = 5;
// An unchanged request is fitted again after this many submissions.
inline constexpr std::uint64_t recheck_interval = 120;
}  // namespace limits

namespace texts {
inline constexpr std::string_view waiting = "Model viewport paused: waiting for fixed GPU resources to retire";
inline constexpr std::string_view shadows_paused =
    "Model shadows paused: fixed shadow storage cannot fit the current memory budget";
inline constexpr std::string_view minimum_target =
    "Model viewport paused: minimum render target cannot fit the current memory budget; close other content or "
    "retry after memory pressure subsides.";
inline constexpr std::string_view texture_limit_head = "Native 3D viewport exceeds the GPU texture limit of ";
inline constexpr std::string_view texture_limit_tail = " pixels per side";
inline constexpr std::string_view pyramid_overflow = "Model depth pyramid storage overflow";
inline constexpr std::string_view storage_overflow = "Model target storage overflow";
inline constexpr std::string_view upload_overflow = "Model target upload overflow";
inline constexpr std::string_view host_overflow = "Model target host storage overflow";
}  // namespace texts

// One render target configuration, requested or granted.
struct TargetConfig {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t samples = 1;  // 1, 2, 4 or 8
    bool depth_pyramid = false;
    bool enhanced_shading = false;
    bool ambient_occlusion = false;
    bool physical_daylight = false;
    bool temporal_aa = false;
    bool operator==(const TargetConfig&) const = default;
};

struct TargetEstimate {
    std::uint64_t host = 0;
    std::uint64_t device = 0;
    bool operator==(const TargetEstimate&) const = default;
};

struct ShadowRequest {
    std::uint64_t cascades = 2;
    std::uint32_t size = 1;
    bool enabled = false;
    bool operator==(const ShadowRequest&) const = default;
    // The disabled placeholder.
    static ShadowRequest disabled() { return {}; }
};

// The shadow cascades of a shadow quality (0 low to 5 extreme): high has fewer than medium, on a
// larger map.
std::uint64_t shadow_cascades(std::uint8_t quality);

// One held allocation: once the completion point reaches its ready serial the GPU uses it.
struct FixedSlot {
    Lease lease;
    std::uint64_t ready_marker = 0;
};
struct TargetSlot {
    FixedSlot slot;
    TargetConfig config;
};
struct ShadowSlot {
    FixedSlot slot;
    ShadowRequest held;
};

struct RetiringLease {
    std::uint64_t retire_marker = 0;
    Lease lease;
};
// Leases waiting for the GPU, in arrival order; the mesh memory keeps one of its own.
using RetiringQueue = std::vector<RetiringLease>;

// Gives back every queued lease whose retire serial the completion point has reached; the others
// keep their order.
void retire_completed(RetiringQueue& queue, const GpuCompletion& clock);

struct FixedMemory {
    RetiringQueue retiring;
    std::optional<ShadowRequest> shadow_request;
    std::optional<ShadowSlot> shadow;
    std::optional<TargetSlot> target;
    std::uint64_t recheck_after = 0;
    std::optional<FixedSlot> preview;
    std::optional<FixedSlot> detail;
    std::optional<TargetConfig> last_request;
    bool whole_model = false;
    bool over_budget = false;

    // A lease of `host` and `device` bytes for `slot` (one of this record's plain slots):
    // refused while 64 leases wait to retire, else the ledger's answer; a grant replaces the
    // slot, whose previous lease retires.
    Result admit(std::optional<FixedSlot>& slot, const ResourceLedger& ledger, const GpuCompletion& clock,
                 std::uint64_t host, std::uint64_t device);
    // The lease joins the retiring queue with retire serial `submitted` + 5 (saturating); the
    // host is woken when the GPU completes it. A lease the ledger refuses to move to its retiring
    // stage is given back at once and the refusal returned.
    Result retire(Lease lease, const GpuCompletion& clock);
};

namespace quality {
// What a configuration costs, or one of the four overflow texts.
std::expected<TargetEstimate, std::string> estimate(const TargetConfig& config);
// The next cheaper configuration; none below 64 × 64 with one sample and no effects.
std::optional<TargetConfig> step_down(const TargetConfig& config);
}  // namespace quality

// Moves a slot just taken out of the record into the retiring queue; an empty slot does nothing.
Result retire_slot(FixedMemory& memory, std::optional<TargetSlot> slot, const GpuCompletion& clock);
Result retire_slot(FixedMemory& memory, std::optional<ShadowSlot> slot, const GpuCompletion& clock);
Result retire_slot(FixedMemory& memory, std::optional<FixedSlot> slot, const GpuCompletion& clock);

// Makes the shadow slot hold storage for the request or the best smaller form of it.
Result reserve_shadows(FixedMemory& memory, const ShadowRequest& request, const ResourceLedger& ledger,
                       const GpuCompletion& clock);
// The disabled placeholder against a fresh clock, once at set-up.
Result reserve_initial_shadows(FixedMemory& memory, const ResourceLedger& ledger);
// The sky preview's and the sky detail's textures.
Result reserve_preview(FixedMemory& memory, const ResourceLedger& ledger, const GpuCompletion& clock,
                       std::uint64_t host, std::uint64_t device);
Result reserve_detail(FixedMemory& memory, const ResourceLedger& ledger, const GpuCompletion& clock,
                      std::uint64_t host, std::uint64_t device);

// What the device offers for effects and the engine draws: screen-space ambient occlusion, the
// atmosphere (physical daylight, the sky and the authored light) and the packed float colour
// target that bloom needs. All false until the device probe at start-up.
struct Capabilities {
    bool ambient_occlusion = false;
    bool atmosphere = false;
    bool rg11b10_renderable = false;
    bool operator==(const Capabilities&) const = default;
};

// Once per presentation: decides what the fixed memory holds for the bridge's wishes and writes
// the outcome (none, or the pause text) into the report's `pause`.
void sync(FixedMemory& memory, const bridge::ModelBridge& bridge, bridge::ModelReport& report,
          const GpuCompletion& clock, bool gpu_culling_supported, const Capabilities& capabilities);

}  // namespace korvel_render::model::target::fixed_memory
