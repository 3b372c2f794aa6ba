// ASTC 4×4 through the ASTC codec library: the LDR sRGB profile and its fast preset, one thread.
// The same contexts decode: a context made to encode decodes any block, not only its own.
//
// A codec context takes about 4 ms and 34 MB to make, more than encoding a drawing tile takes,
// and the threads that encode tiles are short-lived (one per batch of sheet tiles), so contexts
// are kept in one small pool of the process and lent to whichever thread encodes. At most two
// idle contexts are kept; a thread that finds none free makes one, and one given back to a full
// pool is freed. The 32 MiB that tile preparation reserves for an ASTC tile stands for the
// context lent while a tile is encoded.

#include <astcenc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "block_encoders.hpp"
#include "korvel_base/parallel.hpp"

namespace korvel_content::block_encoders {

namespace {

constexpr std::size_t idle_contexts = 2;

struct ContextFree {
    void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};
using Context = std::unique_ptr<astcenc_context, ContextFree>;

Context make_context(unsigned threads = 1) {
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS)
        return nullptr;
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS) return nullptr;
    return Context(context);
}

class ContextPool {
public:
    ContextPool() { idle_.reserve(idle_contexts); }

    // An idle context, or a new one (none when the codec refuses).
    Context take() {
        {
            std::lock_guard guard(mutex_);
            if (!idle_.empty()) {
                Context context = std::move(idle_.back());
                idle_.pop_back();
                return context;
            }
        }
        return make_context();
    }

    // Keeps a context for the next encoding, or frees it when enough are idle. Never allocates:
    // the room was reserved.
    void give_back(Context context) {
        std::lock_guard guard(mutex_);
        if (idle_.size() < idle_contexts) idle_.push_back(std::move(context));
    }

    // Frees the idle contexts (outside the lock); those lent stay with their threads and come
    // back as usual. The reserved room stays.
    void release_idle() {
        std::array<Context, idle_contexts> gone;
        std::lock_guard guard(mutex_);
        for (std::size_t i = 0; i < gone.size() && !idle_.empty(); ++i) {
            gone[i] = std::move(idle_.back());
            idle_.pop_back();
        }
    }

private:
    std::mutex mutex_;
    std::vector<Context> idle_;
};

// The process's pool, never destroyed: a thread still encoding while the process ends gives its
// context back to a pool that is still there.
ContextPool& pool() {
    alignas(ContextPool) static std::byte storage[sizeof(ContextPool)];
    static ContextPool* const instance = std::construct_at(reinterpret_cast<ContextPool*>(storage));
    return *instance;
}

// A context lent for one encoding.
class Lent {
public:
    Lent() : context_(pool().take()) {}
    ~Lent() {
        if (context_) pool().give_back(std::move(context_));
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    astcenc_context* get() const { return context_.get(); }

private:
    Context context_;
};

// The one context kept for encodings shared among threads, with the thread count it was made for.
// Model textures are prepared one at a time by a model's loading task, so one is enough; an
// encoding that finds it lent makes its own and frees it after.
struct WideSlot {
    std::mutex mutex;
    Context context;
    unsigned threads = 0;
};

WideSlot& wide_slot() {
    alignas(WideSlot) static std::byte storage[sizeof(WideSlot)];
    static WideSlot* const instance = std::construct_at(reinterpret_cast<WideSlot*>(storage));
    return *instance;
}

astcenc_swizzle swizzle_for(bool opaque) {
    // An opaque image's alpha is read as a constant 1, whatever its bytes say.
    return {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, opaque ? ASTCENC_SWZ_1 : ASTCENC_SWZ_A};
}

}  // namespace

bool encode_astc_wide(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool opaque,
                      std::span<std::uint8_t> out, std::size_t helpers) {
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(helpers, 63)) + 1;
    if (threads == 1) return encode_astc(rgba, width, height, opaque, out);
    Context context;
    {
        WideSlot& slot = wide_slot();
        std::lock_guard guard(slot.mutex);
        if (slot.context && slot.threads == threads) context = std::move(slot.context);
    }
    if (!context) context = make_context(threads);
    if (!context) return false;
    void* slices[1] = {const_cast<std::uint8_t*>(rgba.data())};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle = swizzle_for(opaque);
    // Each thread index is one share of the codec's work; the codec hands out the blocks, so a
    // share whose thread could not start is taken up later by another thread and finds the work
    // done. The blocks do not depend on which thread encoded them.
    std::atomic<bool> done{true};
    // A small image is shared among fewer threads (a thread takes about 256 blocks at least); the
    // shares of the threads not started are taken up, and found done, by those that are.
    const std::size_t blocks = std::size_t{width} / 4 * (height / 4);
    const std::size_t started = std::clamp<std::size_t>(blocks / 256, 1, threads) - 1;
    const bool ran = korvel_base::parallel::for_each_index("korvel-texture-encode", threads, started, [&](std::size_t index) {
        if (astcenc_compress_image(context.get(), &image, &swizzle, out.data(), out.size(),
                                   static_cast<unsigned>(index)) != ASTCENC_SUCCESS)
            done.store(false, std::memory_order_relaxed);
    });
    astcenc_compress_reset(context.get());
    {
        WideSlot& slot = wide_slot();
        std::lock_guard guard(slot.mutex);
        if (!slot.context) {
            slot.context = std::move(context);
            slot.threads = threads;
        }
    }
    return ran && done.load(std::memory_order_relaxed);
}

bool encode_astc(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool opaque,
                 std::span<std::uint8_t> out) {
    const Lent context;
    if (!context.get()) return false;
    // The codec reads the image through a non-const pointer but does not write it.
    void* slices[1] = {const_cast<std::uint8_t*>(rgba.data())};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle = swizzle_for(opaque);
    const bool done = astcenc_compress_image(context.get(), &image, &swizzle, out.data(), out.size(), 0) == ASTCENC_SUCCESS;
    // A context takes a new image only after a reset, whether the last one succeeded or not.
    astcenc_compress_reset(context.get());
    return done;
}

void release_idle_astc() {
    pool().release_idle();
    Context wide;
    {
        WideSlot& slot = wide_slot();
        std::lock_guard guard(slot.mutex);
        wide = std::move(slot.context);
        slot.threads = 0;
    }
}

bool decode_astc(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> rgba) {
    const Lent context;
    if (!context.get()) return false;
    void* slices[1] = {rgba.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const bool done =
        astcenc_decompress_image(context.get(), blocks.data(), blocks.size(), &image, &swizzle, 0) == ASTCENC_SUCCESS;
    astcenc_decompress_reset(context.get());
    return done;
}

}  // namespace korvel_content::block_encoders
