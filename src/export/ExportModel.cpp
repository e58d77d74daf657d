#include "export/ExportModel.h"

#include "export/ExportChain.h"
#include "export/ExportSubtitles.h"
#include "export/ModelState.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/Property.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde {

bool ExportModel::State::isRunning() const
{
    switch (kind()) {
    case StateKind::RenderingMP4:
    case StateKind::MixingMusic:
    case StateKind::RenderingMaster:
    case StateKind::ExportingCaptions:
    case StateKind::TranslatingCaptions:
        return true;
    default:
        return false;
    }
}

ExportModel::ExportModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)),
      m_chain(new ExportChain(*this)), m_subtitles(std::make_unique<ExportSubtitles>(*this, *m_chain))
{
    if (!m_setup.currentIdentity)
        m_setup.currentIdentity = &project::SourceRelinkService::identity;
    if (!m_setup.sourceExists)
        m_setup.sourceExists = [](const QString &path) { return QFileInfo::exists(path); };
    setLoudnessProfile(u"youtube"_s);
    setMusicBed(true);
    setMusicMood(u"focus"_s);
    setMusicBedVolume(0.25);
    setCaptionsPolish(true);
    setCaptionsGlossary(true);
    for (auto signal :
         {&ExportModel::loudnessProfileChanged, &ExportModel::musicBedChanged, &ExportModel::musicMoodChanged,
          &ExportModel::musicBedVolumeChanged, &ExportModel::captionsPolishChanged,
          &ExportModel::captionsGlossaryChanged, &ExportModel::translateEnglishChanged})
        connect(this, signal, this, &ExportModel::optionsChanged);
    connect(m_chain, &execution::Run::stateChanged, this, [this] {
        if (m_chain->cancelled())
            settleCancel();
    });
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
}

ExportModel::~ExportModel() = default;

void ExportModel::adoptAutoExportSettings(const preferences::Settings &settings)
{
    setMusicBed(settings.publishing()->autoExportMusicBed());
    setTranslateEnglish(settings.publishing()->autoExportTranslateEnglish());
}

QString ExportModel::editFile(const QString &name) const
{
    return m_setup.folder.fileNamed(name);
}

QString ExportModel::editFile(support::EditFile file) const
{
    return editFile(support::EditFolder::name(file));
}

QDateTime ExportModel::now() const
{
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<> ExportModel::exportCut(bool includeMaster)
{
    return m_chain->exportCut(includeMaster);
}

void ExportModel::startExport(bool includeMaster)
{
    support::detach(exportCut(includeMaster));
}

void ExportModel::cancel()
{
    if (m_chain->isRunning()) {
        // Its cancelled state settles the model, as a cancel of the run from the view does.
        m_chain->cancel();
        return;
    }
    m_chain->abandonStart();
    settleCancel();
}

void ExportModel::settleCancel()
{
    // The stopped step's child may take a moment to exit; it is watched until it has.
    if (const std::shared_ptr<execution::Job> job = m_chain->sharedJob()) {
        setStoppingJob(job);
        m_chain->setJob(nullptr);
    }
    if (m_state.isRunning()) {
        setState(State());
        m_chain->setMessage({});
    }
    m_chain->stopWatchingStep();
    tellStage(std::nullopt);
}

bool ExportModel::hasRunningJob() const
{
    return m_state.isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

const std::shared_ptr<execution::Job> &ExportModel::activeJob() const
{
    return m_chain->sharedJob();
}

void ExportModel::collectWarnings(const execution::Job &job)
{
    const QStringList jobWarnings = job.warnings();
    if (jobWarnings.isEmpty())
        return;
    const QString label = ExportChain::stepLabel(job.step());
    for (const QString &warning : jobWarnings)
        m_warnings.append(label + u": "_s + warning);
    Q_EMIT warningsChanged();
}

void ExportModel::setAsidePreviousMP4()
{
    const QString mp4 = editFile(support::EditFile::render);
    if (!QFileInfo::exists(mp4) && !QFileInfo(mp4).isSymLink())
        return;
    const QString previous = editFile(support::EditFile::previousRender);
    if (::rename(QFile::encodeName(mp4).constData(), QFile::encodeName(previous).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        appendWarning(tr("The older MP4 could not be set aside. Do not upload it: %1").arg(reason));
        return;
    }
    if (m_renderedMP4 && QDir::cleanPath(*m_renderedMP4) == mp4)
        setRenderedMP4(std::nullopt);
    appendWarning(tr("The older MP4 belongs to a previous cut and has been set aside as %1.")
                      .arg(support::EditFolder::name(support::EditFile::previousRender)));
}

void ExportModel::setAsideExportOutputs(bool includesMaster)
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
    setEnSrt(std::nullopt);
}

// --- English subtitles, for the export pane ---

bool ExportModel::translateIsOnDevice() const
{
    return m_setup.subtitles && m_setup.subtitles->selectedIsOnDevice();
}

QString ExportModel::translateToggleLabel() const
{
    if (translateIsOnDevice() || !m_setup.subtitles)
        return tr("Generate English subtitles (on this computer)");
    const assistant::AssistantDestination destination = m_setup.subtitles->selectedDestination();
    return tr("Generate English subtitles (via %1)").arg(m_setup.subtitles->displayLabel(destination));
}

std::optional<assistant::AssistantDestination> ExportModel::translateConsentToAsk(bool turningOn) const
{
    if (!turningOn || !m_setup.subtitles)
        return std::nullopt;
    const assistant::AssistantDestination destination = m_setup.subtitles->selectedDestination();
    if (m_setup.subtitles->permits(destination, translateIsOnDevice()))
        return std::nullopt;
    return destination;
}

// --- Setters ---

void ExportModel::setState(State state)
{
    const bool wasRunningJob = hasRunningJob();
    if (!support::assignIfChanged(m_state, std::move(state)))
        return;
    if (m_state.kind() == StateKind::Failed)
        m_failedAt = now();
    else
        m_failedAt.reset();
    // The export's outcome settles its run.
    if (m_chain->isRunning() && m_state.kind() == StateKind::Failed)
        m_chain->fail(m_state.error() ? m_state.error()->reason() : QString());
    else if (m_chain->isRunning() && m_state.kind() == StateKind::Done)
        m_chain->succeed();
    Q_EMIT stateChanged();
    if (wasRunningJob != hasRunningJob())
        Q_EMIT hasRunningJobChanged();
}

void ExportModel::clearWarnings()
{
    if (m_warnings.isEmpty())
        return;
    m_warnings.clear();
    Q_EMIT warningsChanged();
}

void ExportModel::appendWarning(const QString &warning)
{
    m_warnings.append(warning);
    Q_EMIT warningsChanged();
}

void ExportModel::setStoppingJob(std::shared_ptr<execution::Job> job)
{
    if (m_stoppingJob == job)
        return;
    if (m_stoppingJob)
        disconnect(m_stoppingJob.get(), nullptr, this, nullptr);
    m_stoppingJob = std::move(job);
    if (m_stoppingJob)
        connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this, &ExportModel::hasRunningJobChanged);
}

void ExportModel::setBroll(const std::optional<QString> &summary, bool hasDrops)
{
    m_brollHasDrops = hasDrops;
    storeAndNotify(this, m_brollSummary, summary, &ExportModel::brollSummaryChanged);
}

void ExportModel::tellStage(std::optional<pipeline::PipelineStage> stage)
{
    if (m_onRunningStageChanged)
        m_onRunningStageChanged(stage);
}

} // namespace lumvarde
