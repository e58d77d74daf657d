/*
 * Turns the state of the panel's publish model into the texts, flags and candidate rows of the
 * publish card. Each getter fetches the publish model anew and has an answer for its absence, so
 * the model may come and go between calls. refresh() is the push side: it rebuilds the candidate
 * rows and then emits `changed`, which makes the bound properties read again.
 */
#include "copilot/CopilotPublishCardState.h"

#include "copilot/CopilotPanelRules.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

using Rules = CopilotPanelRules;

CopilotPublishCardState::CopilotPublishCardState(const CopilotPanelViewModel &panel, QObject *parent)
    : QObject(parent), m_panel(panel),
      m_candidates(
          new ui::RecordListModel({u"path"_s, u"url"_s, u"caption"_s, u"accessibleName"_s}, u"path"_s, this))
{
}

void CopilotPublishCardState::refresh()
{
    // The candidates are announced row by row: a picture already shown keeps its button and its
    // loaded image while the phase's message changes around it.
    QList<QVariantMap> rows;
    if (const CopilotPublishModel *publish = m_panel.publishModel()) {
        const QStringList paths = publish->thumbnailCandidates();
        const QList<double> scores = publish->thumbnailScores();
        // Path and score are paired by position, so both lists must be in the same order. The path
        // is also the row key that setRecords receives.
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString &path = paths.at(i);
            rows.append(QVariantMap{
                {u"path"_s, path},
                {u"url"_s, QUrl::fromLocalFile(path)},
                {u"caption"_s, Rules::candidateCaption(path, Rules::thumbnailScore(scores, i))},
                {u"accessibleName"_s, Rules::candidateAccessibleName(path)},
            });
        }
    }
    // The rows are set before the signal, so whoever reacts to `changed` finds the candidates
    // already up to date.
    m_candidates->setRecords(rows);
    Q_EMIT changed();
}

CopilotPublishCardState::Body CopilotPublishCardState::body() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    if (!publish)
        return Body::Ready;
    // The cast carries the number over unchanged, so the enum returned by publishBody must keep
    // the same values as Body; reordering one alone would show the wrong body.
    return static_cast<Body>(Rules::publishBody(publish->phaseKind()));
}

bool CopilotPublishCardState::skipShown() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    return publish && Rules::publishSkipShown(publish->phaseKind());
}

bool CopilotPublishCardState::busy() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    return publish && Rules::publishBusy(publish->phaseKind());
}

QString CopilotPublishCardState::progressText() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    return Rules::publishProgressText(publish ? publish->messageText() : QString());
}

QString CopilotPublishCardState::doneTitle() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    return Rules::publishDoneTitle(publish && !publish->savedThumbnailURLText().isEmpty());
}

QString CopilotPublishCardState::savedThumbnailLine() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    // An empty path means no thumbnail was saved, and the line is then empty. Otherwise the folder
    // is dropped: "/a/b/thumb.png" shows as "thumb.png".
    if (!publish || publish->savedThumbnailURLText().isEmpty())
        return {};
    return tr("Thumbnail: %1").arg(QFileInfo(publish->savedThumbnailURLText()).fileName());
}

QString CopilotPublishCardState::doneNote() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    // The message is a running status in other phases, so it counts as the closing note only in
    // Done. With a saved thumbnail there is nothing to explain.
    if (!publish || publish->phaseKind() != CopilotPublishModel::PhaseKind::Done ||
        !publish->savedThumbnailURLText().isEmpty())
        return {};
    return publish->message().value_or(QString());
}

execution::FailureCard CopilotPublishCardState::failure() const
{
    const CopilotPublishModel *publish = m_panel.publishModel();
    if (!publish)
        return {};
    return execution::failureCard(publish->phase().error(), execution::EngineFailureContext::CopilotPublish);
}

} // namespace lumvarde::copilot

#include "moc_CopilotPublishCardState.cpp"
