#pragma once

#include "execution/EngineRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::execution::requests {

// Asks the caption translator for the requests an assistant answers, without translating: it
// prints them (TranslationRequestDump) for the captions `input` in the target languages.
struct TranslationDumpRequest
{
    QString input;
    QStringList to;
    bool glossary = false;
    std::optional<QString> sourceEdl;
    std::optional<QString> sourceTranscript;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{input, u"--to"_s, to.join(u',')};
        if (glossary)
            arguments << u"--glossary"_s;
        if (sourceEdl)
            arguments << u"--source-edl"_s << *sourceEdl;
        if (sourceTranscript)
            arguments << u"--source-transcript"_s << *sourceTranscript;
        arguments << u"--dump-requests"_s;
        return {EngineStep::translateCaptions, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
