#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::execution {

// The translation requests the caption translator prints for the English subtitles: per target
// language, batches of caption lines, each with the prompt for the assistant and the JSON schema
// its answer must follow.
struct TranslationRequestDump
{
    struct Batch
    {
        // How many lines the answer must have; at least 1.
        qint64 count = 0;
        QString prompt;
        // Compact JSON text with sorted keys.
        QString schema;
        friend bool operator==(const Batch &, const Batch &) = default;
    };
    struct Language
    {
        QString code;
        QList<Batch> batches;
        friend bool operator==(const Language &, const Language &) = default;
    };

    // Never empty.
    QString sourceDigest;
    QList<Language> languages;

    friend bool operator==(const TranslationRequestDump &, const TranslationRequestDump &) = default;

    // The dump as the translator prints it; none when any part breaks its rules (an empty
    // digest, a batch count below 1, a missing or mistyped key, anything besides one JSON object).
    [[nodiscard]] static std::optional<TranslationRequestDump> fromJson(const QByteArray &json);

    // The translated lines of an assistant's answer to one batch: an object whose
    // "translations" is a list of exactly `count` strings. Nothing is repaired: an answer in a
    // code fence, of another length or of the wrong shape gives none.
    [[nodiscard]] static std::optional<QStringList> linesFromAnswer(const QString &answer, qint64 count);
};

} // namespace lumvarde::execution
