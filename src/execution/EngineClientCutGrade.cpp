/*
 * Maps a cut grade to the engine's command-line arguments and rebuilds a grade from recorded
 * values. The seconds stored in a grade reach the command line only for the custom kind; the
 * gentle and standard presets have theirs written out as literals. The content profile conversions
 * at the end go through the shared raw-value helpers.
 */
#include "execution/EngineClient.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

EngineClient::CutGrade EngineClient::CutGrade::custom(double minSilenceS, double breathingRoomS)
{
    CutGrade grade(Kind::Custom);
    grade.m_minSilenceS = minSilenceS;
    grade.m_breathingRoomS = breathingRoomS;
    return grade;
}

QStringList EngineClient::CutGrade::arguments() const
{
    switch (m_kind) {
    case Kind::Gentle:
        return {u"--policy"_s, u"standard"_s, u"--min-silence"_s, u"1.3"_s, u"--breathing-room"_s, u"0.45"_s};
    case Kind::Standard:
        return {u"--policy"_s, u"standard"_s, u"--min-silence"_s, u"1.2"_s, u"--breathing-room"_s, u"0.4"_s};
    case Kind::Aggressive:
        return {u"--policy"_s, u"aggressive"_s};
    case Kind::Custom:
        // A custom grade goes out as the standard policy with its own two numbers; no policy named
        // custom is sent.
        return {u"--policy"_s,         u"standard"_s,
                u"--min-silence"_s,    formatSeconds(m_minSilenceS),
                u"--breathing-room"_s, formatSeconds(m_breathingRoomS)};
    }
    return {};
}

QString EngineClient::CutGrade::formatSeconds(double seconds)
{
    // Rounds to hundredths, then strips trailing zeros: 1.256 gives "1.26", 0.4 goes from "0.40"
    // to "0.4", and 10 goes from "10.00" to "10." to "10".
    const double rounded = std::round(seconds * 100.0) / 100.0;
    // 'f' formatting in QString::number is locale-independent: always a point.
    QString text = QString::number(rounded, 'f', 2);
    while (text.contains(u'.') && text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

EngineClient::CutGrade EngineClient::CutGrade::from(const std::optional<QString> &auditString,
                                                    std::optional<double> minSilenceS,
                                                    std::optional<double> breathingRoomS,
                                                    const QString &policy)
{
    if (const auto kind =
            auditString ? support::fromRawValue<Kind>(QStringView(*auditString)) : std::nullopt) {
        // A recognised audit string wins over the policy. A custom one missing either number
        // becomes standard, without consulting the policy.
        if (*kind != Kind::Custom)
            return CutGrade(*kind);
        if (minSilenceS && breathingRoomS)
            return custom(*minSilenceS, *breathingRoomS);
        return standard();
    }
    if (policy == u"conservative"_s || policy == u"gentle"_s)
        return gentle();
    if (policy == u"aggressive"_s)
        return aggressive();
    return standard();
}

QString EngineClient::rawValue(ContentProfile profile)
{
    return lumvarde::support::rawValue(profile);
}

std::optional<EngineClient::ContentProfile> EngineClient::contentProfileFromRawValue(const QString &raw)
{
    return lumvarde::support::fromRawValue<ContentProfile>(QStringView(raw));
}

} // namespace lumvarde::execution
