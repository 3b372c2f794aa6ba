/* libjpeg over bytes in memory, producing 8-bit RGB or RGBA. See codecs.h for the jump rule. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "korvel_texture/codecs.h"

/* The decoder holds pointers to `errors`, `progress` and this record itself, so the record must
   stay at one address from creation to destruction. */
struct korvel_jpeg_reading {
    struct jpeg_decompress_struct decoder;
    struct jpeg_error_mgr errors;
    struct jpeg_progress_mgr progress;
    jmp_buf jump;
    const unsigned char* data;
    size_t size;
    unsigned max_scans;
    int scan_limit_hit;
    char message[korvel_image_message_bytes];
};

static void on_error_exit(j_common_ptr common) {
    korvel_jpeg_reading* reading = (korvel_jpeg_reading*)common->client_data;
    (*common->err->format_message)(common, reading->message);
    /* libjpeg requires that this handler not return. The jump lands in the setjmp most recently
       made on this record, so a function that enters libjpeg must set its own first. */
    longjmp(reading->jump, 1);
}

/* Warnings about damaged data leave the decoder running, as libjpeg intends. */
static void on_message(j_common_ptr common, int level) {
    (void)common;
    (void)level;
}

/* Every scan of a progressive stream goes over the whole frame, so a small file of many tiny
 * scans costs far more time than its size suggests. */
static void on_progress(j_common_ptr common) {
    korvel_jpeg_reading* reading = (korvel_jpeg_reading*)common->client_data;
    j_decompress_ptr decoder = (j_decompress_ptr)common;
    /* With max_scans at 100, scan 100 still runs and scan 101 jumps out. The flag lets a caller
       tell this from damaged data, since both make the decode return 0. */
    if (decoder->input_scan_number > (int)reading->max_scans) {
        reading->scan_limit_hit = 1;
        snprintf(reading->message, sizeof reading->message, "JPEG exceeds the %u-scan limit", reading->max_scans);
        longjmp(reading->jump, 1);
    }
}

static int create_decompress(korvel_jpeg_reading* reading) {
    if (setjmp(reading->jump)) return 0;
    jpeg_create_decompress(&reading->decoder);
    return 1;
}

korvel_jpeg_reading* korvel_jpeg_create(const unsigned char* data, size_t size, unsigned max_scans) {
    korvel_jpeg_reading* reading = (korvel_jpeg_reading*)calloc(1, sizeof *reading);
    if (reading == NULL) return NULL;
    reading->data = data;
    reading->size = size;
    reading->max_scans = max_scans;
    /* The error manager must be in place before creation, because jpeg_create_decompress reports
       its own failures through it. */
    reading->decoder.err = jpeg_std_error(&reading->errors);
    reading->errors.error_exit = on_error_exit;
    reading->errors.emit_message = on_message;
    reading->decoder.client_data = reading;
    if (!create_decompress(reading)) {
        /* Works on a half-created decoder too: calloc left its memory manager null, and libjpeg
           then has nothing to release. */
        jpeg_destroy_decompress(&reading->decoder);
        free(reading);
        return NULL;
    }
    /* Set after creation, because jpeg_create_decompress clears the struct apart from err and
       client_data. Set earlier, the scan limit would be lost. */
    reading->progress.progress_monitor = on_progress;
    reading->decoder.progress = &reading->progress;
    return reading;
}

void korvel_jpeg_destroy(korvel_jpeg_reading* reading) {
    if (reading == NULL) return;
    jpeg_destroy_decompress(&reading->decoder);
    free(reading);
}

int korvel_jpeg_read_header(korvel_jpeg_reading* reading, uint32_t* width, uint32_t* height) {
    if (setjmp(reading->jump)) return 0;
    /* The source keeps the pointer without copying, so the caller's bytes must stay alive until
       decoding ends. Empty input raises an error here, which is why the jump is set first. */
    jpeg_mem_src(&reading->decoder, reading->data, (unsigned long)reading->size);
    jpeg_read_header(&reading->decoder, TRUE);
    *width = reading->decoder.image_width;
    *height = reading->decoder.image_height;
    return 1;
}

/* Needs a successful korvel_jpeg_read_header first. The jump is set again because the earlier one
   belongs to a call that has returned. */
int korvel_jpeg_decode(korvel_jpeg_reading* reading, unsigned char* pixels, size_t pixel_bytes, int rgba) {
    struct jpeg_decompress_struct* decoder = &reading->decoder;
    if (setjmp(reading->jump)) return 0;
    const int components = rgba ? 4 : 3;
    decoder->out_color_space = rgba ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_start_decompress(decoder);
    const size_t stride = (size_t)decoder->output_width * components;
    /* Output sizes are known once decompression has started, so they are tested here, before any
       row is written. A 5 × 3 RGBA image has a stride of 20 and needs exactly 60 bytes. */
    if (decoder->output_components != components || decoder->output_width != decoder->image_width ||
        decoder->output_height != decoder->image_height || stride * decoder->output_height != pixel_bytes) {
        snprintf(reading->message, sizeof reading->message, "decoder output differs from the frame's size");
        return 0;
    }
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW row = pixels + (size_t)decoder->output_scanline * stride;
        if (jpeg_read_scanlines(decoder, &row, 1) != 1) {
            snprintf(reading->message, sizeof reading->message, "decoder stopped before the last row");
            return 0;
        }
    }
    return 1;
}

/* The text lives inside the reading and goes away with it; it is empty until something fails. */
const char* korvel_jpeg_message(const korvel_jpeg_reading* reading) { return reading->message; }

int korvel_jpeg_scan_limit_hit(const korvel_jpeg_reading* reading) { return reading->scan_limit_hit; }

/* Fills in libjpeg's error code and number by hand to get its own wording for an oversized image.
   Nothing jumps, and the reading's stored message is left alone. */
void korvel_jpeg_describe_too_big(korvel_jpeg_reading* reading, unsigned max_side,
                                  char message[korvel_image_message_bytes]) {
    reading->errors.msg_code = JERR_IMAGE_TOO_BIG;
    reading->errors.msg_parm.i[0] = (int)max_side;
    (*reading->errors.format_message)((j_common_ptr)&reading->decoder, message);
}
