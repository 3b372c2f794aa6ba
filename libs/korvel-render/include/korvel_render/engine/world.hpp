#pragma once
// Entities and their components: an entity is an index with a generation (a despawned index is
// reused with the next generation, so a stale entity finds nothing); each component type has a
// table of its own. Entities may have a parent; despawning one despawns its children. Commands
// queue changes that the scheduler applies between the entries of a chain.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace korvel_render::engine {

struct Entity {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    auto operator<=>(const Entity&) const = default;
};

class World;

namespace detail {
// A number for each component type, the same in every world, given out on first use: a world
// finds a type's table by it without searching, which every component lookup of every system
// would otherwise pay for.
std::size_t next_component_slot();
template <class T>
std::size_t component_slot() {
    static const std::size_t slot = next_component_slot();
    return slot;
}
}  // namespace detail

// Changes to apply later, in the order queued.
class Commands {
public:
    explicit Commands(World& world) : world_(&world) {}
    // The entity exists at once (without components); what is queued for it comes later.
    Entity spawn();
    template <class T>
    void insert(Entity e, T value);
    template <class T>
    void remove(Entity e);
    void despawn(Entity e);
    void set_parent(Entity child, Entity parent);
    bool empty() const { return queue_.empty(); }

private:
    friend class World;
    World* world_;
    std::vector<std::function<void(World&)>> queue_;
};

class World {
public:
    World() : commands_(*this) {}
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Entity spawn();
    bool alive(Entity e) const { return e.index < generations_.size() && generations_[e.index] == e.generation && live_[e.index]; }
    // Removes the entity, its components and its children.
    void despawn(Entity e);
    std::size_t size() const;

    template <class T>
    void insert(Entity e, T value) {
        if (!alive(e)) return;
        table<T>().rows.insert_or_assign(e.index, std::move(value));
    }
    template <class T>
    T* get(Entity e) {
        if (!alive(e)) return nullptr;
        auto* t = find_table<T>();
        if (!t) return nullptr;
        auto it = t->rows.find(e.index);
        return it == t->rows.end() ? nullptr : &it->second;
    }
    template <class T>
    const T* get(Entity e) const {
        return const_cast<World*>(this)->get<T>(e);
    }
    template <class T>
    bool has(Entity e) const { return get<T>(e) != nullptr; }
    template <class T>
    void remove(Entity e) {
        if (!alive(e)) return;
        if (auto* t = find_table<T>()) t->rows.erase(e.index);
    }
    // The entities that carry T, by index.
    template <class T>
    std::vector<Entity> with() const {
        std::vector<Entity> out;
        if (auto* t = const_cast<World*>(this)->find_table<T>())
            for (const auto& [index, value] : t->rows) out.push_back({index, generations_[index]});
        return out;
    }
    // How many entities carry T.
    template <class T>
    std::size_t count() const {
        const auto* t = const_cast<World*>(this)->find_table<T>();
        return t ? t->rows.size() : 0;
    }
    // The entities that carry every listed component.
    template <class First, class... Rest>
    std::vector<Entity> query() const {
        auto out = with<First>();
        if constexpr (sizeof...(Rest) > 0) std::erase_if(out, [&](Entity e) { return !(has<Rest>(e) && ...); });
        return out;
    }

    // Calls `f(entity, T&, const Optional*...)` for every entity with T, in index order, with a
    // null pointer for each optional component the entity lacks. The tables are walked side by
    // side, so a pass over many entities costs no lookup per entity. `f` must not add or remove
    // components of these types.
    template <class T, class... Optional, class F>
    void each(F&& f) {
        auto* t = find_table<T>();
        if (!t) return;
        auto walks = std::tuple{walk_of<Optional>()...};
        for (auto& [index, value] : t->rows)
            std::apply([&](auto&... w) { f(Entity{index, generations_[index]}, value, w.at(index)...); }, walks);
    }

    void set_parent(Entity child, Entity parent);
    std::optional<Entity> parent(Entity e) const;
    std::vector<Entity> children(Entity e) const;

    Commands& commands() { return commands_; }
    void apply_commands();

private:
    struct TableBase {
        virtual ~TableBase() = default;
        virtual void erase(std::uint32_t index) = 0;
    };
    template <class T>
    struct Table final : TableBase {
        std::map<std::uint32_t, T> rows;
        void erase(std::uint32_t index) override { rows.erase(index); }
    };
    template <class T>
    Table<T>* find_table() {
        const std::size_t slot = detail::component_slot<std::remove_cv_t<T>>();
        return slot < tables_.size() ? static_cast<Table<T>*>(tables_[slot].get()) : nullptr;
    }
    // A forward walk over one table by ascending index.
    template <class T>
    struct Walk {
        const Table<T>* table = nullptr;
        typename std::map<std::uint32_t, T>::const_iterator at_or_after{};
        const T* at(std::uint32_t index) {
            if (!table) return nullptr;
            while (at_or_after != table->rows.end() && at_or_after->first < index) ++at_or_after;
            return at_or_after != table->rows.end() && at_or_after->first == index ? &at_or_after->second : nullptr;
        }
    };
    template <class T>
    Walk<T> walk_of() {
        const auto* t = find_table<T>();
        return t ? Walk<T>{t, t->rows.begin()} : Walk<T>{};
    }
    template <class T>
    Table<T>& table() {
        const std::size_t at = detail::component_slot<std::remove_cv_t<T>>();
        if (at >= tables_.size()) tables_.resize(at + 1);
        auto& slot = tables_[at];
        if (!slot) slot = std::make_unique<Table<T>>();
        return *static_cast<Table<T>*>(slot.get());
    }

    std::vector<std::uint32_t> generations_;
    std::vector<bool> live_;
    std::vector<std::uint32_t> free_;
    std::map<std::uint32_t, Entity> parents_;
    std::vector<std::unique_ptr<TableBase>> tables_;  // by component slot; empty where a type has none
    Commands commands_;
};

template <class T>
void Commands::insert(Entity e, T value) {
    queue_.push_back([e, v = std::make_shared<T>(std::move(value))](World& w) mutable { w.insert<T>(e, std::move(*v)); });
}
template <class T>
void Commands::remove(Entity e) {
    queue_.push_back([e](World& w) { w.remove<T>(e); });
}

// The one entity with every listed component; fails naming the query when there is none or more
// than one.
template <class... Ts>
std::expected<Entity, std::string> single(const World& world, std::string_view query) {
    auto found = world.query<Ts...>();
    if (found.empty()) return std::unexpected(std::string(query) + ": no entity");
    if (found.size() > 1) return std::unexpected(std::string(query) + ": more than one entity");
    return found.front();
}

}  // namespace korvel_render::engine
