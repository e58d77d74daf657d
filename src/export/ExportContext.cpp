/*
 * Keeps the state that the steps of an export share in order: it clears it for a new run,
 * announces the stage, rereads the cut and moves older output files out of the way. beginExport
 * has to run before the values of a new export are stored. What happens to an older MP4 is
 * reported through the outcome as a warning.
 */
#include "export/ExportContext.h"

#include "export/ExportChain.h"
#include "export/ExportOutcome.h"
#include "project/CutDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

// The revision the owner holds, none while it holds no readable file.
std::optional<QString> heldRevision(const project::CutDocument &cut)
{
    if (cut.revision().isEmpty())
        return std::nullopt;
    return cut.revision();
}

} // namespace

void ExportContext::beginExport(ExportOptions chosen, bool master)
{
    options = std::move(chosen);
    includeMaster = master;
    // The cut and the watch are not touched here; the chain replaces the watch itself.
    source.reset();
    startDigest.reset();
    renderStamp.reset();
    delivered.reset();
    fallbackFailure.reset();
    captionsTranscript.reset();
}

void ExportContext::tellStage(std::optional<pipeline::PipelineStage> stage)
{
    // The observer hears each call, even one that repeats a stage. The at-work note goes out only
    // on a change: Render, none and none again give two notes, so both a cancel and the end of a
    // run may report none.
    if (onRunningStageChanged)
        onRunningStageChanged(stage);
    if (atWork != stage.has_value()) {
        // Set before the callback, so a listener that reads atWork sees the new value.
        atWork = stage.has_value();
        if (onAtWorkChanged)
            onAtWorkChanged();
    }
}

QString ExportContext::editFile(support::EditFile file) const
{
    return editFile(support::EditFolder::name(file));
}

QString ExportContext::editFile(const QString &name) const
{
    return setup.folder.fileNamed(name);
}

QDateTime ExportContext::now() const
{
    return setup.now ? setup.now() : QDateTime::currentDateTimeUtc();
}

// Takes its own share of the document, which keeps it alive through the wait even if the context
// lets go of it.
QCoro::Task<std::optional<QString>> ExportContext::rereadCut(std::shared_ptr<project::CutDocument> cut)
{
    QCoro::Task<> refreshing = cut->refresh();
    co_await std::move(refreshing);
    co_return heldRevision(*cut);
}

void ExportContext::collectWarnings(const execution::Job &job)
{
    const QStringList jobWarnings = job.warnings();
    if (jobWarnings.isEmpty())
        return;
    const QString label = ExportChain::stepLabel(job.step());
    for (const QString &warning : jobWarnings)
        outcome.appendWarning(label + u": "_s + warning);
}

void ExportContext::setAsidePreviousMP4()
{
    const QString mp4 = editFile(support::EditFile::render);
    // exists() follows links and says no for a dangling one, so the link itself is tested too.
    if (!QFileInfo::exists(mp4) && !QFileInfo(mp4).isSymLink())
        return;
    const QString previous = editFile(support::EditFile::previousRender);
    // On POSIX systems this replaces a file set aside earlier, which QFile::rename would refuse to
    // do.
    if (::rename(QFile::encodeName(mp4).constData(), QFile::encodeName(previous).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        outcome.appendWarning(tr("The older MP4 could not be set aside. Do not upload it: %1").arg(reason));
        return;
    }
    // The outcome forgets its path only when it named the file just moved; a master delivered in
    // its place stays listed.
    if (outcome.renderedMP4() && QDir::cleanPath(*outcome.renderedMP4()) == mp4)
        outcome.setRenderedMP4(std::nullopt);
    outcome.appendWarning(tr("The older MP4 belongs to a previous cut and has been set aside as %1.")
                              .arg(support::EditFolder::name(support::EditFile::previousRender)));
}

void ExportContext::setAsideExportOutputs(bool includesMaster)
{
    setAsidePreviousMP4();
    QList<support::EditFile> outputs{support::EditFile::captions, support::EditFile::webCaptions,
                                     support::EditFile::englishCaptions};
    if (includesMaster)
        outputs << support::EditFile::master;
    for (const support::EditFile output : std::as_const(outputs)) {
        const QString name = support::EditFolder::name(output);
        const QString path = editFile(name);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        const QString aside = editFile(u"previous."_s + name);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            QFile::remove(path); // no output of an earlier cut may stay under a delivery name
    }
    outcome.setEnSrt(std::nullopt);
}

} // namespace lumvarde
