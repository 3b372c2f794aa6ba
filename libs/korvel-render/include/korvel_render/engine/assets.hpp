#pragma once
// Asset stores: one per kind of asset, each a resource of the main world. A handle is strong (an
// index and generation the store handed out) or an identifier (16 bytes, for assets named ahead
// of time); handles of different kinds are different types, and a strong handle never equals an
// identifier handle. Stores report additions, changes and removals as events for the render
// world's preparation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/resource_memory.hpp"

namespace korvel_render::engine {

struct AssetIndex {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    auto operator<=>(const AssetIndex&) const = default;
};
using AssetUuid = std::array<std::uint8_t, 16>;

template <class T>
struct Handle {
    std::variant<AssetIndex, AssetUuid> id;

    static Handle strong(AssetIndex i) { return Handle{i}; }
    static Handle uuid(AssetUuid u) { return Handle{u}; }
    bool is_strong() const { return std::holds_alternative<AssetIndex>(id); }
    // Strong handles are equal by index and generation, identifier handles by their bytes.
    bool operator==(const Handle&) const = default;
    auto operator<=>(const Handle&) const = default;
    // The identity the GPU side looks prepared assets up by.
    gpu::AssetId identity() const {
        if (const auto* i = std::get_if<AssetIndex>(&id)) return gpu::AssetId::index(i->index, i->generation);
        const auto& u = std::get<AssetUuid>(id);
        std::uint64_t high = 0, low = 0;
        for (int k = 0; k < 8; ++k) high = high << 8 | u[static_cast<std::size_t>(k)];
        for (int k = 8; k < 16; ++k) low = low << 8 | u[static_cast<std::size_t>(k)];
        return gpu::AssetId{1, high, low};
    }
};

enum class AssetEvent : std::uint8_t { Added, Modified, Removed };

template <class T>
struct AssetChange {
    AssetEvent event;
    Handle<T> handle;
};

// A store keeps each value behind a shared pointer: extraction hands the render world the very
// value the store holds, without copying its bytes (a scene's meshes are most of its memory), and
// a value the render world still holds is copied before the store changes it, so that what was
// handed over stays as it was.
template <class T>
class Assets {
    using Values = std::map<Handle<T>, std::shared_ptr<T>>;

public:
    // The store's values by handle, as (handle, value) pairs in handle order.
    class View {
    public:
        class iterator {
        public:
            using difference_type = std::ptrdiff_t;
            using value_type = std::pair<const Handle<T>&, const T&>;
            iterator() = default;
            explicit iterator(typename Values::const_iterator at) : at_(at) {}
            value_type operator*() const { return {at_->first, *at_->second}; }
            iterator& operator++() { return ++at_, *this; }
            iterator operator++(int) { return iterator(at_++); }
            bool operator==(const iterator&) const = default;

        private:
            typename Values::const_iterator at_{};
        };
        explicit View(const Values& values) : values_(&values) {}
        iterator begin() const { return iterator(values_->begin()); }
        iterator end() const { return iterator(values_->end()); }
        std::size_t size() const { return values_->size(); }
        bool empty() const { return values_->empty(); }

    private:
        const Values* values_;
    };

    // A strong handle with nothing behind it yet.
    Handle<T> reserve_handle() {
        const AssetIndex i{next_index_++, 0};
        reserved_.insert_or_assign(i.index, i.generation);
        return Handle<T>::strong(i);
    }
    // Fails for a strong handle this store never handed out or whose generation has passed.
    std::expected<void, std::string> insert(const Handle<T>& handle, T value) {
        if (const auto* i = std::get_if<AssetIndex>(&handle.id)) {
            auto r = reserved_.find(i->index);
            if (r == reserved_.end() || r->second != i->generation)
                return std::unexpected(std::string("Asset handle is not valid for this store"));
        }
        const bool had = values_.contains(handle);
        values_.insert_or_assign(handle, std::make_shared<T>(std::move(value)));
        events_.push_back({had ? AssetEvent::Modified : AssetEvent::Added, handle});
        return {};
    }
    Handle<T> add(T value) {
        auto h = reserve_handle();
        (void)insert(h, std::move(value));
        return h;
    }
    const T* get(const Handle<T>& handle) const {
        auto it = values_.find(handle);
        return it == values_.end() ? nullptr : it->second.get();
    }
    // The value itself, shared: it does not change while it is held (a change of the store's
    // value copies it first).
    std::shared_ptr<const T> share(const Handle<T>& handle) const {
        auto it = values_.find(handle);
        return it == values_.end() ? nullptr : std::shared_ptr<const T>(it->second);
    }
    // Mutable access counts as a change: a Modified event is queued.
    T* get_mut(const Handle<T>& handle) {
        T* value = own(handle);
        if (value) events_.push_back({AssetEvent::Modified, handle});
        return value;
    }
    // Mutable access that is no change: the engine's hand-over of an asset's data to the render
    // world.
    T* get_unchanged(const Handle<T>& handle) { return own(handle); }
    bool contains(const Handle<T>& handle) const { return values_.contains(handle); }
    // The asset goes; its strong handle keeps its slot, so the handle may be filled again.
    std::optional<T> remove(const Handle<T>& handle) {
        auto it = values_.find(handle);
        if (it == values_.end()) return std::nullopt;
        std::shared_ptr<T> held = std::move(it->second);
        values_.erase(it);
        events_.push_back({AssetEvent::Removed, handle});
        if (held.use_count() == 1) return std::optional<T>(std::move(*held));
        return std::optional<T>(*held);
    }
    std::size_t size() const { return values_.size(); }
    View all() const { return View(values_); }
    // The events since the last call.
    std::vector<AssetChange<T>> take_events() { return std::exchange(events_, {}); }
    const std::vector<AssetChange<T>>& events() const { return events_; }

private:
    // The store's own value, copied first while someone else holds it.
    T* own(const Handle<T>& handle) {
        auto it = values_.find(handle);
        if (it == values_.end()) return nullptr;
        if (it->second.use_count() > 1) it->second = std::make_shared<T>(std::as_const(*it->second));
        return it->second.get();
    }

    std::uint32_t next_index_ = 0;
    std::map<std::uint32_t, std::uint32_t> reserved_;
    Values values_;
    std::vector<AssetChange<T>> events_;
};

}  // namespace korvel_render::engine

namespace korvel_render::engine {

// An image asset. A render-target image has no pixels on the host: its GPU copy starts zeroed
// and is drawn into; its `format` is the target's (the device offers sRGB colour targets only). Any other image is sampled: `levels` holds its mip levels, largest first,
// in `format`'s block layout; with no levels, `rgba` (width × height × 4 sRGB-encoded bytes) is
// its one level.
struct Image {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool render_target = false;
    std::vector<std::uint8_t> rgba;
    resource_memory::TextureFormat format = resource_memory::TextureFormat::Rgba8Srgb;
    std::vector<std::vector<std::uint8_t>> levels;
    // Layers of `width` × `height` texels each; a level holds all its layers one after another.
    // Six layers are a cube's faces in the order +x, −x, +y, −y, +z, −z.
    std::uint32_t layers = 1;
    // How the image is sampled: none, the model's resident textures' sampler.
    std::optional<device::ImageSampler> sampler;
    // Kept for the render world only: the extraction that hands the image to the render world
    // takes its pixels, so the main world's copy keeps its size and format but no pixels.
    bool render_world_only = false;
};

}  // namespace korvel_render::engine
