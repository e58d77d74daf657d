#pragma once

// The C interface of the SentencePiece module (lib/lumvarde/liblumvarde-sentencepiece.so).
//
// Debian's libsentencepiece carries its own copy of protobuf-lite and exports it, while OpenCV's
// dnn module uses the system protobuf: linked into one program, whichever copy comes first serves
// the other library's calls, and the program crashes while it starts. The module links
// libsentencepiece alone, exports only the functions below, and is opened with its own symbols
// first (RTLD_DEEPBIND, RTLD_LOCAL), so each library keeps its own protobuf.

#include <stddef.h>

extern "C" {

struct LumvardeSentencePiece;

// Loads a model file; null on failure, with the reason in `error` (always terminated).
typedef LumvardeSentencePiece *(*LumvardeSentencePieceLoad)(const char *path, char *error, size_t errorSize);
// Encodes UTF-8 text into ids; returns how many ids the text has (the first `capacity` are written),
// or -1 when it cannot be encoded.
typedef long (*LumvardeSentencePieceEncode)(const LumvardeSentencePiece *model, const char *text,
                                            size_t length, int *ids, size_t capacity);
typedef void (*LumvardeSentencePieceFree)(LumvardeSentencePiece *model);

} // extern "C"
