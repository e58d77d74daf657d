#pragma once

#include "cut/CutGradeModel.h"
#include "cut/TrackedJobPresenter.h"
#include "execution/FailureCard.h"
#include "support/Property.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the cut level chooser shows of a CutGradeModel: the segment, the description, whether the
// custom fields show, the kept length against the source, and which footer button is offered.
// Holds no state of its own beyond its two inputs; every value follows the model, which the
// Copilot may change while the chooser is open.
class CutGradeChooser : public lumvarde::cut::TrackedJobPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::CutGradeModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool autoApply READ autoApply WRITE setAutoApply NOTIFY autoApplyChanged)
    Q_PROPERTY(QStringList choiceTitles READ choiceTitles CONSTANT)
    Q_PROPERTY(QVariantList levelLines READ levelLines CONSTANT)
    Q_PROPERTY(QString recommendedText READ recommendedText CONSTANT)
    Q_PROPERTY(int choiceIndex READ choiceIndex WRITE setChoiceIndex NOTIFY gradesChanged)
    LUMVARDE_COMPUTED_ON(QString, blurb, gradesChanged)
    LUMVARDE_COMPUTED_ON(bool, customShown, gradesChanged)
    Q_PROPERTY(
        double customMinSilenceS READ customMinSilenceS WRITE setCustomMinSilenceS NOTIFY gradesChanged)
    Q_PROPERTY(double customBreathingRoomS READ customBreathingRoomS WRITE setCustomBreathingRoomS NOTIFY
                   gradesChanged)
    LUMVARDE_COMPUTED_ON(bool, hasRemaining, durationsChanged)
    // "--:--" when the cut's length is not known.
    LUMVARDE_COMPUTED_ON(QString, remainingText, durationsChanged)
    // "of h:mm:ss" of the source; empty when the source length is unknown or 0.
    LUMVARDE_COMPUTED_ON(QString, sourceText, durationsChanged)
    Q_PROPERTY(bool cancelShown READ running NOTIFY stateChanged)
    LUMVARDE_COMPUTED_ON(bool, applyShown, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, applyEnabled, stateChanged)
    LUMVARDE_COMPUTED_ON(lumvarde::execution::FailureCard, failure, stateChanged)

public:
    using TrackedJobPresenter::TrackedJobPresenter;

    [[nodiscard]] CutGradeModel *model() const { return m_model; }
    void setModel(CutGradeModel *model);
    [[nodiscard]] bool autoApply() const { return m_autoApply; }
    void setAutoApply(bool autoApply);

    [[nodiscard]] static QStringList choiceTitles();
    [[nodiscard]] static QString label(const execution::EngineClient::CutGrade &grade);
    [[nodiscard]] static QString blurb(const execution::EngineClient::CutGrade &grade);
    [[nodiscard]] static QVariantList levelLines();
    [[nodiscard]] static QString recommendedText();
    // Seconds as a clock text: "m:ss" below an hour (minutes unbounded), "h:mm:ss" from an hour.
    [[nodiscard]] static QString formatDuration(double seconds);

    [[nodiscard]] int choiceIndex() const;
    void setChoiceIndex(int index);
    [[nodiscard]] double customMinSilenceS() const;
    void setCustomMinSilenceS(double seconds);
    [[nodiscard]] double customBreathingRoomS() const;
    void setCustomBreathingRoomS(double seconds);

    Q_INVOKABLE void apply();

Q_SIGNALS:
    void modelChanged();
    void autoApplyChanged();
    void gradesChanged();
    void durationsChanged();
    void stateChanged();

private:
    void onGradesChanged();

    QPointer<CutGradeModel> m_model;
    bool m_autoApply = false;
    int m_shownChoice = -1;
};

} // namespace lumvarde::cut
