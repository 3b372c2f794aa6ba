#pragma once
// A material extension: a standard material record plus an extension of its own type. The
// standard record keeps its meaning (base colour, texture, alpha mode, unlit, emissive, ...); the
// extension adds its GPU data, its specialisation key and its fragment stages, which the
// extension's module describes.
//
// How the engine carries it: the extended materials live in a store of their own
// (`Assets<ExtendedMaterial<E>>`) and a draw wears one through `ExtendedMeshMaterial<E>` instead
// of `MeshMaterial`. Extraction hands each changed extended material's standard record to the
// render world's one material path under a render identity of its own (`render_handle`), so it is
// prepared, waits for its image, is batched into instanced draws and is drawn exactly like a
// standard material of that identity. Until the device has programs for an extension's stages it
// draws the standard record with the engine's forward program, as a standard material.
#include <cstdint>
#include <optional>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"

namespace korvel_render::engine {

template <class E>
struct ExtendedMaterial {
    StandardMaterial base;
    E extension;
};

// The standard record the device draws an extended material with while it has no programs for
// the extension's stages; an extension may give its own (found by argument-dependent lookup).
template <class E>
StandardMaterial device_record(const ExtendedMaterial<E>& material) {
    return material.base;
}

// Component: the draw wears an extended material.
template <class E>
struct ExtendedMeshMaterial {
    Handle<ExtendedMaterial<E>> material;
};

// The identity under which the render world prepares an extended material's standard record: an
// identifier handle whose first bytes mark the extension (`E::tag`, four bytes) and whose next
// eight bytes are the extended handle's index and generation, so that it never names a standard
// material of the store.
// The same for a material of any store of its own, marked by `tag`.
template <class T>
Handle<StandardMaterial> tagged_render_handle(std::uint32_t tag, const Handle<T>& handle) {
    AssetUuid bytes{};
    bytes[0] = 0xE7;
    bytes[1] = 0x5A;
    for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(2 + k)] = static_cast<std::uint8_t>(tag >> (24 - 8 * k));
    if (const auto* i = std::get_if<AssetIndex>(&handle.id)) {
        bytes[6] = 1;
        for (int k = 0; k < 4; ++k) {
            bytes[static_cast<std::size_t>(7 + k)] = static_cast<std::uint8_t>(i->index >> (24 - 8 * k));
            bytes[static_cast<std::size_t>(11 + k)] = static_cast<std::uint8_t>(i->generation >> (24 - 8 * k));
        }
    } else {
        // An identifier handle of the extended store: its own bytes folded into the remaining ones.
        const auto& u = std::get<AssetUuid>(handle.id);
        bytes[6] = 2;
        for (std::size_t k = 0; k < 16; ++k) bytes[7 + k % 9] ^= u[k];
    }
    return Handle<StandardMaterial>::uuid(bytes);
}

template <class E>
Handle<StandardMaterial> render_handle(const Handle<ExtendedMaterial<E>>& handle) {
    return tagged_render_handle(E::tag, handle);
}

// The render world's item of a draw wearing `material`, when it is drawn this frame.
std::optional<ExtractedItem> extract_item(const World& world, Entity e, const Handle<StandardMaterial>& material);

// Installs an extension's store and its extraction (after the engine's own, so its materials and
// items join those of the standard store each frame).
template <class E>
void add_material_extension(App& app) {
    if (app.find<Assets<ExtendedMaterial<E>>>()) return;
    app.insert(Assets<ExtendedMaterial<E>>{});
    app.add_extractor([](App& main, App& render) {
        auto* store = main.find<Assets<ExtendedMaterial<E>>>();
        auto* assets = render.find<ExtractedAssets>();
        auto* items = render.find<ExtractedItems>();
        if (!store || !assets || !items) return;
        for (const auto& change : store->take_events()) {
            const auto* value = store->get(change.handle);
            assets->materials.emplace_back(render_handle(change.handle),
                                           value ? std::optional<StandardMaterial>(device_record(*value)) : std::nullopt);
        }
        auto& world = main.world();
        for (Entity e : world.query<ExtendedMeshMaterial<E>, Mesh3d>()) {  // the extension's table first: it is the smaller one
            if (world.has<MeshMaterial>(e)) continue;  // the standard material wins while both are worn
            if (auto item = extract_item(world, e, render_handle(world.get<ExtendedMeshMaterial<E>>(e)->material)))
                items->items.push_back(*item);
        }
    });
}

}  // namespace korvel_render::engine
