#pragma once

#include <QLocale>
#include <QString>

// How the application writes times and lengths of the source video for people. One family, so
// every surface shows a time the same way.
namespace lumvarde::support {

// A number of seconds as a clock: "12:34" below an hour, "1:02:05" from an hour on (hours not
// limited to 24). Taken to the nearest whole second, halves away from zero (59.5 gives "1:00");
// negative and not-a-number values read as 0, infinite and absurdly large ones are held at the
// largest whole number of seconds. Not localised: the same digits in every language. Serves
// positions (timecodes) and lengths (elapsed, remaining) alike.
[[nodiscard]] QString formatTimecode(double seconds);

// A position to the tenth of a second: "1:23.5" below an hour, "1:02:05.3" from an hour on.
// Taken to the nearest tenth, halves away from zero; negative and not-a-number values read as 0.
[[nodiscard]] QString formatTimecodeTenths(double seconds);

// Seconds with exactly two decimals in the locale's number format (its decimal separator and
// digit grouping), then " s": 1.5 gives "1.50 s" in English and "1,50 s" in German.
[[nodiscard]] QString formatSeconds(double seconds, const QLocale &locale = QLocale());

} // namespace lumvarde::support
