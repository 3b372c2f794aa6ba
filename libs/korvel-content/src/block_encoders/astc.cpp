// ASTC 4×4 through the ASTC codec library: the LDR sRGB profile and its fast preset, one thread.
//
// A codec context takes about 4 ms and 34 MB to make, more than encoding a drawing tile takes,
// so each thread keeps the one it made for its later tiles; it goes when the thread ends. The
// 32 MiB that tile preparation reserves for an ASTC tile stands for it while a tile is encoded.

#include <astcenc.h>

#include <memory>

#include "block_encoders.hpp"

namespace korvel_content::block_encoders {

namespace {

struct ContextFree {
    void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};
using Context = std::unique_ptr<astcenc_context, ContextFree>;

Context make_context() {
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS)
        return nullptr;
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) return nullptr;
    return Context(context);
}

}  // namespace

// This thread's context, made on first use (and again after a failed attempt).
astcenc_context* thread_context() {
    thread_local Context context;
    if (!context) context = make_context();
    return context.get();
}

bool encode_astc(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool opaque,
                 std::span<std::uint8_t> out) {
    astcenc_context* context = thread_context();
    if (!context) return false;
    // The codec reads the image through a non-const pointer but does not write it.
    void* slices[1] = {const_cast<std::uint8_t*>(rgba.data())};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    // An opaque image's alpha is read as a constant 1, whatever its bytes say.
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, opaque ? ASTCENC_SWZ_1 : ASTCENC_SWZ_A};
    const bool done = astcenc_compress_image(context, &image, &swizzle, out.data(), out.size(), 0) == ASTCENC_SUCCESS;
    // A context takes a new image only after a reset, whether the last one succeeded or not.
    astcenc_compress_reset(context);
    return done;
}

}  // namespace korvel_content::block_encoders
