/* apply_xdelta_patch: streams one VCDIFF patch file through xdelta3's decoder.
 *
 * The decoder runs without a getblk callback: whenever it needs source data it
 * returns XD3_GETSRCBLK and the block is served here with one seek and one read.
 * Only the block last handed over is held, with no cache of earlier ones, so the
 * memory used stays bounded by the two 64 KiB buffers and the decoder's 1 MiB
 * window whatever the sizes of the files.
 *
 * This is the only file that includes xdelta3.h: it defines one-letter macros and
 * has no C++ linkage guards. */
#include "xdelta3.h"

#include "engine/native/native_internal.h"

#include <stdlib.h>
#include <string.h>

#define PATCH_CHUNK_SIZE 65536
#define SOURCE_BLOCK_SIZE 65536
#define DECODER_WINDOW_SIZE (1u << 20)

/* Offsets at or beyond this cannot be sought to; a block there lies past any source. */
#define FIRST_UNREACHABLE_BLOCK ((xoff_t)1 << 47)

static const char source_open_failed[] = "Impossible d'ouvrir le fichier source";
static const char patch_open_failed[] = "Impossible d'ouvrir le fichier patch";
static const char output_create_failed[] = "Impossible de créer le fichier de sortie";
static const char out_of_memory[] = "Mémoire insuffisante";
static const char patch_read_failed[] = "Erreur de lecture du patch";
static const char source_seek_failed[] = "Erreur de recherche dans le fichier source";
static const char source_read_failed[] = "Erreur de lecture du fichier source";
static const char output_write_failed[] = "Erreur d'écriture du fichier patché";
/* xdelta3 accepts a patch that ends before its first window header as a clean,
 * empty stream; installing its "output" would wipe the player's data file. */
static const char no_window_header[] = "Patch vide ou tronqué avant son premier en-tête";

typedef struct PatchJob {
    FILE* source;
    FILE* patch;
    FILE* output;
    uint8_t* input;
    uint8_t* block;
    xd3_stream stream;
    xd3_source source_info;
} PatchJob;

/* The library's text when it left one, else ours. */
static const char* library_message(const xd3_stream* stream, const char* fallback) {
    return stream->msg != NULL ? stream->msg : fallback;
}

/* Answers XD3_GETSRCBLK: the block `getblkno`, shorter at the end of the source
 * and empty past it. */
static const char* serve_source_block(PatchJob* job) {
    xd3_source* source = &job->source_info;
    size_t count = 0;
    if (source->getblkno < FIRST_UNREACHABLE_BLOCK) {
        const uint64_t offset = (uint64_t)source->blksize * (uint64_t)source->getblkno;
        if (native_seek_set(job->source, offset) != 0)
            return source_seek_failed;
        count = fread(job->block, 1, source->blksize, job->source);
        if (ferror(job->source))
            return source_read_failed;
    }
    source->curblkno = source->getblkno;
    source->curblk = job->block;
    source->onblk = (usize_t)count;
    return NULL;
}

static const char* write_output(PatchJob* job) {
    xd3_stream* stream = &job->stream;
    if (stream->avail_out != 0 &&
        fwrite(stream->next_out, 1, stream->avail_out, job->output) != stream->avail_out)
        return output_write_failed;
    xd3_consume_output(stream);
    return NULL;
}

/* Reads the next chunk of the patch and hands it to the decoder; at the end of the
 * file it asks the decoder to flush. */
static const char* feed_input(PatchJob* job, int* end_of_patch) {
    const size_t count = fread(job->input, 1, PATCH_CHUNK_SIZE, job->patch);
    if (count < PATCH_CHUNK_SIZE) {
        if (ferror(job->patch))
            return patch_read_failed;
        if (feof(job->patch)) {
            job->stream.flags |= XD3_FLUSH;
            *end_of_patch = 1;
        }
    }
    xd3_avail_input(&job->stream, job->input, (usize_t)count);
    return NULL;
}

/* xdelta3 never clears its message: it keeps texts such as "further input
 * required" from ordinary calls. It is cleared before each call so that a failure
 * shows its own text, or our fallback, and never a stale one. */
static int decode_step(xd3_stream* stream) {
    stream->msg = NULL;
    return xd3_decode_input(stream);
}

static int close_stream(xd3_stream* stream) {
    stream->msg = NULL;
    return xd3_close_stream(stream);
}

/* Decodes the whole patch; NULL on success, else the failure's message. */
static const char* decode(PatchJob* job) {
    xd3_stream* stream = &job->stream;
    xd3_config config;
    memset(&config, 0, sizeof config);
    config.winsize = DECODER_WINDOW_SIZE;
    config.flags = XD3_ADLER32;
    if (xd3_config_stream(stream, &config) != 0)
        return library_message(stream, "xd3_config_stream failed");

    job->source_info.blksize = SOURCE_BLOCK_SIZE;
    job->source_info.ioh = job->source;
    if (xd3_set_source(stream, &job->source_info) != 0)
        return library_message(stream, "xd3_set_source failed");

    int end_of_patch = 0;
    int got_header = 0;
    const char* failure = feed_input(job, &end_of_patch);
    while (failure == NULL) {
        switch (decode_step(stream)) {
        case XD3_GOTHEADER:
            got_header = 1;
            break;
        case XD3_WINSTART:
        case XD3_WINFINISH:
            break;
        case XD3_OUTPUT:
            failure = write_output(job);
            break;
        case XD3_GETSRCBLK:
            failure = serve_source_block(job);
            break;
        case XD3_INPUT:
            if (!end_of_patch) {
                failure = feed_input(job, &end_of_patch);
                break;
            }
            if (close_stream(stream) != 0)
                return library_message(stream, "Flux xdelta3 incomplet");
            return got_header ? NULL : no_window_header;
        default:
            return library_message(stream, "Erreur de décodage xdelta3");
        }
    }
    return failure;
}

static void release(PatchJob* job) {
    free(job->input);
    free(job->block);
}

int32_t apply_xdelta_patch(const char* source_path, const char* patch_path, const char* output_path,
                           char* message, int32_t message_size) {
    PatchJob job;
    memset(&job, 0, sizeof job);

    job.source = fopen_utf8(source_path, "rb");
    if (job.source == NULL) {
        set_error_message(message, message_size, source_open_failed);
        return -1;
    }
    job.patch = fopen_utf8(patch_path, "rb");
    if (job.patch == NULL) {
        fclose(job.source);
        set_error_message(message, message_size, patch_open_failed);
        return -2;
    }
    job.output = create_fresh_utf8(output_path);
    if (job.output == NULL) {
        fclose(job.patch);
        fclose(job.source);
        set_error_message(message, message_size, output_create_failed);
        return -3;
    }

    job.input = (uint8_t*)malloc(PATCH_CHUNK_SIZE);
    job.block = (uint8_t*)malloc(SOURCE_BLOCK_SIZE);
    if (job.input == NULL || job.block == NULL) {
        release(&job);
        fclose(job.output);
        fclose(job.patch);
        fclose(job.source);
        set_error_message(message, message_size, out_of_memory);
        return -4;
    }

    /* The message is taken before the stream is freed: it may be the library's text. */
    const char* failure = decode(&job);
    if (failure != NULL)
        set_error_message(message, message_size, failure);
    xd3_free_stream(&job.stream);
    release(&job);
    /* The last decoded bytes may still sit in the stream's buffer: a write error
     * that only shows when they are flushed must fail the patch, or a short file
     * would be installed as the patched data file. */
    if (fclose(job.output) != 0 && failure == NULL) {
        failure = output_write_failed;
        set_error_message(message, message_size, failure);
    }
    fclose(job.patch);
    fclose(job.source);
    if (failure != NULL)
        return -1;
    return 0;
}
