/*
 * Sorts engine failures by fixed fragments of their text and turns them into a sentence for the
 * user, a filtered record for the project's sidecar, or details of a refused render. The marker
 * lists feed both the wording and the filter, so changing a fragment shifts what users read and
 * what is stored. renderErrorInfo() builds on persistableTail(), and the two audio/video duration
 * checks build on renderRefusalText(). Apart from constant tables built on first use there is no
 * state, so calls may come in any order.
 */
#include "export/ExportRefusals.h"

#include "execution/EngineRequest.h"
#include "execution/MessageCodes.h"
#include "project/EDL.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

const QStringList &approvalMarkers()
{
    static const QStringList markers{u"digest mismatch"_s, u"digest-aware engine"_s, u"is not approved"_s};
    return markers;
}

const QStringList &sourceMarkers()
{
    static const QStringList markers{u"is not the approved clip"_s, u"not the clip that was approved"_s};
    return markers;
}

// Every fragment of an engine refusal that may be kept in the sidecar, in this order.
const QStringList &persistableEngineMarkers()
{
    // Built from the two lists above, so a line recognised there also passes the filter.
    static const QStringList markers =
        approvalMarkers() + sourceMarkers() +
        QStringList{u"changed after it was read"_s, u"refusing to publish it"_s};
    return markers;
}

// The search is case-sensitive, and an empty list gives false.
bool containsAny(const QString &text, const QStringList &fragments)
{
    for (const QString &fragment : fragments) {
        if (text.contains(fragment))
            return true;
    }
    return false;
}

QStringList nonEmptyLines(const QString &text)
{
    // Breaks at Unicode line separators as well as \n and \r. A CRLF pair leaves an empty piece
    // between its two characters, which SkipEmptyParts drops.
    static const QRegularExpression lineBreaks(u"[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    return text.split(lineBreaks, Qt::SkipEmptyParts);
}

} // namespace

bool ExportRefusals::isApprovalRefusal(const QString &text)
{
    return containsAny(text, approvalMarkers());
}

bool ExportRefusals::isSourceApprovalRefusal(const QString &text)
{
    return containsAny(text, sourceMarkers());
}

bool ExportRefusals::isSourceApprovalRefusal(const project::RenderErrorInfo &failure)
{
    return project::isSourceApprovalRefusal(failure);
}

execution::EngineError ExportRefusals::userFacingError(const execution::EngineError &error,
                                                       const QString &step)
{
    const QString text = error.description();
    // Tested before the step is looked at, so this refusal gets its sentence whichever step
    // reported it.
    if (text.contains(u"changed after it was read"_s))
        return execution::EngineError::appRefusal(step,
                                                  tr("The cut changed during the export. Export again."));
    if (step == execution::stepName(execution::EngineStep::render) ||
        step == execution::stepName(execution::EngineStep::enhance)) {
        // The source comes first: a text with markers from both lists is worded as a wrong clip,
        // not as a changed cut.
        if (isSourceApprovalRefusal(text))
            return execution::EngineError::appRefusal(
                step,
                tr("This file is not the clip that was approved. Restore the approved clip at its original "
                   "location, or transcribe this clip and approve its cut."));
        if (isApprovalRefusal(text))
            return execution::EngineError::appRefusal(
                step, tr("The cut changed after it was approved. Approve it again, then try again."));
    }
    return error;
}

QString ExportRefusals::persistableTail(const execution::EngineError &error)
{
    // Process output and helper messages go through the line filter below; an error of another
    // kind returns its description whole.
    QString text;
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>())
        text = exit->stderrTail;
    else if (error.as<execution::EngineError::Helper>())
        text = error.reason();
    else
        return error.description();
    QStringList kept;
    for (const QString &line : nonEmptyLines(text)) {
        if (containsAny(line, persistableEngineMarkers()))
            kept.append(line);
    }
    return kept.join(u'\n');
}

std::optional<QString> ExportRefusals::renderRefusalText(const execution::EngineError &error)
{
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>()) {
        // A render that ended by cancellation refused nothing, so its output is not offered as a
        // refusal.
        if (exit->module == execution::engineModule(execution::EngineStep::render) &&
            !execution::EngineError::cancellationText(exit->code))
            return exit->stderrTail;
        return std::nullopt;
    }
    if (const auto *helper = error.as<execution::EngineError::Helper>()) {
        if (helper->step == execution::stepName(execution::EngineStep::render))
            return helper->message;
    }
    return std::nullopt;
}

bool ExportRefusals::isAVDurationRefusal(const execution::EngineError &error)
{
    const std::optional<QString> text = renderRefusalText(error);
    // A text that mentions "expected" is not counted, even when it carries both fragments tested
    // below.
    if (!text || text->contains(u"expected"_s))
        return false;
    return text->contains(u"refusing to publish it"_s) && text->contains(u"video/audio differ by"_s);
}

std::optional<QString> ExportRefusals::avDurationOffset(const execution::EngineError &error)
{
    const std::optional<QString> text = renderRefusalText(error);
    if (!text)
        return std::nullopt;
    static const QRegularExpression pattern(u"video/audio differ by\\s+([+-]?[0-9]+(?:\\.[0-9]+)?)s\\b"_s);
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    // For "video/audio differ by +0.25s" the whole match loses its words, then the space, then the
    // final "s", which leaves "+0.25" with its sign.
    QString found = match.captured(0);
    found.remove(u"video/audio differ by"_s);
    found = found.trimmed();
    found.chop(1);
    return found;
}

project::RenderErrorInfo ExportRefusals::renderErrorInfo(const QString &step,
                                                         const execution::EngineError &error,
                                                         const QDateTime &timestamp)
{
    project::RenderErrorInfo info;
    info.step = step;
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>())
        info.exitCode = exit->code;
    QStringList lines = persistableTail(error).split(u'\n');
    // The newest lines win: of 7 lines, mid(2) keeps the third to the seventh.
    if (lines.size() > 5)
        lines = lines.mid(lines.size() - 5);
    QString tail = lines.join(u'\n');
    // Cuts from the front, so the first kept line may begin in the middle. The size counts UTF-16
    // units, line breaks included.
    if (tail.size() > 800)
        tail = tail.right(800);
    info.stderrTail = tail;
    info.timestamp = timestamp;
    info.stderrTailFiltered = true;
    return info;
}

} // namespace lumvarde
