#include "export/ExportModel.h"

#include "export/ModelState.h"
#include "pipeline/PipelineFactorStore.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "preferences/Settings.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
      m_editDir(QDir::cleanPath(m_setup.editDir))
{
    if (!m_setup.currentIdentity)
        m_setup.currentIdentity = &project::SourceRelinkService::identity;
    if (!m_setup.sourceExists)
        m_setup.sourceExists = [](const QString &path) { return QFileInfo::exists(path); };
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
    return m_editDir + u'/' + name;
}

QDateTime ExportModel::now() const
{
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

void ExportModel::startExport(bool includeMaster)
{
    exportCut(includeMaster);
}

void ExportModel::cancel()
{
    if (m_activeJob)
        setStoppingJob(m_activeJob);
    if (m_translateCancel) {
        m_translateCancel->cancel();
        m_translateCancel.reset();
    }
    if (m_activeJob) {
        m_activeJob->cancelReader();
        setActiveJob(nullptr);
    }
    ++m_runToken;
    if (m_state.isRunning()) {
        setState(State());
        setMessage(std::nullopt);
    }
    m_stepStartedAt.reset();
    tellStage(std::nullopt);
}

bool ExportModel::hasRunningJob() const
{
    return m_state.isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

std::optional<pipeline::PipelinePhaseRow::Running> ExportModel::renderStatus(const QDateTime &at) const
{
    if (!m_state.isRunning() || !m_stepStartedAt)
        return std::nullopt;
    pipeline::PipelineTimeEstimate::RunningStage stage;
    stage.stage = pipeline::PipelineStage::Render;
    stage.baseDuration = m_keptDurationSeconds;
    const std::optional<double> learned =
        m_setup.factors ? m_setup.factors->factor(pipeline::PipelineStage::Render) : std::optional<double>();
    stage.factor = pipeline::PipelineTimeEstimate::effectiveFactor(pipeline::PipelineStage::Render, learned);
    stage.startedAt = m_stepStartedAt;
    stage.lastEventAt = m_stepLastEventAt;
    stage.heartbeatSeen = m_stepHeartbeatSeen;
    stage.pct = m_pct;
    stage.pctUpdatedAt = m_stepPctUpdatedAt;
    return pipeline::PipelineTimeEstimate::running(stage, at);
}

void ExportModel::mirror(const execution::Job &job)
{
    // The engine's number is shown as a percentage; whatever it sent, the row stays within 0-100.
    double pct = job.pct();
    if (!std::isfinite(pct))
        pct = 0;
    pct = std::clamp(pct, 0.0, 100.0);
    if (pct != m_pct)
        m_stepPctUpdatedAt = now();
    setPct(pct);
    setMessage(job.message());
    m_stepLastEventAt = job.lastEventAt();
    if (job.heartbeatSeen())
        m_stepHeartbeatSeen = true;
}

void ExportModel::collectWarnings(const execution::Job &job)
{
    const QStringList jobWarnings = job.warnings();
    if (jobWarnings.isEmpty())
        return;
    const QString label = stepLabel(job.step());
    for (const QString &warning : jobWarnings)
        m_warnings.append(label + u": "_s + warning);
    Q_EMIT warningsChanged();
}

void ExportModel::setAsidePreviousMP4()
{
    const QString mp4 = editFile(u"render.mp4"_s);
    if (!QFileInfo::exists(mp4) && !QFileInfo(mp4).isSymLink())
        return;
    const QString previous = editFile(u"render.previous.mp4"_s);
    if (::rename(QFile::encodeName(mp4).constData(), QFile::encodeName(previous).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        appendWarning(tr("The older MP4 could not be set aside. Do not upload it: %1").arg(reason));
        return;
    }
    if (m_renderedMP4 && QDir::cleanPath(*m_renderedMP4) == mp4)
        setRenderedMP4(std::nullopt);
    appendWarning(
        tr("The older MP4 belongs to a previous cut and has been set aside as render.previous.mp4."));
}

void ExportModel::setAsideExportOutputs(bool includesMaster)
{
    setAsidePreviousMP4();
    QStringList names{u"final.srt"_s, u"final.vtt"_s, u"final.en.srt"_s};
    if (includesMaster)
        names << u"master.mov"_s;
    for (const QString &name : std::as_const(names)) {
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

std::optional<QString> ExportModel::writePrivateAnswers(const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const std::optional<QString> base = support::paths::privateTempDir();
    if (!base)
        return fail(tr("The private temporary folder cannot be used."));
    const QString folder =
        *base + u"/lumvarde-translate-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray folderName = QFile::encodeName(folder);
    if (::mkdir(folderName.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The umask may have taken bits away, never added any; make the mode exact.
    ::chmod(folderName.constData(), 0700);
    const QString file = folder + u"/translations.json"_s;
    const QByteArray fileName = QFile::encodeName(file);
    const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int code = errno;
        ::rmdir(folderName.constData());
        return fail(QString::fromLocal8Bit(std::strerror(code)));
    }
    int code = 0;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (n == 0) {
            code = EIO;
            break;
        }
        written += n;
    }
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(fileName.constData());
        ::rmdir(folderName.constData());
        return fail(tr("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(code))));
    }
    return file;
}

// --- Setters ---

void ExportModel::setState(State state)
{
    const bool wasRunningJob = hasRunningJob();
    if (!assignIfChanged(m_state, std::move(state)))
        return;
    if (m_state.kind() == StateKind::Failed)
        m_failedAt = now();
    else
        m_failedAt.reset();
    Q_EMIT stateChanged();
    if (wasRunningJob != hasRunningJob())
        Q_EMIT hasRunningJobChanged();
}

void ExportModel::setPct(double pct)
{
    if (!assignIfChanged(m_pct, pct))
        return;
    Q_EMIT pctChanged();
}

void ExportModel::setMessage(const std::optional<QString> &message)
{
    if (!assignIfChanged(m_message, message))
        return;
    Q_EMIT messageChanged();
}

void ExportModel::setRenderedMP4(const std::optional<QString> &path)
{
    if (!assignIfChanged(m_renderedMP4, path))
        return;
    Q_EMIT renderedMP4Changed();
}

void ExportModel::appendWarning(const QString &warning)
{
    m_warnings.append(warning);
    Q_EMIT warningsChanged();
}

void ExportModel::setMusicWarning(const std::optional<QString> &warning)
{
    if (!assignIfChanged(m_musicWarning, warning))
        return;
    Q_EMIT musicWarningChanged();
}

void ExportModel::setTranslateWarning(const std::optional<QString> &warning)
{
    if (!assignIfChanged(m_translateWarning, warning))
        return;
    Q_EMIT translateWarningChanged();
}

void ExportModel::setTranslateRunNote(const std::optional<QString> &note)
{
    if (!assignIfChanged(m_translateRunNote, note))
        return;
    Q_EMIT translateRunNoteChanged();
}

void ExportModel::setEnSrt(const std::optional<QString> &path)
{
    if (!assignIfChanged(m_enSrt, path))
        return;
    Q_EMIT enSrtChanged();
}

void ExportModel::setActiveJob(std::shared_ptr<execution::Job> job)
{
    if (!assignIfChanged(m_activeJob, std::move(job)))
        return;
    Q_EMIT activeJobChanged();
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

void ExportModel::setBrollSummary(const std::optional<QString> &summary)
{
    if (!assignIfChanged(m_brollSummary, summary))
        return;
    Q_EMIT brollSummaryChanged();
}

void ExportModel::tellStage(std::optional<pipeline::PipelineStage> stage)
{
    if (m_onRunningStageChanged)
        m_onRunningStageChanged(stage);
}

void ExportModel::setLoudnessProfile(const QString &profile)
{
    if (!assignIfChanged(m_loudnessProfile, profile))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setMusicBed(bool on)
{
    if (!assignIfChanged(m_musicBed, on))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setMusicMood(const QString &mood)
{
    if (!assignIfChanged(m_musicMood, mood))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setMusicBedVolume(double volume)
{
    if (!assignIfChanged(m_musicBedVolume, volume))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setCaptionsPolish(bool on)
{
    if (!assignIfChanged(m_captionsPolish, on))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setCaptionsGlossary(bool on)
{
    if (!assignIfChanged(m_captionsGlossary, on))
        return;
    Q_EMIT optionsChanged();
}

void ExportModel::setTranslateEnglish(bool on)
{
    if (!assignIfChanged(m_translateEnglish, on))
        return;
    Q_EMIT optionsChanged();
}

} // namespace lumvarde
