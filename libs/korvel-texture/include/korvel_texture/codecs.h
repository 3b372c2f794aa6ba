/* The C entry points of the PNG and JPEG codecs, shared by every picture decoder of the program
 * (model textures here, pictures stored in projects in korvel-vuve). libpng and libjpeg report a
 * failure by calling an error routine that must not return; it leaves through longjmp. Every
 * function here that calls into a codec sets the jump target itself and holds only C objects, so
 * that a jump never skips a C++ destructor. Each returns 1 on success and 0 on failure, with the
 * codec's own description in `message`. */
#ifndef KORVEL_TEXTURE_CODECS_H
#define KORVEL_TEXTURE_CODECS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { korvel_image_message_bytes = 256 };

/* What libpng is asked to do to the samples before they reach the caller. */
enum {
    korvel_png_as_stored = 0,
    /* Palettes to RGB, depths below 8 to 8 bits, a transparency chunk to an alpha channel,
     * 16-bit samples to their high byte, and Adam7 passes combined into whole rows. */
    korvel_png_expand_to_8 = 1,
};

/* One PNG reading over bytes in memory. The caller sets the inputs, then calls
 * korvel_png_open, korvel_png_read_frame and always korvel_png_close. */
typedef struct korvel_png_reading {
    /* inputs */
    const unsigned char* data;
    size_t size;
    uint64_t memory_allowance; /* every allocation of the decoder counts against it */
    uint32_t max_side;
    int transforms; /* korvel_png_as_stored or korvel_png_expand_to_8 */
    /* state */
    void* png;  /* png_structp */
    void* info; /* png_infop */
    size_t at;
    uint64_t memory_used;
    int memory_refused; /* an allocation was refused for the allowance */
    /* results of korvel_png_open, after the transforms */
    uint32_t width;
    uint32_t height;
    int bit_depth;
    int colour_type;
    int channels;
    int interlace;
    int passes;
    size_t row_bytes;
    /* failure */
    int limit_failure; /* the decoder ran into one of its limits */
    char message[korvel_image_message_bytes];
} korvel_png_reading;

/* Creates the decoder and reads every chunk up to the image data. */
int korvel_png_open(korvel_png_reading* reading);
/* Reads the whole first frame, `height` rows of `row_bytes` bytes each, into `pixels`. */
int korvel_png_read_frame(korvel_png_reading* reading, unsigned char* pixels);
void korvel_png_close(korvel_png_reading* reading);

/* One JPEG reading; the decoder's state is allocated by korvel_jpeg_create. */
typedef struct korvel_jpeg_reading korvel_jpeg_reading;

/* NULL when the decoder's state cannot be allocated. */
korvel_jpeg_reading* korvel_jpeg_create(const unsigned char* data, size_t size, unsigned max_scans);
void korvel_jpeg_destroy(korvel_jpeg_reading* reading);
/* Reads the headers; the frame's size is then in *width and *height. */
int korvel_jpeg_read_header(korvel_jpeg_reading* reading, uint32_t* width, uint32_t* height);
/* Decodes the frame as 8-bit samples into `pixels`, every row, no padding: RGB (3 bytes a pixel)
 * or, with `rgba` set, RGBA with alpha 255 (4 bytes). */
int korvel_jpeg_decode(korvel_jpeg_reading* reading, unsigned char* pixels, size_t pixel_bytes, int rgba);
/* The decoder's own description of the last failure. */
const char* korvel_jpeg_message(const korvel_jpeg_reading* reading);
/* The failure was the scan limit, not a damaged stream. */
int korvel_jpeg_scan_limit_hit(const korvel_jpeg_reading* reading);
/* The decoder's own description of a frame larger than `max_side` pixels a side. */
void korvel_jpeg_describe_too_big(korvel_jpeg_reading* reading, unsigned max_side,
                                  char message[korvel_image_message_bytes]);

#ifdef __cplusplus
}
#endif

#endif
