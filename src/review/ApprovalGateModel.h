#pragma once

#include "cut/CutListModel.h"
#include "execution/EngineNotice.h"
#include "review/FirstAutoCutGuide.h"
#include "review/SessionFactsModel.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lumvarde::cut {
class ApproveModel;
}

namespace lumvarde::review {

class ReviewSession;

// What stands between a proposed cut and its approval, above and below the approve control: a
// refusal for a cut from a newer build, the open warnings that keep the automatic cut from
// approving on its own, the latest cut run's warnings and information, the one-time guide after
// the first automatic cut, and the cut list.
//
// Reads the session's models and never writes them; every value is recomputed when one of them
// changes and notifies only on a real change. Without a session the facts may be set directly,
// for fixtures that show the gate in a given state. GUI thread only.
class ApprovalGateModel : public lumvarde::review::SessionFactsModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_MOC_INCLUDE("cut/ApproveModel.h")
    LUMVARDE_COMPUTED(QString, newerBuildReason)
    Q_PROPERTY(QStringList openWarnings READ openWarnings NOTIFY changed)
    LUMVARDE_COMPUTED(QString, openWarningsHeadline)
    Q_PROPERTY(QString openWarningsExplanation READ openWarningsExplanation CONSTANT)
    Q_PROPERTY(bool showsDismiss READ showsDismiss NOTIFY changed)
    LUMVARDE_COMPUTED(QStringList, runWarnings)
    LUMVARDE_COMPUTED(QString, runWarningsHeadline)
    Q_PROPERTY(QString runWarningsExplanation READ runWarningsExplanation CONSTANT)
    LUMVARDE_COMPUTED(QStringList, runInfo)
    Q_PROPERTY(bool showsGuide READ showsGuide NOTIFY changed)
    LUMVARDE_COMPUTED_ON(lumvarde::cut::ApproveModel *, approveModel, sessionChanged)
    Q_PROPERTY(lumvarde::cut::CutListModel *cutListModel READ cutListModel NOTIFY sessionChanged)
    Q_PROPERTY(lumvarde::review::FirstAutoCutGuideModel *guideModel READ guideModel NOTIFY changed)
    // Changes with every write of the pause map or the anomaly rows, so the cut list reloads.
    Q_PROPERTY(int cutListRefreshKey READ cutListRefreshKey NOTIFY cutListRefreshKeyChanged)

public:
    struct Facts
    {
        // The contract version of the cut as the approve model last read it.
        std::optional<QString> contractVersion;
        // The ledger's texts, then the held sticky engine warnings, merged.
        QStringList openWarnings;
        std::optional<execution::EngineRunNotices> latestRun;
        // The automatic run stands at approval and the guide was never shown.
        bool showsGuide = false;
        friend bool operator==(const Facts &, const Facts &) = default;
    };

    explicit ApprovalGateModel(QObject *parent = nullptr);
    ~ApprovalGateModel() override;

    void setFacts(const Facts &facts) { updateFacts(m_facts, facts); }
    [[nodiscard]] const Facts &facts() const { return m_facts; }

    // Whether `version` ("major.minor") names a newer contract than this build's; false when
    // either does not parse. Minor parts compare as numbers.
    [[nodiscard]] static bool isNewerContract(const std::optional<QString> &version);
    [[nodiscard]] static QString newerBuildGateReason(const QString &version);

    [[nodiscard]] QStringList openWarnings() const { return m_facts.openWarnings; }
    [[nodiscard]] static QString openWarningsExplanation();
    [[nodiscard]] bool showsDismiss() const { return !m_facts.openWarnings.isEmpty(); }
    [[nodiscard]] static QString runWarningsExplanation();
    [[nodiscard]] bool showsGuide() const { return m_facts.showsGuide; }
    [[nodiscard]] cut::CutListModel *cutListModel() const { return m_cutList; }
    [[nodiscard]] FirstAutoCutGuideModel *guideModel() const { return m_guide; }
    [[nodiscard]] int cutListRefreshKey() const { return m_cutListRefreshKey; }

    // The confirmed dismissal of the open warnings (the session's acknowledgement).
    Q_INVOKABLE void confirmRedactionDismiss();

Q_SIGNALS:
    void cutListRefreshKeyChanged();

private:
    void refresh() override;
    void sessionReplaced() override;
    [[nodiscard]] Facts factsFromSession() const;

    Facts m_facts;
    QPointer<cut::CutListModel> m_cutList;
    QPointer<FirstAutoCutGuideModel> m_guide;
    int m_cutListRefreshKey = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lumvarde::review
