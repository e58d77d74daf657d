#pragma once

#include "execution/EngineFailurePresentation.h"
#include "execution/FailureCard.h"
#include "execution/Run.h"
#include "publish/PublishStepState.h"

#include <QVariantMap>

namespace lumvarde::publish {

// A publish step that ends in done or failed: the change of an uploaded video's publish time, the
// text overlay on the thumbnail. Its kind is the step's own reading of the run (the form tells a
// failure by it and shows its error); the run's state, percent and message follow it.
class PublishStepRun : public execution::Run
{
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind NOTIFY outcomeChanged)

public:
    enum class Kind { Failed, Idle, Running, Done };
    Q_ENUM(Kind)
    using Outcome = PublishStepState<Kind>;

    using execution::Run::Run;

    [[nodiscard]] const Outcome &outcome() const { return m_outcome; }
    [[nodiscard]] Kind kind() const { return m_outcome.kind(); }
    // Records where the step stands; done and failed settle the run, idle lets it go.
    void settle(const Outcome &outcome);
    // The failure as the views show it, told for `context`; not shown unless the step failed.
    [[nodiscard]] execution::FailureCard failureNote(execution::EngineFailureContext context) const;

Q_SIGNALS:
    void outcomeChanged();

private:
    Outcome m_outcome;
};

} // namespace lumvarde::publish
