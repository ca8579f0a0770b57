/* The install engine's native module: VCDIFF patch decoding through xdelta3,
 * shortcut creation and shell open, behind plain C functions.
 *
 * Nothing crosses this boundary but NUL-terminated UTF-8 strings, a caller's byte
 * buffer with its size and 32-bit results (0 for success, negative for failure).
 * Every call is self-contained: whatever it opens or allocates is released before
 * it returns, and the module keeps no state, so calls may run on several threads. */
#ifndef QM_ENGINE_NATIVE_NATIVE_MODULE_H
#define QM_ENGINE_NATIVE_NATIVE_MODULE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the VCDIFF patch at `patch_path` against `source_path` into
 * `output_path`, which is created anew once source and patch are open: a file or
 * link standing at that name is removed first (a folder never), and the new file is
 * created exclusively, so nothing placed there is written through.
 * Results: 0 success; -1 source not opened or decoding failed; -2 patch not
 * opened; -3 output not created; -4 out of memory. On failure a UTF-8 message is
 * written into `message` (at most `message_size` - 1 bytes and a NUL; nothing
 * when the buffer is missing or its size is not positive). The output file is
 * never removed here: on failure it holds whatever was decoded so far. A patch
 * that ends before its first window header is refused (-1), since it would
 * otherwise "decode" to an empty file. */
int32_t apply_xdelta_patch(const char* source_path, const char* patch_path, const char* output_path,
                           char* message, int32_t message_size);

/* Writes a shortcut at `link_path` to `target_path` with the working folder, icon
 * and description given (an empty one is left unset). On Windows this is a shell
 * link (.lnk); elsewhere a desktop launcher file. 0 when saved, -1 otherwise. */
int32_t create_shortcut(const char* link_path, const char* target_path, const char* working_folder,
                        const char* icon_path, const char* description);

/* Opens a web address (http or https) or an existing file or folder with the
 * system's default handler. Text that starts with "-" or that is neither is
 * refused. 0 when the request was handed over, -1 otherwise. */
int32_t shell_open(const char* path_or_url);

/* A newly allocated NUL-terminated UTF-16 copy of `text` (ill-formed UTF-8 becomes
 * U+FFFD) for the caller to release with free(); NULL for NULL or when out of memory. */
uint16_t* utf8_to_wide(const char* text);

/* fopen with a UTF-8 path and mode; NULL when either cannot be converted or the
 * file cannot be opened. */
FILE* fopen_utf8(const char* path, const char* mode);

/* Copies `message` (NULL gives "xdelta3 error") into the buffer, cut to
 * `size` - 1 bytes and always NUL-terminated; nothing for a missing buffer or a
 * size that is not positive. */
void set_error_message(char* buffer, int32_t size, const char* message);

#ifdef __cplusplus
}
#endif

#endif
