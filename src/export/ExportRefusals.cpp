#include "export/ExportModel.h"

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
    static const QStringList markers =
        approvalMarkers() + sourceMarkers() +
        QStringList{u"changed after it was read"_s, u"refusing to publish it"_s};
    return markers;
}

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
    static const QRegularExpression lineBreaks(u"[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    return text.split(lineBreaks, Qt::SkipEmptyParts);
}

// The export's small reads of the edit folder run here, one at a time.
class ExportFileWorker
{
public:
    ExportFileWorker() { pool.setMaxThreadCount(1); }
    QThreadPool pool;
};
Q_GLOBAL_STATIC(ExportFileWorker, exportFileWorker)

} // namespace

QThreadPool *exportFileWorkerPool()
{
    return &exportFileWorker()->pool;
}

namespace EDLFingerprint {

std::optional<QString> sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QFuture<std::optional<QString>> sha256OffThread(QString path)
{
    return QtConcurrent::run(&exportFileWorker()->pool, [path = std::move(path)] { return sha256(path); });
}

} // namespace EDLFingerprint

QFuture<RecordedSourceCheck>
checkRecordedSource(QString editDir, project::SourceRelinkService::CurrentIdentity currentIdentity)
{
    return QtConcurrent::run(&exportFileWorker()->pool,
                             [editDir = std::move(editDir), currentIdentity = std::move(currentIdentity)] {
                                 return checkRecordedSourceNow(editDir, currentIdentity);
                             });
}

RecordedSourceCheck
checkRecordedSourceNow(const QString &editDir,
                       const project::SourceRelinkService::CurrentIdentity &currentIdentity,
                       const SourceExists &sourceExists)
{
    RecordedSourceCheck check;
    if (const std::optional<project::ProjectState> recorded =
            project::SourceRelinkService::recordedState(editDir)) {
        check.source = recorded->sourcePath;
        check.missing = sourceExists && !sourceExists(recorded->sourcePath);
        check.otherFile = project::SourceRelinkService::isOtherFile(
            recorded->sourcePath, recorded->sourceIdentity, currentIdentity);
    }
    return check;
}

QString missingSourceRefusalText()
{
    //: Export or enhance was started while the source video is missing at its recorded place
    return ExportModel::tr(
        "Source file not found. The original was probably renamed or moved. Link the new file with "
        "“Relink source…” to keep working.");
}

QFuture<std::optional<QString>> ExportModel::captionsTranscriptOffThread(std::optional<project::EDL> cut,
                                                                         QString folder)
{
    return QtConcurrent::run(&exportFileWorker()->pool,
                             [cut = std::move(cut), folder = std::move(folder)]() -> std::optional<QString> {
                                 if (!cut)
                                     return std::nullopt;
                                 return captionsTranscript(*cut, folder);
                             });
}

QString ExportModel::stepLabel(const QString &step)
{
    if (step == u"render"_s)
        //: Export step label
        return tr("Render");
    if (step == u"export_captions"_s)
        //: Export step label
        return tr("Subtitles");
    if (step == u"translate_captions"_s)
        //: Export step label
        return tr("Translation");
    return step;
}

std::optional<QString> ExportModel::brollSummaryText(std::optional<qint64> applied,
                                                     std::optional<qint64> dropped)
{
    if (!applied && !dropped)
        return std::nullopt;
    const qint64 n = applied.value_or(0);
    if (!dropped || *dropped < 1)
        //: B-roll summary
        return tr("B-roll: %1 inserted").arg(n);
    //: B-roll summary with dropped inserts
    return tr("B-roll: %1 inserted, %2 dropped").arg(n).arg(*dropped);
}

bool ExportModel::captionsDelivered(const QString &captions, const execution::Job &job,
                                    const std::optional<execution::Job::FileStamp> &before)
{
    const QFileInfo info(captions);
    if (info.exists() && info.isFile() && info.size() > 0) {
        if (!before)
            return true;
        const std::optional<execution::Job::FileStamp> nowStamp = execution::Job::fileStamp(captions);
        if (!nowStamp || *nowStamp != *before)
            return true;
    }
    const std::optional<execution::ProgressEvent> &last = job.lastProgressEvent();
    if (last && last->nCues && *last->nCues == 0)
        return info.exists() && info.isFile() && info.size() == 0;
    return false;
}

bool ExportModel::isApprovalRefusal(const QString &text)
{
    return containsAny(text, approvalMarkers());
}

bool ExportModel::isSourceApprovalRefusal(const QString &text)
{
    return containsAny(text, sourceMarkers());
}

bool ExportModel::isSourceApprovalRefusal(const project::RenderErrorInfo &failure)
{
    return project::isSourceApprovalRefusal(failure);
}

execution::EngineError ExportModel::userFacingError(const execution::EngineError &error, const QString &step)
{
    const QString text = error.description();
    if (text.contains(u"changed after it was read"_s))
        return execution::EngineError::appRefusal(step,
                                                  tr("The cut changed during the export. Export again."));
    if (step == u"render"_s || step == u"enhance"_s) {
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

QString ExportModel::persistableTail(const execution::EngineError &error)
{
    QString text;
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>())
        text = exit->stderrTail;
    else if (error.as<execution::EngineError::Helper>())
        text = error.description();
    else
        return error.description();
    QStringList kept;
    for (const QString &line : nonEmptyLines(text)) {
        if (containsAny(line, persistableEngineMarkers()))
            kept.append(line);
    }
    return kept.join(u'\n');
}

std::optional<QString> ExportModel::renderRefusalText(const execution::EngineError &error)
{
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>()) {
        if (exit->module == u"helpers.render"_s && !execution::EngineError::cancellationText(exit->code))
            return exit->stderrTail;
        return std::nullopt;
    }
    if (const auto *helper = error.as<execution::EngineError::Helper>()) {
        if (helper->step == u"render"_s)
            return helper->message;
    }
    return std::nullopt;
}

bool ExportModel::isAVDurationRefusal(const execution::EngineError &error)
{
    const std::optional<QString> text = renderRefusalText(error);
    if (!text || text->contains(u"expected"_s))
        return false;
    return text->contains(u"refusing to publish it"_s) && text->contains(u"video/audio differ by"_s);
}

std::optional<QString> ExportModel::avDurationOffset(const execution::EngineError &error)
{
    const std::optional<QString> text = renderRefusalText(error);
    if (!text)
        return std::nullopt;
    static const QRegularExpression pattern(u"video/audio differ by\\s+([+-]?[0-9]+(?:\\.[0-9]+)?)s\\b"_s);
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    QString found = match.captured(0);
    found.remove(u"video/audio differ by"_s);
    found = found.trimmed();
    found.chop(1);
    return found;
}

project::RenderErrorInfo ExportModel::renderErrorInfo(const QString &step,
                                                      const execution::EngineError &error,
                                                      const QDateTime &timestamp)
{
    project::RenderErrorInfo info;
    info.step = step;
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>())
        info.exitCode = exit->code;
    QStringList lines = persistableTail(error).split(u'\n');
    if (lines.size() > 5)
        lines = lines.mid(lines.size() - 5);
    QString tail = lines.join(u'\n');
    if (tail.size() > 800)
        tail = tail.right(800);
    info.stderrTail = tail;
    info.timestamp = timestamp;
    info.stderrTailFiltered = true;
    return info;
}

QStringList ExportModel::mp4RenderArguments(const QString &edl, const QString &out,
                                            const QString &loudnessProfile,
                                            const std::optional<QString> &source)
{
    QStringList arguments{edl,
                          u"-o"_s,
                          out,
                          u"--require-approval"_s,
                          u"--crf"_s,
                          u"14"_s,
                          u"--loudness-profile"_s,
                          loudnessProfile};
    if (source)
        arguments << u"--source"_s << *source;
    return arguments;
}

QStringList ExportModel::masterRenderArguments(const QString &edl, const QString &out,
                                               const std::optional<QString> &source)
{
    QStringList arguments{edl, u"-o"_s, out, u"--require-approval"_s, u"--master"_s};
    if (source)
        arguments << u"--source"_s << *source;
    return arguments;
}

QStringList ExportModel::captionsArguments(const QString &edl, const std::optional<QString> &transcript,
                                           const QString &base, bool polish, bool glossary)
{
    QStringList arguments{edl};
    if (transcript)
        arguments << u"--transcript"_s << *transcript;
    arguments << u"--format"_s << u"both"_s << u"-o"_s << base;
    if (polish)
        arguments << u"--polish"_s;
    if (glossary)
        arguments << u"--glossary"_s;
    return arguments;
}

std::optional<QString> ExportModel::captionsTranscript(const QString &edlPath)
{
    const project::EDLResult<project::EDL> loaded = project::EDL::load(edlPath);
    if (!loaded.ok())
        return std::nullopt;
    return captionsTranscript(loaded.value(), QFileInfo(edlPath).absolutePath());
}

std::optional<QString> ExportModel::captionsTranscript(const project::EDL &cut, const QString &folder)
{
    // The cut's own resolution keeps a relative reference inside the edit folder.
    const std::optional<QString> resolved = cut.transcriptPath(folder);
    if (!resolved)
        return std::nullopt;
    const QFileInfo info(*resolved);
    if (info.suffix() != u"json"_s)
        return resolved;
    const QString stem = info.completeBaseName();
    if (stem.endsWith(u".clean"_s))
        return resolved;
    const QString cleaned = info.absolutePath() + u'/' + stem + u".clean.json"_s;
    if (QFileInfo::exists(cleaned))
        return cleaned;
    return resolved;
}

QString ExportModel::translateConsentHint(const assistant::AssistantDestination &destination)
{
    return tr("English subtitles not sent: %1 is not allowed yet. Turn on \u201cGenerate English "
              "subtitles\u201d and "
              "allow it.")
        .arg(destination.origin);
}

QString ExportModel::translateFailureReason(const execution::EngineError &error)
{
    if (error.as<execution::EngineError::AppRefusal>())
        return error.reason();
    return execution::MessageCodes::publishFailureText(u"translate_captions"_s);
}

QString ExportModel::translateFailureReason(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const execution::EngineError &engineError) {
        return translateFailureReason(engineError);
    } catch (const SubtitleAssistantFailure &failure) {
        return failure.description();
    } catch (...) {
    }
    return execution::MessageCodes::publishFailureText(u"translate_captions"_s);
}

} // namespace lumvarde
