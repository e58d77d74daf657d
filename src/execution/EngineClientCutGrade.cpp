#include "execution/EngineClient.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde {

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
        return {u"--policy"_s,         u"standard"_s,
                u"--min-silence"_s,    formatSeconds(m_minSilenceS),
                u"--breathing-room"_s, formatSeconds(m_breathingRoomS)};
    }
    return {};
}

QString EngineClient::CutGrade::formatSeconds(double seconds)
{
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
    if (auditString) {
        if (*auditString == u"gentle"_s)
            return gentle();
        if (*auditString == u"standard"_s)
            return standard();
        if (*auditString == u"aggressive"_s)
            return aggressive();
        if (*auditString == u"custom"_s) {
            if (minSilenceS && breathingRoomS)
                return custom(*minSilenceS, *breathingRoomS);
            return standard();
        }
    }
    if (policy == u"conservative"_s || policy == u"gentle"_s)
        return gentle();
    if (policy == u"aggressive"_s)
        return aggressive();
    return standard();
}

QString EngineClient::rawValue(ContentProfile profile)
{
    switch (profile) {
    case ContentProfile::ScreencastDemo:
        return u"screencast-demo"_s;
    case ContentProfile::TalkingHead:
        return u"talking-head"_s;
    case ContentProfile::Mixed:
        return u"mixed"_s;
    case ContentProfile::Auto:
        return u"auto"_s;
    }
    return {};
}

std::optional<EngineClient::ContentProfile> EngineClient::contentProfileFromRawValue(const QString &raw)
{
    for (auto profile : {ContentProfile::ScreencastDemo, ContentProfile::TalkingHead, ContentProfile::Mixed,
                         ContentProfile::Auto}) {
        if (rawValue(profile) == raw)
            return profile;
    }
    return std::nullopt;
}

} // namespace lumvarde
