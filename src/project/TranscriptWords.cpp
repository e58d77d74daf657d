/*
 * Reads a transcript file and turns its "words" array into typed words; load() passes the bytes to
 * decode(), and failures come back as a TranscriptReadError value.
 */
#include "project/TranscriptWords.h"

#include "project/EDLCoding.h"
#include "support/ProjectFile.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace lumvarde::project::TranscriptWords {

LoadResult decode(const QByteArray &bytes)
{
    try {
        const coding::Json json = coding::parse(bytes);
        const coding::ObjectReader envelope(json, QString());
        return envelope.list<TranscriptWord>("words", [](const coding::Json &json, const QString &path) {
            const coding::ObjectReader r(json, path);
            TranscriptWord word;
            word.word = r.text("word");
            word.start = r.real("start");
            word.end = r.real("end");
            // The order of the tests matters: has() guards member(), and is_boolean() guards
            // get<bool>(), so an absent or mistyped mark gives false and does not fail the read.
            word.filler =
                r.has("filler") && r.member("filler").is_boolean() && r.member("filler").get<bool>();
            return word;
        });
    } catch (const coding::DecodeFailure &failure) {
        // Decoding errors end here, so a caller gets a value to check and no DecodeFailure.
        return TranscriptReadError{u"the transcript's words cannot be read: "_s + failure.description};
    }
}

LoadResult load(const QString &path)
{
    const support::projectfile::Read file = support::projectfile::read(path, support::projectfile::document);
    if (!file.bytes)
        return TranscriptReadError{u"cannot read %1: %2"_s.arg(path, file.reason())};
    const QByteArray &bytes = *file.bytes;
    return decode(bytes);
}

} // namespace lumvarde::project::TranscriptWords
