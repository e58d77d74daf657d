#pragma once

#include "copilot/CopilotPanelViewModel.h"
#include "execution/FailureCard.h"
#include "support/Property.h"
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
    LUMVARDE_COMPUTED(bool, skipShown)
    LUMVARDE_COMPUTED(bool, busy)
    LUMVARDE_COMPUTED(QString, progressText)
    LUMVARDE_COMPUTED(QString, doneTitle)
    LUMVARDE_COMPUTED(QString, savedThumbnailLine)
    // A finished phase without a thumbnail: the phase's own account of why none was made and what
    // lets the next run make one; empty otherwise.
    LUMVARDE_COMPUTED(QString, doneNote)
    // One row per candidate, in list order: path, url, caption, accessibleName.
    Q_PROPERTY(lumvarde::ui::RecordListModel *candidates READ candidates CONSTANT)
    // A failed phase's note: headline, nextStep, and detail when there is one.
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, failure)

public:
    using Body = CopilotPanelViewModel::Body;

    explicit CopilotPublishCardState(const CopilotPanelViewModel &panel, QObject *parent = nullptr);

    [[nodiscard]] Body body() const;
    [[nodiscard]] ui::RecordListModel *candidates() const { return m_candidates; }

    // The panel's publish model or its readings changed.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    const CopilotPanelViewModel &m_panel;
    ui::RecordListModel *m_candidates;
};

} // namespace lumvarde::copilot
