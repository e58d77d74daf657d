#pragma once

#include "execution/EngineNotice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

namespace lumvarde::project {
class RedactionWarningLedger;
}

namespace lumvarde::review {

class ReviewNotices;

// The user's dismissal of the redaction warnings in a review: a snapshot of what the user sees
// when asked to confirm, then the ledger records the held warnings and acknowledges exactly that
// snapshot. On success the notice-bearing models forget their sticky warnings and the project's
// automatic cut forgets the shown texts; on failure only the failure shows. GUI thread only.
class RedactionDismissal : public QObject
{
    Q_OBJECT

public:
    // Both must outlive the dismissal.
    RedactionDismissal(project::RedactionWarningLedger *ledger, ReviewNotices *notices,
                       QObject *parent = nullptr);

    // Takes the snapshot and asks for confirmation.
    void begin();
    void cancel();
    QCoro::Task<> acknowledge();
    void closeFailure();

    [[nodiscard]] bool confirms() const { return m_confirms; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] const QList<execution::EngineNotice> &shown() const { return m_shown; }
    [[nodiscard]] const QStringList &shownTexts() const { return m_shownTexts; }
    [[nodiscard]] bool shownUnusable() const { return m_shownUnusable; }

Q_SIGNALS:
    void changed();

private:
    QPointer<project::RedactionWarningLedger> m_ledger;
    ReviewNotices *m_notices = nullptr;
    bool m_confirms = false;
    bool m_failed = false;
    QList<execution::EngineNotice> m_shown;
    QStringList m_shownTexts;
    bool m_shownUnusable = false;
};

} // namespace lumvarde::review
