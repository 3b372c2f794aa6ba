#pragma once
// What agent control needs of the frame it runs in: the UI context's scale and its repaint
// requests, and the host's per-frame record. The windowed host hands its UI context through this
// interface; the headless session hands its own turn record.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"

namespace control {

struct HostRecord;

class UiPort {
public:
    virtual ~UiPort() = default;
    // Physical pixels per logical point.
    virtual float pixels_per_point() const = 0;
    // Asks for another frame at once, or after `delay`; the earliest request of a frame wins.
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(korvel_base::Duration delay) = 0;
    // Drops the frame's pending walk-or-fly request and its speed boost (an accepted agent change
    // or cancel comes first); walking or flying already under way goes on.
    virtual void clear_flight_request() = 0;
    // Asks the window to give the view area `width` × `height` physical pixels: a side outside
    // 64..2048 is refused with "Viewport dimensions must be 64..2048 physical pixels"; whether
    // the window manager honours the size shows in a later frame. A host without a window has
    // nothing to resize.
    virtual std::expected<void, std::string> set_viewport(const HostRecord& host, std::uint32_t width,
                                                          std::uint32_t height);
};

// What the host holds beside the application and hands to agent control once per frame, before
// dispatch: filled by each host from its own record (the headless session from its fixed window
// and its null device), so that control reads no host module. Tests fill it directly.
struct HostRecord {
    // The window's size in physical pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The graphics backend as the host names it, and the viewer frame rate it measures.
    std::string backend;
    std::optional<double> viewer_fps;
    // The content's view area in logical points: minimum x, minimum y, maximum x, maximum y.
    std::array<float, 4> view_area{};
    // The model render target in physical pixels and the adaptive render scale in effect.
    std::array<std::uint32_t, 2> render_target{};
    float adaptive_render_scale = 1;
    // The completion tracker's counters while the host holds one.
    struct Completion {
        std::uint64_t frames = 0;
        std::uint64_t completed = 0;
        std::uint64_t submitted = 0;
        bool ready = false;
        bool operator==(const Completion&) const = default;
    };
    std::optional<Completion> completion;
    bool viewer_ready = false;
    // The largest shadow map edge the device allows.
    std::uint32_t shadow_map_limit = 0;
    // The model renderer's latest report (null until it reports), and what the model view shows.
    korvel_base::json::Value model_rendering;
    std::uint64_t admitted_model_meshes = 0;
    bool texture_attached = false;
    // The model whose picture the attached output shows (its parent model's index when it has
    // one); none when nothing is recorded for it.
    std::optional<std::uint64_t> attached_model;
    // Walking and flying (the shell's Explore): off, requested, resume requested, 3 captured,
    // paused; the base speed in metres per second (none while the host keeps no Explore record)
    // and whether the faster movement is on.
    std::uint8_t flight_state = 0;
    std::optional<float> flight_speed_mps;
    bool flight_boosted = false;
    bool flight_requested = false;
    std::optional<std::string> capture_issue;
    // The sheet tile renderer's detail text and its three memory figures.
    std::optional<std::string> tile_status;
    std::array<std::uint64_t, 3> resident_native_images{};
    struct Bytes {
        std::uint64_t cpu_accounted = 0;
        std::uint64_t gpu_accounted = 0;
        std::uint64_t gpu_pending_release = 0;
    };
    Bytes sheet_cache;
    // What the host's resource-memory report holds (zeros when it reports nothing).
    Bytes resource_memory;
    // The PDF engine's status for agents.
    korvel_base::json::Value pdf_engine;
};

inline std::expected<void, std::string> UiPort::set_viewport(const HostRecord&, std::uint32_t, std::uint32_t) {
    return std::unexpected(std::string("This session has no window to resize"));
}

}  // namespace control
