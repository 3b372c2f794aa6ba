/* libpng over bytes in memory, with every allocation of the decoder counted against an
 * allowance. See codecs.h for the jump rule. */
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "korvel_texture/codecs.h"

/* Each block carries its size in front, so that freeing can give the bytes back; the prefix
 * keeps the block aligned as malloc's own are. */
enum { block_prefix = 16 };

static korvel_png_reading* reading_of_mem(png_const_structp png) {
    return (korvel_png_reading*)png_get_mem_ptr(png);
}

static png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
    korvel_png_reading* reading = reading_of_mem(png);
    /* Subtracting from the allowance avoids a sum that could wrap, and holds because memory_used
       stays within the allowance. With 1000 allowed and 900 used, a request for 84 bytes fits
       exactly with its 16-byte prefix, and 85 is refused. */
    if (size > reading->memory_allowance || size + block_prefix > reading->memory_allowance - reading->memory_used) {
        /* The flag stays set, so the failure libpng reports later can be classed as a limit
           whatever its wording. */
        reading->memory_refused = 1;
        return NULL;
    }
    const uint64_t total = (uint64_t)size + block_prefix;
    unsigned char* block = (unsigned char*)malloc((size_t)total);
    if (block == NULL) {
        reading->memory_refused = 1;
        return NULL;
    }
    /* The stored total includes the prefix, so counted_free takes back exactly what was added
       here. */
    memcpy(block, &total, sizeof total);
    reading->memory_used += total;
    return block + block_prefix;
}

static void counted_free(png_structp png, png_voidp pointer) {
    if (pointer == NULL) return;
    korvel_png_reading* reading = reading_of_mem(png);
    unsigned char* block = (unsigned char*)pointer - block_prefix;
    uint64_t total;
    memcpy(&total, block, sizeof total);
    reading->memory_used -= total;
    free(block);
}

/* Cuts long text to the buffer and terminates it in either case. */
static void set_message(korvel_png_reading* reading, const char* text) {
    size_t length = strlen(text);
    if (length >= sizeof reading->message) length = sizeof reading->message - 1;
    memcpy(reading->message, text, length);
    reading->message[length] = '\0';
}

/* libpng's own descriptions of the limits it enforces: the size limits set below, its chunk
 * cache and allocations that failed. */
static int names_a_limit(const char* text) {
    /* The search is case-sensitive; "emory" matches both "Memory" and "memory". */
    static const char* const phrases[] = {"limit", "too large", "chunk cache", "emory", "too many bytes"};
    for (size_t i = 0; i < sizeof phrases / sizeof phrases[0]; ++i)
        if (strstr(text, phrases[i]) != NULL) return 1;
    return 0;
}

static void on_error(png_structp png, png_const_charp text) {
    korvel_png_reading* reading = (korvel_png_reading*)png_get_error_ptr(png);
    /* Copied before the jump, which abandons the libpng frames that may hold the text. */
    set_message(reading, text);
    reading->limit_failure = reading->memory_refused || names_a_limit(text);
    png_longjmp(png, 1);
}

static void on_warning(png_structp png, png_const_charp text) {
    (void)png;
    (void)text;
}

static void read_bytes(png_structp png, png_bytep out, size_t count) {
    korvel_png_reading* reading = (korvel_png_reading*)png_get_io_ptr(png);
    /* `at` never passes `size`, so the subtraction cannot wrap, while at + count could. png_error
       does not return, so the copy is not reached when too few bytes remain. */
    if (count > reading->size - reading->at) png_error(png, "unexpected end of PNG data");
    memcpy(out, reading->data + reading->at, count);
    reading->at += count;
}

/* Returns 0 on failure without freeing anything; korvel_png_close does that. The pointers are
   therefore stored in the reading as soon as each exists. */
int korvel_png_open(korvel_png_reading* reading) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reading, on_error, on_warning, reading,
                                               counted_malloc, counted_free);
    if (png == NULL) {
        set_message(reading, "cannot create the PNG decoder");
        reading->limit_failure = reading->memory_refused;
        return 0;
    }
    reading->png = png;
    png_infop info = png_create_info_struct(png);
    if (info == NULL) {
        set_message(reading, "cannot create the PNG decoder's header record");
        reading->limit_failure = reading->memory_refused;
        return 0;
    }
    reading->info = info;
    if (setjmp(png_jmpbuf(png))) return 0;
    /* Limits and the read function must be set before png_read_info, which parses the header and
       the chunks before the image data. */
    png_set_user_limits(png, reading->max_side, reading->max_side);
    png_set_chunk_malloc_max(png, (png_alloc_size_t)reading->memory_allowance);
    png_set_read_fn(png, reading, read_bytes);
    png_read_info(png, info);
    reading->passes = 1;
    if (reading->transforms == korvel_png_expand_to_8) {
        /* Palettes become RGB, low-depth grey becomes 8-bit, transparency chunks become an alpha
           channel and 16-bit samples are cut to 8. Interlace handling gives 7 passes for an
           interlaced image and 1 otherwise. */
        png_set_expand(png);
        png_set_strip_16(png);
        reading->passes = png_set_interlace_handling(png);
    }
    /* Applies the transforms to the header record, so the fields read below describe delivered
       rows, not stored ones. A 16-bit RGB row of 10 pixels is stored in 60 bytes but reported as
       30. */
    png_read_update_info(png, info);
    reading->width = png_get_image_width(png, info);
    reading->height = png_get_image_height(png, info);
    reading->bit_depth = png_get_bit_depth(png, info);
    reading->colour_type = png_get_color_type(png, info);
    reading->channels = png_get_channels(png, info);
    reading->interlace = png_get_interlace_type(png, info);
    reading->row_bytes = png_get_rowbytes(png, info);
    return 1;
}

/* With interlace handling each pass reads every row again and fills in the pixels it carries,
 * so the rows must keep what the earlier passes left in them. */
int korvel_png_read_frame(korvel_png_reading* reading, unsigned char* pixels) {
    png_structp png = (png_structp)reading->png;
    /* The jump set in korvel_png_open points into a call that has returned, so it must be set
       again. `pixels` must hold height × row_bytes; PngReading::read_frame tests that before
       calling. */
    if (setjmp(png_jmpbuf(png))) return 0;
    for (int pass = 0; pass < reading->passes; ++pass)
        for (uint32_t row = 0; row < reading->height; ++row)
            png_read_row(png, pixels + (size_t)row * reading->row_bytes, NULL);
    return 1;
}

void korvel_png_close(korvel_png_reading* reading) {
    png_structp png = (png_structp)reading->png;
    png_infop info = (png_infop)reading->info;
    /* libpng frees its blocks through counted_free, which reads this reading, so it must still
       exist. Clearing both pointers afterwards makes a second close do nothing. */
    if (png != NULL) png_destroy_read_struct(&png, info != NULL ? &info : NULL, NULL);
    reading->png = NULL;
    reading->info = NULL;
}
