/*
 * Holds the number rules of a field as functions without state. Typed text goes through parse(),
 * drags through scrubbed() and single steps through adjusted(); the resulting candidates all end
 * in constrained(), which snaps and then clamps. Formatting and parsing share one C locale, so
 * what displayString() writes for a finite number can be read back by parse().
 */
#include "ui/ScrubbableNumber.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

namespace {

// strtod of the C locale whatever the process locale is, so "1.5" never depends on the desktop.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

} // namespace

QString ScrubbableNumber::displayString(double value, int decimals)
{
    // A double has at most 309 digits before the point, so this holds any value with up to 200
    // decimals; snprintf cuts off what is longer.
    char buffer[512];
    // uselocale() switches the calling thread only, and the previous locale is put back right
    // after formatting.
    const locale_t previous = uselocale(cLocale());
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : decimals, value);
    uselocale(previous);
    return QString::fromLatin1(buffer);
}

double ScrubbableNumber::constrained(double value, double lower, double upper, double step)
{
    if (step > 0)
        value = step * std::round(value / step);
    // Clamping comes last, so a limit wins over the grid: 9 with step 5 and upper limit 8 snaps to
    // 10 and ends at 8.
    return std::min(upper, std::max(lower, value));
}

std::optional<double> ScrubbableNumber::parse(const QString &text)
{
    QString cleaned = text;
    cleaned.replace(u',', u'.');
    qsizetype first = 0;
    qsizetype last = cleaned.size();
    while (first < last && (cleaned[first] == u' ' || cleaned[first] == u'\t'))
        ++first;
    while (last > first && (cleaned[last - 1] == u' ' || cleaned[last - 1] == u'\t'))
        --last;
    const QByteArray bytes = cleaned.mid(first, last - first).toUtf8();
    // Needed because strtod_l would convert nothing, leave `end` at the start and so pass the
    // check below as 0.
    if (bytes.isEmpty())
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // The whole text must be used up: "12px" stops at "p" and is refused, as is "1,234.5", which
    // has become "1.234.5". "inf" passes, and committed() clamps it to the upper limit.
    if (end != bytes.constData() + bytes.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

double ScrubbableNumber::committed(const QString &text, double current, double lower, double upper,
                                   double step)
{
    const std::optional<double> typed = parse(text);
    return typed ? constrained(*typed, lower, upper, step) : current;
}

double ScrubbableNumber::scrubbed(double anchor, double dx, double pointsPerStep, double lower, double upper,
                                  double step)
{
    // From anchor 10 with dx 25, 10 points per step and step 0.5, 2.5 rounds to 3 steps and gives
    // 11.5. Counting from the anchor keeps rounding from adding up during a drag.
    const double perStep = pointsPerStep > 0 ? pointsPerStep : 1;
    return constrained(anchor + step * std::round(dx / perStep), lower, upper, step);
}

double ScrubbableNumber::adjusted(double value, int direction, double lower, double upper, double step)
{
    if (direction == 0)
        return value;
    return constrained(direction > 0 ? value + step : value - step, lower, upper, step);
}

QString ScrubbableNumber::accessibleLabel(const QString &label)
{
    return label.isEmpty() ? tr("Value", "fallback for an unlabelled number field") : label;
}

QString ScrubbableNumber::accessibleValue(double value, int decimals, const QString &unit)
{
    const QString shown = displayString(value, decimals);
    return unit.isEmpty() ? shown : shown + u' ' + unit;
}

} // namespace lumvarde::ui

#include "moc_ScrubbableNumber.cpp"
