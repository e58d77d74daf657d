#pragma once

#include "review/CockpitPlan.h"
#include "review/CutPhase.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review {

class ReviewSession;

// The texts and choices of the clip cockpit, as plain functions of what the cockpit shows.
class CockpitTexts
{
    Q_DECLARE_TR_FUNCTIONS(ClipCockpit)

public:
    // A header length: "12:34" below an hour, "1:00:00" from an hour on; never negative.
    [[nodiscard]] static QString duration(double seconds);
    // What the cut removes; a cut that keeps more than the recorded source length removed nothing.
    [[nodiscard]] static double cutOutSeconds(double totalS, double remainingS);
    [[nodiscard]] static QString stepCounter(CutPhase current);
    [[nodiscard]] static QString stepCounterAccessibleName(CutPhase current);
    [[nodiscard]] static QString primarySymbol(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryLabel(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryHint(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString footText(const CockpitPrimaryAction &action);
    // "Re-approve" is offered once the cut is approved, when the screen can jump to the approval.
    [[nodiscard]] static bool showsReapprove(const CockpitPrimaryAction &action, bool canReapprove);
    // The phase "Adjust ▸" opens: the approval has no sheet of its own, the cut level stands in.
    [[nodiscard]] static CutPhase adjustTarget(CutPhase current);
    [[nodiscard]] static QString adjustSheetTitle(CutPhase phase);
};

// What the clip cockpit shows of one review session: the clip and its lengths, the step counter,
// the phase strip, the plan rows, the primary button and the foot line. The review screen model
// owns it (`screen.cockpit`) and tells it when anything shown may have changed.
class ReviewCockpit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen model makes its cockpit")
    Q_PROPERTY(QString clipName READ clipName NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString cutOutText READ cutOutText NOTIFY changed)
    Q_PROPERTY(QString stepCounterText READ stepCounterText NOTIFY changed)
    Q_PROPERTY(QString stepCounterAccessibleName READ stepCounterAccessibleName NOTIFY changed)
    Q_PROPERTY(QVariantList phaseStrip READ phaseStrip NOTIFY changed)
    Q_PROPERTY(QVariantList planRows READ planRows NOTIFY changed)
    Q_PROPERTY(QString primarySymbol READ primarySymbol NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString primaryHint READ primaryHint NOTIFY changed)
    Q_PROPERTY(QString footText READ footText NOTIFY changed)
    Q_PROPERTY(bool showsReapprove READ showsReapprove NOTIFY changed)
    Q_PROPERTY(bool isStartEnabled READ isStartEnabled NOTIFY changed)
    Q_PROPERTY(QVariant exportFailure READ exportFailure NOTIFY changed)

public:
    explicit ReviewCockpit(QObject *parent = nullptr);

    void setSession(ReviewSession *session);

    [[nodiscard]] QString clipName() const;
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] QString cutOutText() const;
    [[nodiscard]] QString stepCounterText() const;
    [[nodiscard]] QString stepCounterAccessibleName() const;
    // One entry per phase: title, filled (bar in the accent colour), current, accessibleValue.
    [[nodiscard]] QVariantList phaseStrip() const;
    // One entry per shown plan step: step, title, checked, mark ("off", "planned", "checked",
    // "skipped" or "" for no mark), enabled, opacity, note, hint, tooltip, accessibleValue.
    [[nodiscard]] QVariantList planRows() const;
    [[nodiscard]] QString primarySymbol() const;
    [[nodiscard]] QString primaryLabel() const;
    [[nodiscard]] QString primaryHint() const;
    [[nodiscard]] QString footText() const;
    [[nodiscard]] bool showsReapprove() const;
    [[nodiscard]] bool isStartEnabled() const;
    // { headline, nextStep, detail } or null.
    [[nodiscard]] QVariant exportFailure() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] CutPhase effectivePhase() const;

    QPointer<ReviewSession> m_session;
};

} // namespace lumvarde::review
