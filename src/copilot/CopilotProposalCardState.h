#pragma once

#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::copilot {

class CopilotPanelViewModel;

// What the panel's proposal card shows of the pending proposal: its summary and badges, why the
// edit folder takes it not now, and whether Apply goes through. Read from the panel's proposal,
// edit folder and executing state, and the write gate's claims; `changed` follows them. GUI
// thread only.
class CopilotProposalCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Copilot panel makes its proposal card's state")
    LUMVARDE_COMPUTED(bool, hasProposal)
    LUMVARDE_COMPUTED(QString, summary)
    // One row per badge, by `name` ("kept", "cut", "level"): text, tone (a Tone).
    Q_PROPERTY(lumvarde::ui::RecordListModel *badges READ badges CONSTANT)
    LUMVARDE_COMPUTED(QString, refusal)
    LUMVARDE_COMPUTED(bool, applyEnabled)

public:
    // The colour a badge is drawn in.
    enum class Tone { Accent, Destructive, Secondary };
    Q_ENUM(Tone)

    explicit CopilotProposalCardState(const CopilotPanelViewModel &panel, QObject *parent = nullptr);

    [[nodiscard]] ui::RecordListModel *badges() const { return m_badges; }

Q_SIGNALS:
    void changed();

private:
    void refreshBadges();

    const CopilotPanelViewModel &m_panel;
    ui::RecordListModel *m_badges;
};

} // namespace lumvarde::copilot
