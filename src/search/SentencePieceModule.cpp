/*
 * Wraps a SentencePiece processor in three C functions that a program can look up by name at run
 * time. A loaded model belongs to the caller, who passes it to encode and finally to free. Failed
 * library statuses become null or -1.
 */
#include "search/SentencePieceModule.h"

#include <sentencepiece_processor.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so dlsym finds them as written.
#define LUMVARDE_EXPORT extern "C" __attribute__((visibility("default")))

struct LumvardeSentencePiece
{
    sentencepiece::SentencePieceProcessor processor;
};

LUMVARDE_EXPORT LumvardeSentencePiece *lumvarde_sentencepiece_load(const char *path, char *error,
                                                                   size_t errorSize)
{
    auto *model = new LumvardeSentencePiece;
    const auto status = model->processor.Load(path);
    if (status.ok())
        return model;
    if (error && errorSize > 0) {
        const std::string reason = status.ToString();
        // One byte stays free for the terminator: a buffer of 512 takes at most 511 bytes of the
        // reason.
        const size_t n = std::min(reason.size(), errorSize - 1);
        std::memcpy(error, reason.data(), n);
        error[n] = '\0';
    }
    delete model;
    return nullptr;
}

LUMVARDE_EXPORT long lumvarde_sentencepiece_encode(const LumvardeSentencePiece *model, const char *text,
                                                   size_t length, int *ids, size_t capacity)
{
    std::vector<int> encoded;
    if (!model->processor.Encode(std::string(text, length), &encoded).ok())
        return -1;
    // With 70 ids and a capacity of 64, 64 are written and 70 is returned.
    std::copy_n(encoded.begin(), std::min(encoded.size(), capacity), ids);
    return long(encoded.size());
}

LUMVARDE_EXPORT void lumvarde_sentencepiece_free(LumvardeSentencePiece *model)
{
    delete model;
}
