#pragma once

#include "execution/EngineRequest.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace lumvarde::execution::requests {

// Translates the captions `input` into the target languages, writing SRT and VTT beside it, with
// the project's glossary. The translations come from an OpenAI-style endpoint the engine asks
// itself, or from a file of an assistant's answers to the requests the dump printed
// (TranslationDumpRequest). The engine checks `sourceEdl` and `sourceTranscript` against what
// the captions were made from.
struct TranslateCaptionsRequest
{
    struct Endpoint
    {
        QString baseUrl;
        // Empty: the endpoint's default model.
        QString model;
        // The endpoint runs on this computer; the engine refuses anything else.
        bool zeroCloud = false;
    };
    struct AnswersFile
    {
        QString path;
    };

    using Answers = std::variant<Endpoint, AnswersFile>;

    QString input;
    QStringList to;
    Answers answers;
    QString sourceEdl;
    std::optional<QString> sourceTranscript;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{input, u"--to"_s, to.join(u','), u"--glossary"_s, u"--format"_s, u"both"_s};
        if (const auto *endpoint = std::get_if<Endpoint>(&answers)) {
            arguments << u"--base-url"_s << endpoint->baseUrl;
            if (!endpoint->model.isEmpty())
                arguments << u"--model"_s << endpoint->model;
            if (endpoint->zeroCloud)
                arguments << u"--zero-cloud"_s;
        } else {
            arguments << u"--translations-json"_s << std::get<AnswersFile>(answers).path;
        }
        arguments << u"--source-edl"_s << sourceEdl;
        if (sourceTranscript)
            arguments << u"--source-transcript"_s << *sourceTranscript;
        return {EngineStep::translateCaptions, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
