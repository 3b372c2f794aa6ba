/*
 * Hands out entities as an index with a generation, and keeps the parent links between them.
 * Despawning raises the slot's generation and frees its index for a later spawn, so an old handle
 * no longer matches the new entity. Despawns and parent changes made through Commands wait in a
 * queue until apply_commands runs them.
 */
#include "korvel_render/engine/world.hpp"

#include <atomic>

namespace korvel_render::engine {

std::size_t detail::next_component_slot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Takes effect at once, unlike the two below, so queued commands can already name the returned
// entity.
Entity Commands::spawn() { return world_->spawn(); }

void Commands::despawn(Entity e) {
    queue_.push_back([e](World& w) { w.despawn(e); });
}

void Commands::set_parent(Entity child, Entity parent) {
    queue_.push_back([child, parent](World& w) { w.set_parent(child, parent); });
}

Entity World::spawn() {
    if (!free_.empty()) {
        const std::uint32_t index = free_.back();
        free_.pop_back();
        live_[index] = true;
        return {index, generations_[index]};
    }
    generations_.push_back(0);
    live_.push_back(true);
    return {static_cast<std::uint32_t>(generations_.size() - 1), 0};
}

void World::despawn(Entity e) {
    if (!alive(e)) return;
    // children returns its own vector, so the recursion may erase from parents_ while this loop
    // runs.
    for (Entity child : children(e)) despawn(child);
    for (auto& t : tables_)
        if (t) t->erase(e.index);
    parents_.erase(e.index);
    live_[e.index] = false;
    // Handle {3, 0} is stale from here on; the next spawn that takes index 3 returns {3, 1}.
    ++generations_[e.index];
    free_.push_back(e.index);
}

std::size_t World::size() const { return static_cast<std::size_t>(std::count(live_.begin(), live_.end(), true)); }

void World::set_parent(Entity child, Entity parent) {
    if (!alive(child) || !alive(parent) || child == parent) return;
    // A parent may not be its own descendant.
    for (std::optional<Entity> p = parent; p; p = this->parent(*p))
        if (*p == child) return;
    parents_[child.index] = parent;
}

std::optional<Entity> World::parent(Entity e) const {
    if (!alive(e)) return std::nullopt;
    auto it = parents_.find(e.index);
    if (it == parents_.end() || !alive(it->second)) return std::nullopt;
    return it->second;
}

std::vector<Entity> World::children(Entity e) const {
    std::vector<Entity> out;
    for (const auto& [index, p] : parents_)
        if (p == e && index < generations_.size() && live_[index]) out.push_back({index, generations_[index]});
    return out;
}

void World::apply_commands() {
    // Applying may queue more (a command that spawns through the queue); those run too.
    while (!commands_.queue_.empty()) {
        auto queue = std::move(commands_.queue_);
        // A moved-from container has unspecified content. Commands queued by this batch land here
        // and run in the next round.
        commands_.queue_.clear();
        for (auto& command : queue) command(*this);
    }
}

}  // namespace korvel_render::engine
