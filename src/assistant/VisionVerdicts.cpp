/*
 * Reads pause verdicts out of an assistant's free-form answer. The text is cut down to its
 * outermost square brackets, parsed as JSON and converted element by element. Problems with the
 * brackets or the JSON are logged privately and surface as the same decode error.
 */
#include "assistant/VisionVerdicts.h"

#include "assistant/BrainError.h"
#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

QStringList pauseIDs(const QList<VisionPause> &pauses)
{
    QStringList ids;
    for (const VisionPause &pause : pauses)
        ids.append(pause.id);
    return ids;
}

QList<VisionVerdict> parseVisionVerdicts(const QString &text, const QStringList &expectedIDs)
{
    Q_UNUSED(expectedIDs)
    const auto notJson = [] {
        return BrainError::decodeFailed(QCoreApplication::translate(
            "CommandLineTool", "The assistant did not answer with its JSON result.",
            "Decode failure detail: the output was not the expected JSON; the output itself is never shown"));
    };
    const qsizetype first = text.indexOf(u'[');
    const qsizetype last = text.lastIndexOf(u']');
    // Also catches a "]" that comes only before the first "[", as in "] [", which would give a
    // negative length below.
    if (first < 0 || last < 0 || last < first) {
        qCCritical(Log::engine()).noquote()
            << "vision answer without a verdict array:" << Log::priv(text.left(200));
        throw notJson();
    }
    // In "Ok [1] x" the brackets sit at 3 and 5, so three characters, "[1]", are kept. A stray
    // bracket in the surrounding prose widens the cut and usually makes the parse fail.
    const QString cut = text.mid(first, last - first + 1);
    QList<VisionVerdict> verdicts;
    try {
        const auto array = support::jsonread::parse(cut.toStdString());
        // Throwing the JSON library's own exception type leads this case into the handler below,
        // with the same log entry and error as a syntax error.
        if (!array.is_array())
            throw nlohmann::json::type_error::create(302, "not an array", nullptr);
        // It is all or nothing: at() throws on a missing key, so one bad element discards the
        // verdicts read before it.
        for (const auto &element : array) {
            VisionVerdict verdict;
            verdict.pauseID = QString::fromStdString(element.at("pauseID").get<std::string>());
            if (!element.at("keep").is_boolean())
                throw nlohmann::json::type_error::create(302, "keep is not a Boolean", nullptr);
            verdict.keep = element.at("keep").get<bool>();
            verdict.reason = QString::fromStdString(element.at("reason").get<std::string>());
            verdicts.append(verdict);
        }
    } catch (const nlohmann::json::exception &error) {
        qCCritical(Log::engine()).noquote()
            << "vision verdicts unreadable:" << Log::priv(QString::fromUtf8(error.what()))
            << "raw:" << Log::priv(cut.left(300));
        throw notJson();
    }
    // An empty array is valid JSON and passes the loop untouched, so it has to be refused
    // separately.
    if (verdicts.isEmpty())
        throw BrainError::decodeFailed(u"Leeres Verdict-Array vom Vision-Provider"_s);
    return verdicts;
}

} // namespace lumvarde::assistant
