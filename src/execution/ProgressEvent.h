#pragma once

#include "support/TextTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace lumvarde::execution {

// The kind of one engine progress line.
enum class ProgressKind { Start, Progress, Done, Error };
LUMVARDE_TEXT_TABLE(ProgressKind, {ProgressKind::Start, "start"}, {ProgressKind::Progress, "progress"},
                    {ProgressKind::Done, "done"}, {ProgressKind::Error, "error"})

// The parameters of a coded engine line: the passage of the source video it concerns and a
// sub-reason. Reading them never fails: a member of the wrong type is simply absent.
struct MessageParams
{
    std::optional<double> startS;
    std::optional<double> endS;
    std::optional<QString> reason;

    // Any JSON value; a value that is not an object gives parameters with every member absent.
    [[nodiscard]] static MessageParams fromJson(const nlohmann::json &value);
    // Only the present members.
    [[nodiscard]] nlohmann::json toJson() const;

    // The passage as two clock texts ("1:01", "1:06"): start rounded down, end rounded up. None
    // when a bound is missing or not finite, the start is negative, or the start lies after the
    // end.
    struct Span
    {
        QString start;
        QString end;
        friend bool operator==(const Span &, const Span &) = default;
    };
    [[nodiscard]] std::optional<Span> sourceSpan() const;

    friend bool operator==(const MessageParams &, const MessageParams &) = default;
};

// One line of an engine step's standard output, decoded. The engine writes one JSON object per
// line; the keys are fixed (snake_case) and matched exactly. Decoding is strict: a wrong type in
// any known key makes the whole line plain output, except "params", which never fails the line.
// Keys this build does not know are ignored.
//
// The result keys of particular steps (scores, quality_tier, text, n_cues, …) are kept whole so
// the model that started the step can read them from the job's last event after success.
struct ProgressEvent
{
    ProgressKind event = ProgressKind::Progress;
    QString step;
    std::optional<double> pct;
    std::optional<QString> msg;
    std::optional<QString> output;
    std::optional<QString> error;
    std::optional<bool> fatal;
    std::optional<QString> msgCode;
    std::optional<MessageParams> params;
    std::optional<QList<double>> scores;
    std::optional<QStringList> candidates;
    std::optional<qint64> rejected;
    std::optional<double> threshold;
    std::optional<QString> mode;
    std::optional<QString> qualityTier;
    std::optional<QString> text;
    std::optional<qint64> brollApplied;
    std::optional<qint64> brollDropped;
    std::optional<bool> copyDegraded;
    std::optional<qint64> uploadedBytes;
    std::optional<qint64> totalBytes;
    std::optional<bool> heartbeat;
    std::optional<qint64> seq;
    std::optional<QString> phase;
    std::optional<bool> modelCached;
    std::optional<bool> cached;
    std::optional<double> downloadedMB;
    std::optional<qint64> nCues;

    // None when the value is not an object of this shape.
    [[nodiscard]] static std::optional<ProgressEvent> fromJson(const nlohmann::json &value);
    // None when the text is not JSON or not an event. The caller trims the line first.
    [[nodiscard]] static std::optional<ProgressEvent> fromLine(std::string_view line);
    // "event" and "step" always, every other key only when it holds a value.
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const ProgressEvent &, const ProgressEvent &) = default;
};

// A percentage fit to show or convert: not-a-number gives 0, values outside 0…100 are held at the
// nearest bound.
[[nodiscard]] double clampPercent(double pct);

} // namespace lumvarde::execution
