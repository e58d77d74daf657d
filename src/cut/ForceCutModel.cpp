/*
 * Sends the marked time ranges to the engine's redact step and accepts its success only after the
 * file on disk confirms it. recompute() copies the ranges, runs the step through the tracked job
 * base, then has a file worker call readBackFailure() on the saved cut. That check is static and
 * works on copies, so the worker shares no state with the model. A guard is tested after each wait
 * before the model is touched again. The reload hook comes last, and follows a failed step only
 * when the bytes of the cut differ from those before the run.
 */
#include "cut/ForceCutModel.h"
#include "execution/Run.h"

#include "cut/FileWorkers.h"
#include "execution/requests/RedactRequest.h"
#include "project/CutDocument.h"
#include "support/ClockText.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QPointer>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

constexpr double tolerance = 1e-6;

QString rangeText(const ForceCutModel::Range &range)
{
    return support::formatTimecode(range.start) + u"–"_s + support::formatTimecode(range.end);
}

execution::EngineError proofError(const QString &message)
{
    return execution::EngineError::helper(execution::stepName(execution::EngineStep::redact), message, true);
}

} // namespace

ForceCutModel::ForceCutModel(execution::EngineClient engine, support::EditFolder folder,
                             std::optional<QString> source, execution::EngineClient::CutGrade grade,
                             double pollInterval, support::ActiveJobRegistry &registry, QObject *parent)
    : TrackedJobModel(std::move(engine), std::move(folder), pollInterval, registry,
                      project::EDLWriteStep{
                          u"forceCut"_s,
                          tr("the redaction", "the step that holds the cut while marked ranges are removed")},
                      parent),
      m_source(std::move(source)), m_grade(grade)
{
}

void ForceCutModel::setWarningMessage(const std::optional<QString> &text)
{
    if (support::assignIfChanged(m_warningMessage, text))
        Q_EMIT warningMessageChanged();
}

void ForceCutModel::addRange(double start, double end)
{
    // Written as !(start < end) so that a NaN on either side is refused along with empty and
    // reversed ranges; 4.0 to 4.0 adds nothing.
    if (!(start < end))
        return;
    m_ranges.append(Range{QUuid::createUuid(), start, end});
    Q_EMIT rangesChanged();
    // A failure on show belongs to the earlier list of ranges, so a new range clears it; other
    // states stay as they are.
    if (stateKind() == StateKind::Failed) {
        setState(State::idle());
        setMessage(std::nullopt);
    }
}

void ForceCutModel::removeRange(qsizetype index)
{
    if (index < 0 || index >= m_ranges.size())
        return;
    m_ranges.removeAt(index);
    Q_EMIT rangesChanged();
}

// Runs two separate proofs for each range: no kept segment overlaps it, and the redaction marks
// cover it without a gap. The first failure found is returned, so a message names one range even
// when several fail.
std::optional<execution::EngineError>
ForceCutModel::readBackFailure(const support::EditFolder &folder, const QList<Range> &ranges,
                               const std::optional<execution::Job::FileStamp> &writtenSince)
{
    const QString unreadable =
        tr("The redaction reported success, but the saved cut could not be read back: %1 Apply the redaction "
           "again.",
           "Force-cut redaction: the engine said done, but the EDL on disk could not be read to confirm it");
    if (writtenSince && !execution::Job::isNonEmptyFile(folder.cut(), writtenSince))
        return proofError(unreadable.arg(
            execution::Job::missingFileError(execution::stepName(execution::EngineStep::redact), folder.cut())
                .detail()));
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (!read.edl)
        return proofError(unreadable.arg(read.error()));
    const project::EDL &edl = *read.edl;
    // A sorted copy: the sweep below walks the marks once from left to right and stops at the
    // first gap, which is right only when the starts ascend.
    QList<project::CutSpan> marks = edl.audit.redactSpans;
    std::sort(marks.begin(), marks.end(),
              [](const project::CutSpan &a, const project::CutSpan &b) { return a.start < b.start; });
    for (const Range &range : ranges) {
        // For a range 10–12, a kept segment 11.5–15 overlaps and fails the proof, while one from
        // 12 to 15 only touches the end and passes (12 < 11.999999 is false).
        for (const project::Segment &segment : edl.segments) {
            if (segment.keep && segment.startS < range.end - tolerance &&
                range.start + tolerance < segment.endS)
                return proofError(
                    tr("The redaction reported success, but the saved cut still keeps %1. That part "
                       "would stay in the video. Apply the redaction again.",
                       "Force-cut redaction: the engine said done, but the EDL on disk still keeps "
                       "part of the marked window; names the window")
                        .arg(rangeText(range)));
        }
        // Marks are required only inside the source's length. With 60 s of source, 58–65 is
        // checked as 58–60, and 70–75 shrinks to 60–60 and needs no mark.
        const double duration = edl.source.durationS;
        const double low = std::max(std::min(range.start, duration), 0.0);
        const double high = std::min(range.end, duration);
        if (!(high > low))
            continue;
        // The cursor is the point up to which the range is known to be marked. For 10–14 with
        // marks 9–12 and 12–15 it moves 10, 12, 15 and the range is covered; with 9–12 and 13–15
        // it stops at 12, since 12.000001 < 13 shows a gap.
        double cursor = low;
        bool covered = false;
        for (const project::CutSpan &mark : marks) {
            if (cursor + tolerance < mark.start)
                break;
            cursor = std::max(cursor, mark.end);
            if (cursor >= high - tolerance) {
                covered = true;
                break;
            }
        }
        if (!covered)
            return proofError(
                tr("The redaction reported success, but the saved cut does not mark %1 as redacted. "
                   "If that part were switched back to keep, it would be in the video. Apply the "
                   "redaction again.",
                   "Force-cut redaction: the engine said done, but the EDL on disk lacks the redaction "
                   "mark that stops the window from being kept again; names the window")
                    .arg(rangeText(range)));
    }
    return std::nullopt;
}

QCoro::Task<> ForceCutModel::recompute()
{
    if (m_ranges.isEmpty())
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // One copy serves both the request and the later proof, so ranges added or removed while the
    // step runs do not change what is proved.
    const QList<Range> ranges = m_ranges;
    QList<QPair<double, double>> forceCuts;
    for (const Range &range : ranges)
        forceCuts.append({range.start, range.end});
    RunPlan plan;
    plan.step = execution::EngineStep::redact;
    plan.failureLog = u"force-cut redact failed: %1"_s;
    plan.noTerminalReason = u"force-cut redact did not reach a terminal state"_s;
    plan.request = [this, forceCuts](const CutBefore &) {
        return execution::requests::RedactRequest{folder().cut(), forceCuts, m_source, std::nullopt}
            .request();
    };
    // Cleared with the running state; a refused run leaves every text as it was.
    if (!project::CutRegistry::refusal(folder(), project::CutOwner::surface()))
        setWarningMessage(std::nullopt);
    QCoro::Task<Run> running = runTracked(std::move(plan));
    const Run run = co_await std::move(running);
    if (!alive.still() || run.outcome == Outcome::Refused || run.outcome == Outcome::Stale)
        co_return;
    const support::EditFolder cutFolder = folder();
    bool reload = false;
    if (run.outcome == Outcome::Failed) {
        if (!run.job || !run.job->state().isTerminal())
            co_return;
        // A step that failed after rewriting the cut still changed what the review shows.
        QFuture<std::optional<QByteArray>> reading = fileWorker(FileWork::forceCutProofs).run([cutFolder] {
            return project::CutDocument::readNow(cutFolder).bytes;
        });
        const std::optional<QByteArray> after = co_await reading;
        if (!alive.still())
            co_return;
        // Both sides are optional, so a cut whose bytes could be read on only one side of the run
        // counts as changed too.
        reload = after != run.before.bytes;
    } else {
        const std::optional<execution::Job::FileStamp> stamp = run.before.stamp;
        QFuture<std::optional<execution::EngineError>> proving =
            fileWorker(FileWork::forceCutProofs).run([cutFolder, ranges, stamp] {
                return readBackFailure(cutFolder, ranges, stamp);
            });
        const std::optional<execution::EngineError> failure = co_await proving;
        // Two guards: the model must still exist, and this run must still be the current one, or
        // its result would overwrite that of a later run.
        if (!alive.still() || !run.guard.still())
            co_return;
        if (failure) {
            qCCritical(Log::engine).noquote()
                << u"force-cut redact read-back failed: %1"_s.arg(Log::priv(failure->description()));
            setState(State::failed(*failure));
        } else {
            QStringList info;
            QStringList warnings;
            // Two notice codes are plain information and go to the message; every other code,
            // including one not known here, becomes a warning.
            for (const execution::EngineNotice &notice : run.job->notices()) {
                if (notice.code == u"untranscribed_speech_kept"_s ||
                    notice.code == u"redact_edge_word_boundary"_s)
                    info.append(notice.text);
                else
                    warnings.append(notice.text);
            }
            setState(State::succeeded());
            setMessage(info.isEmpty() ? std::nullopt : std::optional(info.join(u'\n')));
            setWarningMessage(warnings.isEmpty() ? std::nullopt : std::optional(warnings.join(u'\n')));
        }
        // Set for a failed proof too: the step reported success, so the file may hold a new cut
        // even if it is not the one wanted.
        reload = true;
    }
    if (!reload)
        co_return;
    const Reload hook = onReloaded();
    QCoro::Task<> reloading = hook();
    co_await std::move(reloading);
}

} // namespace lumvarde::cut

#include "moc_ForceCutModel.cpp"
