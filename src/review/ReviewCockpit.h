#pragma once

#include "review/CockpitTexts.h"
#include "review/CutPhase.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review {

class ReviewSession;

// What the clip cockpit shows of one review session: the clip and its lengths, the step counter,
// the phase strip, the plan rows, the primary button and the foot line. The review screen model
// owns it (`screen.cockpit`) and has it read the session again whenever anything shown may have
// changed; each property notifies only when its value changed.
class ReviewCockpit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen model makes its cockpit")
    // One row per phase, by `phase`: title, filled (bar in the accent colour), current,
    // accessibleValue. Rows change in place.
    Q_PROPERTY(lumvarde::ui::RecordListModel *phaseStrip READ phaseStrip CONSTANT)
    // One row per shown plan step, by `step`: title, checked, mark (a VisionMark, or null for no
    // mark), enabled, opacity, note, hint, tooltip, accessibleValue. Rows
    // change in place, so a row keeps its focus while its lever flips.
    Q_PROPERTY(lumvarde::ui::RecordListModel *planRows READ planRows CONSTANT)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, clipName, setClipName)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, totalText, setTotalText)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, remainingText, setRemainingText)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, cutOutText, setCutOutText)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, stepCounterText, setStepCounterText)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, stepCounterAccessibleName,
                               setStepCounterAccessibleName)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, primaryGlyph, setPrimaryGlyph)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, primaryLabel, setPrimaryLabel)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, primaryHint, setPrimaryHint)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, QString, footText, setFootText)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, bool, showsReapprove, setShowsReapprove)
    LUMVARDE_READONLY_PROPERTY(ReviewCockpit, bool, isStartEnabled, setIsStartEnabled)

public:
    explicit ReviewCockpit(QObject *parent = nullptr);

    // Reads everything shown from `session` again; none shows an empty cockpit.
    void show(const ReviewSession *session);

    [[nodiscard]] ui::RecordListModel *phaseStrip() const { return m_phaseStrip; }
    [[nodiscard]] ui::RecordListModel *planRows() const { return m_planRows; }

private:
    ui::RecordListModel *m_phaseStrip = nullptr;
    ui::RecordListModel *m_planRows = nullptr;
};

} // namespace lumvarde::review
