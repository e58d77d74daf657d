#pragma once

#include "enums/Autonomy.h"
#include "enums/CutLevel.h"
#include "support/TextTable.h"

#include <QObject>
#include <QStringList>

namespace lumvarde::preferences {

// The preferences that hold one of a few choices, with their cases in order. "auto" is a C++
// keyword, so that case is `automatic`; the stored texts are in the tables below. The autonomy
// level and the automatic cut's level are the application's own vocabularies (enums/), stored by
// their ids.
class PreferenceChoices
{
    Q_GADGET

public:
    enum class Appearance { system, light, dark };
    Q_ENUM(Appearance)
    enum class InterviewIntensity { low, balanced, high };
    Q_ENUM(InterviewIntensity)
    enum class PublishPhaseMode { skip, confirm, automatic };
    Q_ENUM(PublishPhaseMode)
};

// The voices the realtime voice conversation offers, the default first.
[[nodiscard]] inline const QStringList &realtimeVoices()
{
    static const QStringList voices{
        QStringLiteral("marin"),   QStringLiteral("cedar"), QStringLiteral("alloy"), QStringLiteral("ash"),
        QStringLiteral("ballad"),  QStringLiteral("coral"), QStringLiteral("echo"),  QStringLiteral("sage"),
        QStringLiteral("shimmer"), QStringLiteral("verse")};
    return voices;
}

using Appearance = PreferenceChoices::Appearance;
using AutonomyLevel = enums::Autonomy::Level;
using InterviewIntensity = PreferenceChoices::InterviewIntensity;
using PublishPhaseMode = PreferenceChoices::PublishPhaseMode;

LUMVARDE_TEXT_TABLE(Appearance, {Appearance::system, "system"}, {Appearance::light, "light"},
                    {Appearance::dark, "dark"})
LUMVARDE_TEXT_TABLE(InterviewIntensity, {InterviewIntensity::low, "low"},
                    {InterviewIntensity::balanced, "balanced"}, {InterviewIntensity::high, "high"})
LUMVARDE_TEXT_TABLE(PublishPhaseMode, {PublishPhaseMode::skip, "skip"},
                    {PublishPhaseMode::confirm, "confirm"}, {PublishPhaseMode::automatic, "auto"})

} // namespace lumvarde::preferences
