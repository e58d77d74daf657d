#pragma once

#include "copilot/CopilotPanelViewModel.h"
#include "ui/RecordListModel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::copilot {

// What the panel's publish card shows of the publish phase: which body, whether skip shows and the
// buttons wait, the progress and done texts, the thumbnail candidates and a failure's note. Read
// from the panel's publish model; `changed` follows it. GUI thread only.
class CopilotPublishCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Copilot panel makes its publish card's state")
    Q_PROPERTY(lumvarde::copilot::CopilotPanelViewModel::Body body READ body NOTIFY changed)
    Q_PROPERTY(bool skipShown READ skipShown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
    Q_PROPERTY(QString savedThumbnailLine READ savedThumbnailLine NOTIFY changed)
    Q_PROPERTY(QString doneNote READ doneNote NOTIFY changed)
    // One row per candidate, in list order: path, url, caption, accessibleName.
    Q_PROPERTY(lumvarde::ui::RecordListModel *candidates READ candidates CONSTANT)
    // A failed phase's note: headline, nextStep, and detail when there is one.
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY changed)

public:
    using Body = CopilotPanelViewModel::Body;

    explicit CopilotPublishCardState(const CopilotPanelViewModel &panel, QObject *parent = nullptr);

    [[nodiscard]] Body body() const;
    [[nodiscard]] bool skipShown() const;
    [[nodiscard]] bool busy() const;
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] QString doneTitle() const;
    [[nodiscard]] QString savedThumbnailLine() const;
    // A finished phase without a thumbnail: the phase's own account of why none was made and what
    // lets the next run make one; empty otherwise.
    [[nodiscard]] QString doneNote() const;
    [[nodiscard]] ui::RecordListModel *candidates() const { return m_candidates; }
    [[nodiscard]] QVariantMap failure() const;

    // The panel's publish model or its readings changed.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    const CopilotPanelViewModel &m_panel;
    ui::RecordListModel *m_candidates;
};

} // namespace lumvarde::copilot
