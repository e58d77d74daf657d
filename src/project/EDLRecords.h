#pragma once

#include "support/TextTable.h"

#include "project/EDLErrors.h"
#include "project/EDLJSONValue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// The records of a cut (edit.edl.json). Plain values: every field is public and may be changed
// by whoever holds the value, and two records are equal when every field is equal, unknown keys
// included. Text fields are written back as read; "real" fields are seconds unless named
// otherwise. How each record is read from and written to JSON lives with the document (EDL.h).
namespace lumvarde::project {

// --- Enumerations, each stored in the file as its raw text -------------------------------------

// The cut policy the engine applied.
enum class Policy { conservative, gentle, standard, aggressive, automatic /* "auto" */ };
// What a segment is.
enum class Reason { content, filler, silence, retake, anomaly };
enum class PauseClass { deadAir, visualActivity, ambiguous };
enum class PauseDecision { cut, keep };
enum class AnomalyClass { phoneRing, doorSlam, dogBark, coughSneeze, secondSpeaker };
enum class AnomalyDecision { keep, cut, defer };
enum class Mood { none, energetic, calm, focus };
enum class BrollMode { fullscreen, overlay };
enum class BrollPos { topLeft, topRight, bottomLeft, bottomRight, center };

// The texts the cut document stores for each case, in the order of the cases.
LUMVARDE_TEXT_TABLE(Policy, {Policy::conservative, "conservative"}, {Policy::gentle, "gentle"},
                    {Policy::standard, "standard"}, {Policy::aggressive, "aggressive"},
                    {Policy::automatic, "auto"})
LUMVARDE_TEXT_TABLE(Reason, {Reason::content, "content"}, {Reason::filler, "filler"},
                    {Reason::silence, "silence"}, {Reason::retake, "retake"}, {Reason::anomaly, "anomaly"})
LUMVARDE_TEXT_TABLE(PauseClass, {PauseClass::deadAir, "dead-air"},
                    {PauseClass::visualActivity, "visual-activity"}, {PauseClass::ambiguous, "ambiguous"})
LUMVARDE_TEXT_TABLE(PauseDecision, {PauseDecision::cut, "cut"}, {PauseDecision::keep, "keep"})
LUMVARDE_TEXT_TABLE(AnomalyClass, {AnomalyClass::phoneRing, "phone-ring"},
                    {AnomalyClass::doorSlam, "door-slam"}, {AnomalyClass::dogBark, "dog-bark"},
                    {AnomalyClass::coughSneeze, "cough-sneeze"},
                    {AnomalyClass::secondSpeaker, "second-speaker"})
LUMVARDE_TEXT_TABLE(AnomalyDecision, {AnomalyDecision::keep, "keep"}, {AnomalyDecision::cut, "cut"},
                    {AnomalyDecision::defer, "defer"})
LUMVARDE_TEXT_TABLE(Mood, {Mood::none, "none"}, {Mood::energetic, "energetic"}, {Mood::calm, "calm"},
                    {Mood::focus, "focus"})
LUMVARDE_TEXT_TABLE(BrollMode, {BrollMode::fullscreen, "fullscreen"}, {BrollMode::overlay, "overlay"})
LUMVARDE_TEXT_TABLE(BrollPos, {BrollPos::topLeft, "top-left"}, {BrollPos::topRight, "top-right"},
                    {BrollPos::bottomLeft, "bottom-left"}, {BrollPos::bottomRight, "bottom-right"},
                    {BrollPos::center, "center"})

// --- Source, segments and render settings ------------------------------------------------------

// The source video the cut was made from, as the engine measured it. Keeps no unknown keys.
struct Source
{
    QString path; // as the engine wrote it; only its file name counts when cuts are compared
    double fps = 0;
    double durationS = 0;
    std::int64_t sampleRate = 0;
    std::optional<std::int64_t> audioStreamIdx;

    friend bool operator==(const Source &, const Source &) = default;
};

// The words a cut removes, for the word-loss warning. Keeps no unknown keys.
struct ContentRisk
{
    std::int64_t wordCount = 0;
    QString preview; // the first removed word

    friend bool operator==(const ContentRisk &, const ContentRisk &) = default;
};

// A time range of the source that the render keeps or removes.
struct Segment
{
    bool keep = false;
    double startS = 0;
    double endS = 0;
    // First and last word of the segment in the transcript, both included. Two elements in a
    // valid cut; any length is read so the schema checks can name a wrong one.
    std::optional<QList<std::int64_t>> wordIdxRange;
    Reason reason = Reason::content;
    bool snappedToSilence = false;
    std::optional<ContentRisk> contentRisk;
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const Segment &, const Segment &) = default;
};

struct RenderSettings
{
    bool reencode = false;
    double loudnormLufs = -14.0;
    QString avoidNegativeTs = QStringLiteral("make_zero");
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const RenderSettings &, const RenderSettings &) = default;
};

// --- The audit block ---------------------------------------------------------------------------

// A range that must stay removed (force-cut) or hidden (redacted). Keeps no unknown keys.
struct CutSpan
{
    double start = 0;
    double end = 0;

    friend bool operator==(const CutSpan &, const CutSpan &) = default;
};
size_t qHash(const CutSpan &span, size_t seed = 0);

// One source file an approval is bound to. The engine computes it; this build only carries it.
struct SourceFingerprint
{
    QString role;
    QString name;
    std::int64_t sizeBytes = 0;
    double durationS = 0;
    QString algorithm;
    QString sha256;
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const SourceFingerprint &, const SourceFingerprint &) = default;
};
size_t qHash(const SourceFingerprint &fingerprint, size_t seed = 0);

// The engine's precision and recall figures. Keeps no unknown keys.
struct EvalResult
{
    std::optional<double> precision;
    std::optional<double> recall;

    friend bool operator==(const EvalResult &, const EvalResult &) = default;
};

// A cut the content guard undid, with the words it rescued. Keeps no unknown keys.
struct AutoKeptSpan
{
    double startS = 0;
    double endS = 0;
    std::int64_t wordCount = 0;
    QString preview;

    friend bool operator==(const AutoKeptSpan &, const AutoKeptSpan &) = default;
};

// The engine's content guard. Keeps no unknown keys.
struct RemovedWordsGuard
{
    std::int64_t k = 0;
    QList<AutoKeptSpan> autoKeptSpans;

    friend bool operator==(const RemovedWordsGuard &, const RemovedWordsGuard &) = default;
};

// The limits the preservation check applied. Keeps no unknown keys.
struct PreservationVerifyPolicy
{
    std::int64_t perCutMaxWords = 0;
    double globalMaxDropPct = 0;
    bool failOnRiskCuts = false;

    friend bool operator==(const PreservationVerifyPolicy &, const PreservationVerifyPolicy &) = default;
};

// The engine's check that the cut keeps the spoken content. Keeps no unknown keys.
struct PreservationVerify
{
    bool ok = false;
    double globalDropPct = 0; // percent
    QString checkedAt;
    PreservationVerifyPolicy policy;

    friend bool operator==(const PreservationVerify &, const PreservationVerify &) = default;
};

// Where the cut came from and what binds it.
struct Audit
{
    QList<CutSpan> forceCutSpans;
    QList<CutSpan> redactSpans;
    QString proposedBy;
    // The approval: only the engine's approval step writes these three.
    std::optional<QString> approvedBy;
    std::optional<QString> approvedDigest;
    std::optional<QList<SourceFingerprint>> sourceFingerprint;
    EvalResult eval;
    std::optional<QString> contentProfile;
    std::optional<bool> zeroCloud;
    std::optional<QString> cutGrade;
    std::optional<double> cutGradeMinSilenceS;
    std::optional<double> cutGradeBreathingRoomS;
    // How many of the longest waiting pauses a Keep-More trim removed; none when no trim applies.
    // Re-runs of the cut decision keep it unless they name another.
    std::optional<std::int64_t> keepDemoTrimMarathons;
    std::optional<RemovedWordsGuard> removedWordsGuard;
    std::optional<PreservationVerify> preservationVerify;
    std::optional<QString> contractVersion; // "major.minor"
    std::optional<bool> legacyUnmarkedCuts; // none and false mean the same
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();

    // Approved by someone and bound to at least one source file; the digest is not consulted.
    [[nodiscard]] bool hasSourceBoundApproval() const;
    // Whether the open range start..end overlaps a force-cut or redact span; touching is not.
    [[nodiscard]] bool protects(double start, double end) const;

    friend bool operator==(const Audit &, const Audit &) = default;
};

// --- Pause and anomaly analysis ----------------------------------------------------------------
// None of these keep unknown keys.

struct PauseEntry
{
    double startS = 0;
    double endS = 0;
    double freezeRatio = 0; // 0..1
    double motionScore = 0; // 0..1
    PauseClass klass = PauseClass::deadAir;
    PauseDecision decision = PauseDecision::cut;
    QString decidedBy; // see DecidedBy

    friend bool operator==(const PauseEntry &, const PauseEntry &) = default;
};

struct PauseAnalysis
{
    QList<PauseEntry> pauses;

    friend bool operator==(const PauseAnalysis &, const PauseAnalysis &) = default;
};

struct AnomalyEntry
{
    double startS = 0;
    double endS = 0;
    double confidence = 0; // 0..1
    AnomalyClass klass = AnomalyClass::phoneRing;
    QString source; // the anomaly's source as the engine names it
    bool overlapsSpeech = false;
    AnomalyDecision decision = AnomalyDecision::defer;
    QString decidedBy; // see DecidedBy
    std::optional<QString> proposal;
    std::optional<QString> recommendation;

    friend bool operator==(const AnomalyEntry &, const AnomalyEntry &) = default;
};

struct AnomalyAnalysis
{
    QList<AnomalyEntry> entries;

    friend bool operator==(const AnomalyAnalysis &, const AnomalyAnalysis &) = default;
};

// Who may be named as the maker of a decision in the cut.
namespace DecidedBy {
// "mechanical", "claude-terminal", "app".
[[nodiscard]] const QSet<QString> &literals();
// One of the literals, or "mlx:" followed by a model name without line breaks. None when the
// value is accepted, else the failure to report.
[[nodiscard]] std::optional<EDLValidationError> validate(const QString &value);
} // namespace DecidedBy

// --- Music plan and b-roll plan ----------------------------------------------------------------
// All of these keep unknown keys.

struct MusicZone
{
    double startS = 0;
    double endS = 0;
    Mood mood = Mood::none;
    std::optional<QString> trackRef;
    double gainDb = -20.0;
    double fadeInS = 0.0;
    double fadeOutS = 0.0;
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const MusicZone &, const MusicZone &) = default;
};

struct MusicPlan
{
    QList<MusicZone> zones;
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const MusicPlan &, const MusicPlan &) = default;
};

// The transcript passage an insert belongs to.
struct BrollCue
{
    QString text;
    std::optional<QList<std::int64_t>> wordIdxRange; // (start, end) word indexes
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const BrollCue &, const BrollCue &) = default;
};

struct BrollInsert
{
    QString assetRef;
    double startS = 0;
    double endS = 0;
    BrollMode mode = BrollMode::fullscreen;
    BrollPos pos = BrollPos::bottomRight;
    double scale = 0.35;  // fraction of the frame
    double opacity = 1.0; // 0..1
    double fadeInS = 0.0;
    double fadeOutS = 0.0;
    BrollCue cue;
    QString decidedBy = QStringLiteral("mechanical");
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const BrollInsert &, const BrollInsert &) = default;
};

struct BrollPlan
{
    QList<BrollInsert> inserts;
    EDLUnknownFields unknownFields;

    static const QSet<QString> &knownKeys();
    friend bool operator==(const BrollPlan &, const BrollPlan &) = default;
};

} // namespace lumvarde::project
