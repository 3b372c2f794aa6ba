// The element highlight: variants of the batches' own materials, the pulse of a new request and
// the upkeep of the variants worn.
#include "korvel_render/model/highlight.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_render/model/upload_highlight.hpp"

namespace korvel_render::model::highlight {

namespace {

using engine::Handle;
using engine::StandardMaterial;

float srgb_from_linear(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// The key a batch is matched by, with its regional flag.
std::optional<std::pair<Key, bool>> batch_key(const upload::SourceIds* ids,
                                              const upload::regional_highlight::RegionalHighlight* marker) {
    if (ids) return std::pair{ids->ids[1], marker != nullptr};
    if (marker) return std::pair{marker->key, true};
    return std::nullopt;
}

}  // namespace

float pulse_weight(float seconds) {
    const float w = std::clamp(1.0f - seconds / constants::pulse_seconds, 0.0f, 1.0f);
    return w * w;
}

engine::Colour emissive(float weight) {
    engine::Colour c = constants::resting_emissive;
    for (std::size_t i = 0; i < 4; ++i) c[i] += constants::pulse_gain[i] * weight;
    return c;
}

StandardMaterial variant_of(const StandardMaterial& base, bool regional) {
    StandardMaterial out = base;
    for (std::size_t i = 0; i < 3; ++i) {
        float srgb = constants::colour_scale * srgb_from_linear(base.base_colour[i]);
        if (i > 0) srgb += constants::colour_offset;
        out.base_colour[i] = appearance::linear_from_srgb(srgb);
    }
    out.emissive = constants::resting_emissive;
    if (regional) out.depth_bias = constants::regional_depth_bias;
    return out;
}

bool sync(const bridge::ModelBridge& bridge, bridge::ModelReport& report, engine::Assets<StandardMaterial>& materials,
          engine::World& world, State& state) {
    // 1. Request tracking: a new key restarts the pulse, a steady one keeps its start.
    const auto& requested = bridge.regional_highlight;
    const bool shown_before = state.request.has_value() || !state.variants.empty();
    if (requested && state.request != requested) {
        state.request = requested;
        state.started = state.clock->now();
    } else if (!requested && state.request) {
        state.request.reset();
        state.started.reset();
    }

    // 2. The pulse weight.
    float seconds = 1.0f;
    if (state.started) {
        const auto elapsed = state.clock->now().saturating_since(*state.started);
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
        seconds = static_cast<float>(static_cast<double>(whole.count()) +
                                     static_cast<double>((elapsed - whole).count()) / 1e9);
    }
    const float weight = pulse_weight(seconds);

    // 3. Redraws during the pulse: the request is only ever lowered.
    bool report_written = false;
    if (weight > 0.0f) {
        if (!report.redraw_after || *report.redraw_after > constants::pulse_redraw) report.redraw_after = constants::pulse_redraw;
        report_written = true;
    }

    // 4. Every batch wears its variant when it belongs to the element, else its base material.
    // Only this system puts anything but the base material on a batch, so an idle view has
    // nothing to undo.
    if (!requested && !shown_before) return report_written;
    std::set<VariantKey> worn;
    world.each<upload::SourceSurface, upload::SourceIds, upload::regional_highlight::RegionalHighlight>(
        [&](engine::Entity e, upload::SourceSurface& batch, const upload::SourceIds* ids,
            const upload::regional_highlight::RegionalHighlight* marker) {
            upload::SourceSurface* surface = &batch;
            const auto key = batch_key(ids, marker);
            const bool highlighted = requested && key && key->first == *requested;
            Handle<StandardMaterial> wanted = surface->base_material;
            if (highlighted) {
                const VariantKey variant{surface->base_material, key->second};
                worn.insert(variant);
                if (auto found = state.variants.find(variant); found != state.variants.end()) {
                    wanted = found->second;
                } else if (const StandardMaterial* base = materials.get(surface->base_material)) {
                    wanted = materials.add(variant_of(*base, variant.regional));
                    state.variants.emplace(variant, wanted);
                }
            }
            if (surface->material == wanted) return;
            surface->material = wanted;
            surface->refresh = true;
        });

    // 5. Upkeep: worn variants follow the lighting and the pulse, written only where they differ;
    // the others leave the store.
    const bool unlit = bridge.lighting == bridge::Lighting::Unlit;
    const engine::Colour glow = emissive(weight);
    for (auto it = state.variants.begin(); it != state.variants.end();) {
        if (!worn.contains(it->first)) {
            (void)materials.remove(it->second);
            it = state.variants.erase(it);
            continue;
        }
        const StandardMaterial* held = materials.get(it->second);
        if (held && (held->unlit != unlit || held->emissive != glow)) {
            // Mutable access queues the store's one "modified" event for the material.
            StandardMaterial* material = materials.get_mut(it->second);
            material->unlit = unlit;
            material->emissive = glow;
        }
        ++it;
    }
    return report_written;
}

}  // namespace korvel_render::model::highlight
