#pragma once
// The content byte registry: one account, shared by every content source that is given it, of
// the decoded entries their caches hold, so that all of them together stay under one byte limit.
// It keeps weak references only: an entry leaves its account once nobody holds it any more.

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_vuve/image.hpp"

namespace korvel_content::lib {

namespace limits {
inline constexpr std::size_t registry_entries = 8'192;
}  // namespace limits

// A cached entry: a decoded image shared read-only; its size is its pixel bytes.
using SharedImage = std::shared_ptr<const korvel_vuve::image::RgbImage>;
inline std::uint64_t entry_bytes(const korvel_vuve::image::RgbImage& image) { return image.pixels.size(); }

class ContentByteRegistry {
public:
    // Until the tile memory accounting sets a limit only the entry count bounds the registry.
    explicit ContentByteRegistry(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max())
        : state_(State{.entries = {}, .limit = limit}) {}

private:
    friend bool registry_register(ContentByteRegistry& registry, const SharedImage& entry);
    friend std::uint64_t registry_bytes(ContentByteRegistry& registry);
    friend void registry_set_limit(ContentByteRegistry& registry, std::uint64_t bytes);

    struct Registered {
        std::weak_ptr<const korvel_vuve::image::RgbImage> entry;
        std::uint64_t bytes = 0;
    };
    struct State {
        std::vector<Registered> entries;
        std::uint64_t limit = 0;
    };
    korvel_base::PoisonMutex<State> state_;
};

// True when the entry is registered now or already was; false when 8,192 live entries are
// registered, when the bytes left under the limit are fewer than the entry's, or when the
// registry's lock was left poisoned.
bool registry_register(ContentByteRegistry& registry, const SharedImage& entry);
// The bytes of every live registered entry (saturating); the largest value when the lock is
// poisoned.
std::uint64_t registry_bytes(ContentByteRegistry& registry);
// Sets the byte limit; nothing changes when the lock is poisoned.
void registry_set_limit(ContentByteRegistry& registry, std::uint64_t bytes);

// The process's registry, made on first use.
const std::shared_ptr<ContentByteRegistry>& process_registry();

}  // namespace korvel_content::lib
