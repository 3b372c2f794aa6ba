/*
 * Encodes an in-memory picture as a JPEG byte vector through libjpeg, and generates a simple
 * pattern to feed it. write checks the picture, builds a progressive scan script when asked, and
 * passes both to a helper that runs the compressor behind setjmp. The encoded bytes are then
 * copied out of the malloc'd buffer. If a target size is set, comment segments go in right after
 * the start marker, so the compressed image data stays as libjpeg wrote it.
 */
#include "korvel_testkit/jpeg_writer.hpp"

#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace korvel_testkit::jpeg {

namespace {

// manager must stay the first member: libjpeg hands back a pointer to it, and on_error_exit casts
// that pointer to the whole struct to reach jump.
struct Errors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return, hence the jump
// back into compress_c.
void on_error_exit(j_common_ptr common) { longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1); }

// libjpeg leaves through longjmp on failure; this function holds only C objects across it.
// Returns the malloc'd file in *out, or 0 on failure.
int compress_c(const Picture* p, jpeg_scan_info* script, int script_scans, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct encoder;
    Errors errors;
    encoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error_exit;
    // Has to be armed before the first libjpeg call that can fail, because on_error_exit jumps to
    // whatever is stored here.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&encoder);
        return 0;
    }
    jpeg_create_compress(&encoder);
    jpeg_mem_dest(&encoder, out, size);
    encoder.image_width = p->width;
    encoder.image_height = p->height;
    encoder.input_components = p->components;
    encoder.in_color_space = p->components == 1 ? JCS_GRAYSCALE : p->components == 4 ? JCS_CMYK : JCS_RGB;
    // Needs in_color_space to be set already, and resets the scan script, so both progression
    // settings below have to follow it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, p->quality, TRUE);
    if (p->progressive) jpeg_simple_progression(&encoder);
    if (script_scans > 0) {
        encoder.scan_info = script;
        encoder.num_scans = script_scans;
    }
    jpeg_start_compress(&encoder, TRUE);
    const std::size_t stride = std::size_t{p->width} * static_cast<std::size_t>(p->components);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p->samples.data() + std::size_t{encoder.next_scanline} * stride);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return 1;
}

}  // namespace

Bytes write(const Picture& picture) {
    if (picture.components != 1 && picture.components != 3 && picture.components != 4)
        throw std::invalid_argument("jpeg writer: one, three or four components");
    // compress_c reads rows by pointer arithmetic with no bounds check of its own and relies on
    // this match.
    if (picture.samples.size() != std::size_t{picture.width} * picture.height * static_cast<std::size_t>(picture.components))
        throw std::invalid_argument("jpeg writer: sample count does not match the size");
    std::vector<jpeg_scan_info> script;
    if (picture.scan_per_coefficient) {
        // The zeroed fields make this a scan of coefficient 0 at full precision, with the
        // components interleaved.
        jpeg_scan_info dc{};
        dc.comps_in_scan = picture.components;
        for (int c = 0; c < picture.components; ++c) dc.component_index[c] = c;
        script.push_back(dc);
        for (int c = 0; c < picture.components; ++c)
            for (int k = 1; k < 64; ++k)
                for (int step = 0; step < 3; ++step) {
                    // Progressive JPEG allows AC coefficients of only one component per scan.
                    // Three components therefore give 1 + 3 × 63 × 3 = 568 scans.
                    jpeg_scan_info ac{};
                    ac.comps_in_scan = 1;
                    ac.component_index[0] = c;
                    ac.Ss = ac.Se = k;
                    // Successive approximation: the steps send (Ah, Al) as (0, 2), (2, 1) and (1,
                    // 0), so each refinement starts at the bit where the previous scan stopped.
                    ac.Ah = step == 0 ? 0 : 3 - step;
                    ac.Al = 2 - step;
                    script.push_back(ac);
                }
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (compress_c(&picture, script.data(), static_cast<int>(script.size()), &buffer, &size) == 0) {
        std::free(buffer);
        throw std::runtime_error("jpeg writer: libjpeg refused the picture");
    }
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    if (picture.pad_to == 0) return file;
    // A COM segment takes at least four bytes, so a smaller gap cannot be filled; a gap of zero is
    // refused too.
    if (picture.pad_to < file.size() || picture.pad_to - file.size() < 4)
        throw std::invalid_argument("jpeg writer: cannot pad to that size");

    // COM segments of at most 65,537 bytes each (marker, length, 65,533 data bytes), none
    // shorter than four.
    std::size_t gap = picture.pad_to - file.size();
    Bytes padding;
    while (gap > 0) {
        std::size_t segment = std::min<std::size_t>(gap, 65537);
        // Keeps the remainder large enough for one more segment. A gap of 65,539 would leave 2
        // bytes, so this segment shrinks to 65,533 and leaves 6.
        if (gap - segment > 0 && gap - segment < 4) segment -= 4;
        // The length field counts itself and the data but not the marker, so the largest segment
        // gives 65,535, the most two bytes can hold.
        const std::size_t length = segment - 2;
        padding.insert(padding.end(), {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        padding.insert(padding.end(), segment - 4, 'x');
        gap -= segment;
    }
    // The first two bytes are the SOI marker, which must stay in front.
    file.insert(file.begin() + 2, padding.begin(), padding.end());
    return file;
}

Picture pattern(std::uint32_t width, std::uint32_t height, int components) {
    Picture p{.width = width, .height = height, .components = components};
    p.samples.reserve(std::size_t{width} * height * static_cast<std::size_t>(components));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // A gradient whose slope differs by component, plus a checkerboard of 8 × 8
                // squares. At x = 8, y = 0, c = 0 this gives 2 + 24 = 26; sums above 255 wrap in
                // the cast.
                const std::uint32_t smooth = (x * (c + 1) + y * (3 - c)) / 4;
                const std::uint32_t detail = ((x / 8 + y / 8) % 2) * 24;
                p.samples.push_back(static_cast<std::uint8_t>(smooth + detail));
            }
    return p;
}

}  // namespace korvel_testkit::jpeg
