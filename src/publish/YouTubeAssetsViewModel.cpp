/*
 * Derives what a panel displays from the bound YouTubeAssetsModel and passes its buttons' calls on
 * to that model. No displayed value is kept here: the getters read the model afresh, so the
 * display stays current only because changes in the model are re-emitted as stateChanged or
 * progressChanged. The result row, its file name, its stale mark and the reveal action all go
 * through resultFile(), which keeps them in agreement. With no model bound the kind counts as idle
 * and there is nothing to show.
 */
#include "publish/YouTubeAssetsViewModel.h"

#include "execution/EngineFailurePresentation.h"
#include "publish/PublishTexts.h"
#include "support/EditFolder.h"
#include "ui/RevealInFiles.h"

namespace lumvarde::publish {

using Kind = YouTubeAssetsModel::StateKind;

YouTubeAssetsViewModel::YouTubeAssetsViewModel(QObject *parent) : QObject(parent) {}

void YouTubeAssetsViewModel::setModel(YouTubeAssetsModel *model)
{
    if (m_model == model)
        return;
    // The context object is the receiver of the connections below, so destroying it cuts the
    // previous model off; otherwise that model would go on signalling through this object.
    m_modelContext.reset();
    m_model = model;
    // Restarted from the new model's kind before its signals are connected, so the next arrival is
    // judged against this model and not the previous one.
    m_done.restart(kind());
    if (m_model) {
        m_modelContext = std::make_unique<QObject>();
        QObject *context = m_modelContext.get();
        connect(m_model, &YouTubeAssetsModel::stateChanged, context, [this] { onStateChanged(); });
        // These changes share one signal because the properties computed from them notify through
        // stateChanged. Progress has its own, so a tick does not re-evaluate the rest.
        for (auto signal : {&YouTubeAssetsModel::warningsChanged, &YouTubeAssetsModel::runNoteChanged,
                            &YouTubeAssetsModel::producedFileChanged, &YouTubeAssetsModel::folderFileChanged,
                            &YouTubeAssetsModel::folderFileStaleChanged})
            connect(m_model, signal, context, [this] { Q_EMIT stateChanged(); });
        connect(m_model, &YouTubeAssetsModel::pctChanged, context, [this] { Q_EMIT progressChanged(); });
    }
    Q_EMIT modelChanged();
    Q_EMIT stateChanged();
    Q_EMIT progressChanged();
}

YouTubeAssetsModel::StateKind YouTubeAssetsViewModel::kind() const
{
    return m_model ? m_model->stateKind() : Kind::Idle;
}

void YouTubeAssetsViewModel::onStateChanged()
{
    // Taken before emitting, since a slot on stateChanged may start another run or bind another
    // model and so change kind(). produced() comes last, when listeners have already been told to
    // reread the properties.
    const bool becameDone = m_done.arrived(kind());
    Q_EMIT stateChanged();
    if (becameDone)
        Q_EMIT produced();
}

bool YouTubeAssetsViewModel::generating() const
{
    return kind() == Kind::Generating;
}

std::optional<QString> YouTubeAssetsViewModel::resultFile() const
{
    if (!m_model)
        return std::nullopt;
    if (kind() == Kind::Done)
        return m_model->producedFile();
    // Nothing run in this launch: the file the folder holds.
    if (kind() == Kind::Idle)
        return m_model->folderFile();
    // Generating, failed and not approved offer no file, even when the folder holds one.
    return std::nullopt;
}

bool YouTubeAssetsViewModel::showResult() const
{
    return resultFile().has_value();
}

QString YouTubeAssetsViewModel::resultFileName() const
{
    const std::optional<QString> file = resultFile();
    return file ? PublishTexts::fileName(*file) : QString();
}

bool YouTubeAssetsViewModel::resultStale() const
{
    const std::optional<QString> file = resultFile();
    // A file just produced is stale only if it is also the folder's file by path; `file` has a
    // value here, so an empty folderFile() never matches.
    return file && m_model && file == m_model->folderFile() && m_model->folderFileStale();
}

QStringList YouTubeAssetsViewModel::warningsToShow() const
{
    if (kind() == Kind::Idle || kind() == Kind::Done)
        return m_model ? m_model->warnings() : QStringList();
    return {};
}

bool YouTubeAssetsViewModel::showRunNote() const
{
    return m_model && !generating() && m_model->runNote().has_value();
}

execution::FailureCard YouTubeAssetsViewModel::failure() const
{
    // Without a model kind() is Idle, so the first test returns before m_model is dereferenced.
    if (kind() != Kind::Failed || !m_model->state().error())
        return {};
    return execution::failureCard(m_model->state().error(), execution::EngineFailureContext::YoutubeTexts);
}

bool YouTubeAssetsViewModel::notApprovedLine() const
{
    return kind() == Kind::NotApproved;
}

QString YouTubeAssetsViewModel::generateButtonTitle() const
{
    // After a failed run the title is the plain "Create" one, even over a folder that already
    // holds the file.
    if (kind() == Kind::Done || (kind() == Kind::Idle && m_model && m_model->folderFile()))
        //: The generate button after a successful run
        return tr("Create again");
    //: The generate button of the YouTube assets panel
    return tr("Create %1").arg(support::EditFolder::name(support::EditFile::youtubeMd));
}

QString YouTubeAssetsViewModel::percentText() const
{
    return PublishTexts::percentText(m_model ? m_model->pct() : 0);
}

double YouTubeAssetsViewModel::progressValue() const
{
    return PublishTexts::clampedPercent(m_model ? m_model->pct() : 0);
}

void YouTubeAssetsViewModel::generate()
{
    if (m_model)
        m_model->startGenerate();
}

void YouTubeAssetsViewModel::cancel()
{
    if (m_model)
        m_model->cancel();
}

void YouTubeAssetsViewModel::revealResult() const
{
    if (const std::optional<QString> file = resultFile())
        ui::revealInFiles(*file);
}

} // namespace lumvarde::publish

#include "moc_YouTubeAssetsViewModel.cpp"
