/* Services of the native module that differ between systems, for its own files. */
#ifndef QM_ENGINE_NATIVE_NATIVE_INTERNAL_H
#define QM_ENGINE_NATIVE_NATIVE_INTERNAL_H

#include "engine/native/native_module.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Moves the stream to `offset` bytes from the start, with 64-bit offsets on every
 * system (the data files pass 2 GiB). 0 on success. */
int native_seek_set(FILE* file, uint64_t offset);

/* Creates the output file at a UTF-8 path for binary writing: a file or link standing at
 * the name (never a folder) is removed first, then the file is made anew, exclusively, so
 * that nothing placed there is written through and no other writer's file is emptied.
 * NULL when the path cannot be converted or the file cannot be created. */
FILE* create_fresh_utf8(const char* path);

/* Hands text that shell_open has already accepted to the system's opener. */
int32_t native_shell_open(const char* path_or_url);

#ifdef __cplusplus
}
#endif

#endif
