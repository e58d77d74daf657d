#pragma once

#include "review/CutPhase.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review {

class ReviewSession;

// The callout under the enhance and publish steps while the approved cut has no render yet:
// "Export first", with "Go to export" opening the export step's adjust sheet. The screen places
// it; this decides when it shows and what its action does. GUI thread only.
class ExportFirstModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // The step the callout stands under (a CutPhase value).
    Q_PROPERTY(int phase READ phaseValue WRITE setPhaseValue NOTIFY changed)
    Q_PROPERTY(bool shows READ shows NOTIFY changed)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(QString actionHint READ actionHint CONSTANT)

public:
    // Where the review stands; read from the session, or set directly without one.
    struct Facts
    {
        CutPhase effective = CutPhase::profil;
        bool renderExists = false;
        friend bool operator==(const Facts &, const Facts &) = default;
    };

    explicit ExportFirstModel(QObject *parent = nullptr);

    [[nodiscard]] ReviewSession *session() const { return m_session; }
    void setSession(ReviewSession *session);
    [[nodiscard]] int phaseValue() const { return int(m_phase); }
    void setPhaseValue(int phase);
    void setFacts(const Facts &facts);

    // Under enhance and publish, while the review stands at export with no render on disk.
    [[nodiscard]] static bool shows(CutPhase under, CutPhase effective, bool renderExists);
    [[nodiscard]] bool shows() const;
    [[nodiscard]] static QString reason();
    [[nodiscard]] static QString actionLabel();
    [[nodiscard]] static QString actionHint();

    // Opens the export step's adjust sheet, without switching between cockpit and step list.
    Q_INVOKABLE void goToExport();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    void refresh();

    QPointer<ReviewSession> m_session;
    Facts m_facts;
    CutPhase m_phase = CutPhase::aufwerten;
    QMetaObject::Connection m_phaseConnection;
    QMetaObject::Connection m_factsConnection;
};

} // namespace lumvarde::review
