#include "pipeline/PipelinePhaseList.h"

#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

namespace {

template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Clang before 17 deduces no aggregate's arguments without it.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::optional<QString> PipelinePhaseList::trailingText(const PipelinePhaseRow::Status &status)
{
    return std::visit(Overloaded{
                          [](const PipelinePhaseRow::Done &done) -> std::optional<QString> {
                              return support::formatTimecode(done.duration);
                          },
                          [](const PipelinePhaseRow::Pending &pending) -> std::optional<QString> {
                              if (!pending.estimate)
                                  return u"--:--"_s;
                              return u"~"_s + support::formatTimecode(*pending.estimate);
                          },
                          [](const PipelinePhaseRow::Running &running) -> std::optional<QString> {
                              const QString elapsed = support::formatTimecode(running.elapsed);
                              if (running.remaining && *running.remaining >= 1) {
                                  //: Phase row detail with ETA
                                  return tr("%1 \u00B7 ~%2 remaining")
                                      .arg(elapsed, support::formatTimecode(*running.remaining));
                              }
                              if (running.estimate && running.elapsed > *running.estimate) {
                                  //: Phase row detail when the step outran its estimate
                                  return tr("%1 \u00B7 longer than the estimated %2")
                                      .arg(elapsed, support::formatTimecode(*running.estimate));
                              }
                              // The pace ran out just before the step's end: it is near its
                              // end, not of an unknown length again.
                              if (running.remaining) {
                                  //: Phase row detail: the step's pace says it is about to end
                                  return tr("%1 \u00B7 finishing").arg(elapsed);
                              }
                              //: Phase row detail, unknown remaining time
                              return tr("%1 \u00B7 remaining unknown").arg(elapsed);
                          },
                      },
                      status);
}

std::optional<QString> PipelinePhaseList::stallWarning(const PipelinePhaseRow::Status &status)
{
    if (const auto *running = std::get_if<PipelinePhaseRow::Running>(&status))
        return execution::ProgressStallDetector::warning(running->activity);
    return std::nullopt;
}

QString PipelinePhaseList::accessibilityLabel(const PipelinePhaseRow &row)
{
    const QString label = PipelineStages::label(row.stage);
    return std::visit(
        Overloaded{
            [&](const PipelinePhaseRow::Done &done) {
                //: Accessibility label for a finished phase
                return tr("%1: done in %2").arg(label, support::formatTimecode(done.duration));
            },
            [&](const PipelinePhaseRow::Pending &pending) {
                if (pending.estimate) {
                    //: Accessibility label for a pending phase with estimate
                    return tr("%1: pending, about %2").arg(label, support::formatTimecode(*pending.estimate));
                }
                //: Accessibility label for a pending phase
                return tr("%1: pending").arg(label);
            },
            [&](const PipelinePhaseRow::Running &running) {
                //: Accessibility label for a running phase
                QString text = tr("%1: running for %2").arg(label, support::formatTimecode(running.elapsed));
                // Spoken whatever its size: the one-second floor of the trailing text is visual.
                if (running.remaining) {
                    //: Accessibility suffix with ETA
                    text += tr(", about %1 remaining").arg(support::formatTimecode(*running.remaining));
                }
                if (const auto warning = execution::ProgressStallDetector::warning(running.activity))
                    text += u". "_s + *warning;
                return text;
            },
        },
        row.status);
}

QString PipelinePhaseList::iconName(const PipelinePhaseRow::Status &status)
{
    if (std::holds_alternative<PipelinePhaseRow::Done>(status))
        return u"checkmark.circle.fill"_s;
    if (std::holds_alternative<PipelinePhaseRow::Running>(status))
        return u"circle.fill"_s;
    return u"circle"_s;
}

} // namespace lumvarde::pipeline
