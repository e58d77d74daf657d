#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::ui {

// What a scrubbable number field does with every candidate number: typed, dragged or stepped by
// assistive technology, it is snapped to the step grid (counted from zero) and clamped to the
// range. The field's QML only forwards gestures here, so the rules are tested without a view.
class ScrubbableNumber : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "%.<n>f" without a locale: a point and no grouping; a negative count shows no fraction.
    Q_INVOKABLE [[nodiscard]] static QString displayString(double value, int decimals);
    // Snapped to multiples of `step` (only when step > 0, halves away from zero), then clamped.
    Q_INVOKABLE [[nodiscard]] static double constrained(double value, double lower, double upper,
                                                        double step);
    // The typed text as a number, "," read as ".", spaces and tabs trimmed; none when it is not one.
    [[nodiscard]] static std::optional<double> parse(const QString &text);
    // The value after committing `text`: the typed number through the value rule, or `current`.
    Q_INVOKABLE [[nodiscard]] static double committed(const QString &text, double current, double lower,
                                                      double upper, double step);
    // The value `dx` points right of where a drag began at `anchor`.
    Q_INVOKABLE [[nodiscard]] static double scrubbed(double anchor, double dx, double pointsPerStep,
                                                     double lower, double upper, double step);
    // One step up (direction > 0) or down (direction < 0); any other direction leaves the value.
    Q_INVOKABLE [[nodiscard]] static double adjusted(double value, int direction, double lower, double upper,
                                                     double step);
    // The label assistive technologies read; "Value" when there is none.
    Q_INVOKABLE [[nodiscard]] static QString accessibleLabel(const QString &label);
    // The display string, then a blank and the unit when there is one.
    Q_INVOKABLE [[nodiscard]] static QString accessibleValue(double value, int decimals, const QString &unit);
};

} // namespace lumvarde::ui
