#pragma once

#include "assistant/AssistantDestination.h"
#include "execution/Run.h"
#include "publish/PublishStepState.h"
#include "support/Property.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// The thumbnail run (AI candidates through the face gate, or the real portrait in safe mode): where
// it stands, and what it leaves for the pick: the candidates with their likeness scores, the safe
// mode picture and its quality tier, and the reasons a run was not started (no image key, no
// pictures allowed, a consent still to give). The run's message is the engine's progress line.
class ThumbnailRun : public execution::Run
{
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind NOTIFY outcomeChanged)
    Q_PROPERTY(QString quality READ qualityText NOTIFY qualityChanged)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, QStringList, candidates, setCandidates)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, QList<double>, scores, setScores)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, QString, safeModeThumbnail, setSafeModeThumbnail)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, QStringList, warnings, setWarnings)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, bool, noKeyHint, setNoKeyHint)
    LUMVARDE_READONLY_PROPERTY(ThumbnailRun, bool, needsImages, setNeedsImages)

public:
    enum class Kind { Failed, Idle, Running, Ready, Skipped };
    Q_ENUM(Kind)
    using Outcome = PublishStepState<Kind>;

    using execution::Run::Run;

    [[nodiscard]] const Outcome &outcome() const { return m_outcome; }
    [[nodiscard]] Kind kind() const { return m_outcome.kind(); }
    // Records where the run stands; ready, skipped and failed settle it.
    void settle(const Outcome &outcome);

    [[nodiscard]] thumbnails::ThumbnailQuality quality() const { return m_quality; }
    void setQuality(thumbnails::ThumbnailQuality quality);
    [[nodiscard]] QString qualityText() const { return support::rawValue(m_quality); }

    // The destination whose consent a refused run waits for.
    [[nodiscard]] const std::optional<assistant::AssistantDestination> &consentNeeded() const
    {
        return m_consentNeeded;
    }
    void setConsentNeeded(const std::optional<assistant::AssistantDestination> &destination);

Q_SIGNALS:
    void outcomeChanged();
    void qualityChanged();
    void consentNeededChanged();

private:
    Outcome m_outcome;
    thumbnails::ThumbnailQuality m_quality = thumbnails::ThumbnailQuality::unknown;
    std::optional<assistant::AssistantDestination> m_consentNeeded;
};

} // namespace lumvarde::publish
