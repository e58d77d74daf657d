/*
 * Derives what the proposal card shows from the panel it refers to, keeping no copy of the
 * proposal. The getters compute their answer on each call, while the badges live in a list model
 * that is refilled whenever `changed` fires. The panel is held by reference, so it must outlive
 * this object.
 */
#include "copilot/CopilotProposalCardState.h"

#include "copilot/CopilotPanelRules.h"
#include "copilot/CopilotPanelViewModel.h"
#include "project/EDLWriteGate.h"

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

using Rules = CopilotPanelRules;

CopilotProposalCardState::CopilotProposalCardState(const CopilotPanelViewModel &panel, QObject *parent)
    : QObject(parent), m_panel(panel),
      m_badges(new ui::RecordListModel({u"name"_s, u"text"_s, u"tone"_s}, u"name"_s, this))
{
    // The badges property is constant, so its rows must be replaced in place; tying this to
    // `changed` keeps them in step with the computed properties.
    connect(this, &CopilotProposalCardState::changed, this, &CopilotProposalCardState::refreshBadges);
    // The apply button and the refusal line follow the automatic cut's claims on the folder.
    connect(&project::EDLWriteGate::claims(), &project::EDLWriteGateClaims::byEditDirChanged, this,
            &CopilotProposalCardState::changed);
}

bool CopilotProposalCardState::hasProposal() const
{
    return m_panel.proposal().has_value();
}

QString CopilotProposalCardState::summary() const
{
    return m_panel.proposal() ? m_panel.proposal()->summary : QString();
}

void CopilotProposalCardState::refreshBadges()
{
    QList<QVariantMap> list;
    const auto badge = [&list](const QString &name, const QString &text, Tone tone) {
        list.append(QVariantMap{{u"name"_s, name}, {u"text"_s, text}, {u"tone"_s, int(tone)}});
    };
    // Without a proposal an empty set of badges goes through the same path, which clears the rows
    // of the previous one.
    const ProposalBadges badges =
        m_panel.proposal() ? Rules::proposalBadges(*m_panel.proposal()) : ProposalBadges{};
    if (badges.kept > 0)
        badge(u"kept"_s, Rules::keptBadge(badges.kept), Tone::Accent);
    if (badges.cut > 0)
        badge(u"cut"_s, Rules::cutBadge(badges.cut), Tone::Destructive);
    if (!badges.level.isEmpty())
        badge(u"level"_s, Rules::levelBadge(badges.level), Tone::Secondary);
    m_badges->setRecords(list);
}

QString CopilotProposalCardState::refusal() const
{
    if (!m_panel.proposal() || m_panel.editDir().isEmpty())
        return {};
    // An automatic cut, or another step rewriting the cut right now: the proposal waits for it.
    return project::EDLWriteGate::busyText(m_panel.editDir()).value_or(QString());
}

bool CopilotProposalCardState::applyEnabled() const
{
    if (!m_panel.proposal())
        return false;
    // An empty optional means nothing stands in the way. It stays empty when the panel has no edit
    // folder, since there is then no folder whose claims could be asked about.
    std::optional<QString> refusal;
    if (!m_panel.editDir().isEmpty())
        refusal = project::EDLWriteGate::busyText(m_panel.editDir());
    return Rules::applyEnabled(*m_panel.proposal(), m_panel.executingProposal(), refusal);
}

} // namespace lumvarde::copilot

#include "moc_CopilotProposalCardState.cpp"
