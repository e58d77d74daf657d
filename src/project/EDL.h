#pragma once

#include "project/EDLErrors.h"
#include "project/EDLJSONValue.h"
#include "project/EDLRecords.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumvarde::project {

// The cut of one edit folder, edit.edl.json: which stretches of the source are kept and which
// removed, how it is rendered, where it came from and what binds its approval.
//
// decode() gives a document that decoded strictly and passed every schema check, or one error
// whose description is the text to show. The file itself is read only by CutDocument and written
// only through a folder's writer lease (CutLease::write), which refuses a cut of a newer
// contract, runs the checks again, keeps the approval already on disk only while everything that
// approval covers is unchanged, and replaces the file atomically. Keys this build does not know
// are carried through unchanged.
//
// A plain value, safe to copy and to hand between threads.
struct EDL
{
    std::int64_t version = diskVersion;
    Source source;
    // The transcript the cut was made from, as the engine wrote it: absolute, or relative to the
    // folder of the cut file. Kept verbatim; resolve it with transcriptPath().
    QString transcriptRef;
    Policy policy = Policy::standard;
    QList<Segment> segments; // in time order
    RenderSettings render;
    Audit audit;
    std::optional<PauseAnalysis> pauseAnalysis;
    std::optional<MusicPlan> musicPlan;
    std::optional<AnomalyAnalysis> anomalyAnalysis;
    std::optional<BrollPlan> broll;
    EDLUnknownFields unknownFields;

    // The only document format this build reads and writes.
    static constexpr std::int64_t diskVersion = 1;
    // The engine contract this build was made for.
    static QString contractVersion() { return QStringLiteral("1.6"); }
    static const QSet<QString> &knownKeys();

    // Decodes and checks a document. Every failure is an EDLValidationError: a decoding failure
    // reads "EDL schema validation failed: …", a failed check gives that check's own reason.
    [[nodiscard]] static EDLResult<EDL> decode(const QByteArray &bytes);

    // The schema checks alone, in their fixed order; the first failure, or none.
    [[nodiscard]] std::optional<EDLValidationError> validationFailure() const;
    // This document when it passes the schema checks.
    [[nodiscard]] EDLResult<EDL> validated() const;

    // The bytes of the document after the contract test and the schema checks: pretty-printed,
    // keys sorted at every level, "/" not escaped. Fails with EDLWriteError, EDLValidationError
    // or EDLEncodingError.
    [[nodiscard]] EDLResult<QByteArray> encoded() const;

    // Whether two cuts agree in everything an approval covers: segments, b-roll and music plans,
    // render settings, force-cut and redact spans (as sets), the source's duration, audio stream
    // and file name.
    [[nodiscard]] bool hasSameApprovalRelevantContent(const EDL &other) const;
    // Whether an approval of this cut cannot be told to cover it: an unknown key of what the
    // approval covers holds a whole number, which may have been written as a fraction before.
    [[nodiscard]] bool hasAmbiguousApprovalNumbers() const;

    // --- Derived queries ---

    // The kept length in seconds; a segment with a negative or unreadable length counts 0.
    [[nodiscard]] double remainingDurationS() const;
    // The removed length in seconds: the source's duration less the kept length, at least 0.
    [[nodiscard]] double cutDurationS() const;
    // The number of removed segments.
    [[nodiscard]] std::int64_t cutCount() const;
    // Whether the cut's contract records force-cut and redact marks (1.5 or later) and the cut is
    // not flagged as holding removed passages from before the marks were kept.
    [[nodiscard]] bool carriesCutMarks() const;
    // Whether the cut names a contract newer than this build's. An absent or unreadable
    // contract is never newer.
    [[nodiscard]] bool isNewerThanBuild() const;

    struct ContractVersion
    {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        friend bool operator==(const ContractVersion &, const ContractVersion &) = default;
    };
    // "major.minor[.anything]" with both numbers plain ASCII digits that fit 64 bits; else none.
    [[nodiscard]] static std::optional<ContractVersion>
    parsedContractVersion(const std::optional<QString> &text);

    // The transcript file the cut names, for a cut file in `cutFolder`. The path is cleaned and
    // its symlinks resolved. A relative reference must stay inside `cutFolder`; one that leaves
    // it, or an empty reference, gives none, which callers treat as a cut without transcript.
    [[nodiscard]] std::optional<QString> transcriptPath(const QString &cutFolder) const;

    friend bool operator==(const EDL &, const EDL &) = default;
};

} // namespace lumvarde::project
