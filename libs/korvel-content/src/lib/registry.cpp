/*
 * Tallies the bytes of images still in use against one limit, without keeping an image alive. A
 * registration holds a weak reference and the size taken at that moment. Expired registrations are
 * swept out at the next register call and skipped when the bytes are summed. Registering, summing
 * and setting the limit all go through the same lock.
 */
#include "korvel_content/lib/registry.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "saturating.hpp"

namespace korvel_content::lib {

namespace {

// Compares owners, not addresses or pixels, so it also works on a reference that has expired.
bool same_entry(const std::weak_ptr<const korvel_vuve::image::RgbImage>& a, const SharedImage& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

bool registry_register(ContentByteRegistry& registry, const SharedImage& entry) {
    auto state = registry.state_.lock();
    if (!state) return false;
    auto& entries = (*state)->entries;
    std::erase_if(entries, [](const ContentByteRegistry::Registered& r) { return r.entry.expired(); });
    std::uint64_t live = 0;
    for (const auto& r : entries) {
        // An image already registered succeeds without being counted twice, even when the tally is
        // at its limit.
        if (same_entry(r.entry, entry)) return true;
        live = detail::saturating_add(live, r.bytes);
    }
    const std::uint64_t limit = (*state)->limit;
    // The limit may have been lowered below the live total: limit 100 with 120 live gives 0, where
    // a plain subtraction would wrap round.
    const std::uint64_t left = limit > live ? limit - live : 0;
    if (entries.size() >= limits::registry_entries || left < entry_bytes(*entry)) return false;
    entries.push_back({entry, entry_bytes(*entry)});
    return true;
}

std::uint64_t registry_bytes(ContentByteRegistry& registry) {
    auto state = registry.state_.lock();
    // Without the lock the tally is unknown, and the largest value cannot be mistaken for free
    // room.
    if (!state) return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t live = 0;
    for (const auto& r : (*state)->entries)
        if (!r.entry.expired()) live = detail::saturating_add(live, r.bytes);
    return live;
}

void registry_set_limit(ContentByteRegistry& registry, std::uint64_t bytes) {
    if (auto state = registry.state_.lock()) (*state)->limit = bytes;
}

// Never destroyed: a worker the process abandons at exit may still open or drop a source, which
// registers with it, while static objects are being torn down.
const std::shared_ptr<ContentByteRegistry>& process_registry() {
    using Held = std::shared_ptr<ContentByteRegistry>;
    // Raw storage has no destructor to run at exit, and the static pointer below makes the
    // construction happen once.
    alignas(Held) static std::byte storage[sizeof(Held)];
    static const Held* const registry =
        std::construct_at(reinterpret_cast<Held*>(storage), std::make_shared<ContentByteRegistry>());
    return *registry;
}

}  // namespace korvel_content::lib
