/*
 * Presents the finished export to the pane by asking the model on each call, so it keeps no copy
 * of the results. The text getters and the reveal calls go through shown() first, which also
 * ensures that the model and its video path exist before they are dereferenced. The model signals
 * connected in setModel all become the one changed().
 */
#include "export/ExportDelivery.h"

#include "ui/RevealInFiles.h"

#include <QFileInfo>

namespace lumvarde {

ExportDelivery::ExportDelivery(QObject *parent) : QObject(parent), m_reveal(ui::revealInFiles) {}

void ExportDelivery::setModel(ExportModel *model)
{
    if (m_model == model)
        return;
    // Without this, later changes of the old model would still refresh a pane that shows another
    // one.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        for (auto signal : {&ExportModel::stateChanged, &ExportModel::renderedMP4Changed,
                            &ExportModel::enSrtChanged, &ExportModel::brollSummaryChanged,
                            &ExportModel::translateRunNoteChanged, &ExportModel::musicWarningChanged,
                            &ExportModel::translateWarningChanged, &ExportModel::warningsChanged})
            connect(m_model, signal, this, &ExportDelivery::changed);
    }
    // Sent for a null model too, so that the pane empties.
    Q_EMIT changed();
}

bool ExportDelivery::shown() const
{
    return m_model && m_model->stateKind() == ExportModel::StateKind::Done && m_model->renderedMP4();
}

QString ExportDelivery::renderedName() const
{
    return shown() ? QFileInfo(*m_model->renderedMP4()).fileName() : QString();
}

QString ExportDelivery::englishSubtitlesName() const
{
    // A finished export may have no English subtitles, so their path is tested apart from shown().
    if (!shown() || !m_model->enSrtURL())
        return {};
    return QFileInfo(*m_model->enSrtURL()).fileName();
}

QString ExportDelivery::brollText() const
{
    return shown() ? m_model->brollSummary().value_or(QString()) : QString();
}

bool ExportDelivery::brollIsWarning() const
{
    return m_model && m_model->brollHasDrops();
}

QString ExportDelivery::runNote() const
{
    return shown() ? m_model->translateRunNote().value_or(QString()) : QString();
}

QStringList ExportDelivery::warningList() const
{
    if (!shown())
        return {};
    QStringList list;
    if (m_model->musicWarning())
        list.append(*m_model->musicWarning());
    if (m_model->translateWarning())
        list.append(*m_model->translateWarning());
    list.append(m_model->warnings());
    return list;
}

void ExportDelivery::revealRendered() const
{
    // Calling an empty std::function throws, so a reveal callback set to null is tested for.
    if (shown() && m_reveal)
        m_reveal(*m_model->renderedMP4());
}

void ExportDelivery::revealEnglishSubtitles() const
{
    if (shown() && m_model->enSrtURL() && m_reveal)
        m_reveal(*m_model->enSrtURL());
}

} // namespace lumvarde

#include "moc_ExportDelivery.cpp"
