/*
 * Has the engine mix music into a file of its own, then swaps that file into the delivery path by
 * renaming, so the delivered MP4 stays untouched until the mix has been checked. Before the swap
 * the cut is read again and its digest compared with the one from the start of the export. Trouble
 * with the music itself ends as a music warning in the outcome, while a changed cut is passed back
 * to work, which refuses the export.
 */
#include "export/steps/MusicBedStep.h"

#include "execution/requests/MusicBedRequest.h"
#include "export/ExportContext.h"
#include "export/ExportLog.h"
#include "export/ExportOutcome.h"
#include "support/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

// On failure the text for errno goes to `reason`; a caller that has no use for it passes null.
bool renameFile(const QString &from, const QString &to, QString *reason)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

MusicBedStep::MusicBedStep(ExportContext &context)
    : ExportStep(tr("Background music", "Export step label"), StateKind::MixingMusic, context)
{
}

QCoro::Task<> MusicBedStep::work(execution::RunGuard guard)
{
    // Music is only added to an MP4.
    if (context().fallbackFailure)
        co_return;
    QCoro::Task<bool> mixing = mix(guard);
    const bool unchanged = co_await std::move(mixing);
    // True stands for more than added music: it also covers music not asked for and music given up
    // with a warning. None of these may fail the export.
    if (!guard.still() || unchanged)
        co_return;
    // The render was made from a cut that is no longer the cut: it must not stay the delivery
    // file, just as at the final proof.
    QCoro::Task<> refusing = refuseChangedCut(guard, context().includeMaster);
    co_await std::move(refusing);
}

QCoro::Task<bool> MusicBedStep::mix(execution::RunGuard guard)
{
    ExportContext &c = context();
    // Comes before the option check, so a warning already set is dropped even when this export
    // wants no music.
    outcome().setMusicWarning(std::nullopt);
    if (!c.options.musicBed)
        co_return true;
    show();
    const QString mp4 = c.editFile(support::EditFile::render);
    const QString music = c.editFile(support::EditFile::musicRender);
    const QString dry = c.editFile(support::EditFile::dryRender);
    // The check after the mix compares no stamp, so a leftover file would pass as this run's
    // output.
    QFile::remove(music);

    const std::shared_ptr<execution::Job> job =
        startWatched(execution::requests::MusicBedRequest{mp4, music, c.options.musicMood, std::nullopt,
                                                          c.options.musicBedVolume}
                         .request(),
                     guard);
    // Uses follow and not runEngineStep, which would show the export as failed when the mix does
    // not succeed.
    QCoro::Task<execution::Job::State> following = follow(guard, job);
    const execution::Job::State ended = co_await std::move(following);
    if (!guard.still())
        co_return true;

    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        outcome().setMusicWarning(tr("Background music: the step did not reach a terminal state"));
        co_return true;
    case execution::Job::StateKind::Failed: {
        // A failed state may carry no error; a launch failure for the module then gives the
        // warning its reason.
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::musicBed), {}));
        exportlog::failure("music_bed failed (soft-fail \u2014 export still succeeds):", error.description());
        outcome().setMusicWarning(tr("Background music could not be added: %1").arg(error.reason()));
        QFile::remove(music);
        co_return true;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }
    if (!support::paths::isNonEmptyFile(music)) {
        exportlog::failure("music_bed reported success but produced no file:", music);
        outcome().setMusicWarning(
            tr("Background music reported success, but the file is missing or empty: %1").arg(music));
        QFile::remove(music);
        co_return true;
    }
    QCoro::Task<std::optional<QString>> rereading = ExportContext::rereadCut(c.cut);
    const std::optional<QString> digest = co_await std::move(rereading);
    if (!guard.still())
        co_return true;
    // The swap needs both digests, and they must match; a digest missing on either side counts as
    // a changed cut.
    if (!c.startDigest || !digest || *digest != *c.startDigest) {
        QFile::remove(music);
        co_return false;
    }
    // The swap takes two renames: the MP4 becomes the dry cut, then the mix becomes the MP4. If
    // the first fails, the MP4 is still in its place and only the mix is dropped.
    QFile::remove(dry);
    QString reason;
    if (!renameFile(mp4, dry, &reason)) {
        outcome().setMusicWarning(
            tr("Background music: could not set aside the dry cut (%1); the export stays without music")
                .arg(reason));
        QFile::remove(music);
        co_return true;
    }
    if (renameFile(music, mp4, &reason))
        co_return true;
    // The first rename left the delivery path empty, so the dry cut is moved back. Passing null
    // keeps the failed swap's error in `reason` for the warning.
    renameFile(dry, mp4, nullptr);
    outcome().setMusicWarning(
        tr("Background music: could not replace the delivery file (%1); the export stays without music")
            .arg(reason));
    QFile::remove(music);
    co_return true;
}

} // namespace lumvarde

#include "moc_MusicBedStep.cpp"
