/*
 * Supplies the code behind the cut's plain records: the JSON keys that have a field of their own,
 * hashes that agree with the records' equality, two questions about an audit block, and the check
 * on who made a decision. Each knownKeys() covers one level of the file, so a nested record such
 * as BrollCue lists its own keys. A new field needs its key text added to the set of its struct,
 * or the two drift apart. Nothing here changes a record.
 */
#include "project/EDLRecords.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

// Function-local statics: built once, thread-safe on first use, read-only afterwards.

const QSet<QString> &Segment::knownKeys()
{
    // There is no entry for unknownFields, which stands for the keys outside this set.
    static const QSet<QString> keys{u"keep"_s,           u"start_s"_s, u"end_s"_s,
                                    u"word_idx_range"_s, u"reason"_s,  u"snapped_to_silence"_s,
                                    u"content_risk"_s};
    return keys;
}

const QSet<QString> &RenderSettings::knownKeys()
{
    static const QSet<QString> keys{u"reencode"_s, u"loudnorm_lufs"_s, u"avoid_negative_ts"_s};
    return keys;
}

const QSet<QString> &SourceFingerprint::knownKeys()
{
    static const QSet<QString> keys{u"role"_s,       u"name"_s,      u"size_bytes"_s,
                                    u"duration_s"_s, u"algorithm"_s, u"sha256"_s};
    return keys;
}

const QSet<QString> &Audit::knownKeys()
{
    // Only the keys directly under the audit block belong here; those inside a nested block, such
    // as precision under eval, do not.
    static const QSet<QString> keys{u"force_cut_spans"_s,
                                    u"redact_spans"_s,
                                    u"proposed_by"_s,
                                    u"approved_by"_s,
                                    u"approved_digest"_s,
                                    u"source_fingerprint"_s,
                                    u"eval"_s,
                                    u"content_profile"_s,
                                    u"zero_cloud"_s,
                                    u"cut_grade"_s,
                                    u"cut_grade_min_silence_s"_s,
                                    u"cut_grade_breathing_room_s"_s,
                                    u"keep_demo_trim_marathons"_s,
                                    u"removed_words_guard"_s,
                                    u"preservation_verify"_s,
                                    u"contract_version"_s,
                                    u"legacy_unmarked_cuts"_s};
    return keys;
}

const QSet<QString> &MusicZone::knownKeys()
{
    static const QSet<QString> keys{u"start_s"_s, u"end_s"_s,     u"mood"_s,      u"track_ref"_s,
                                    u"gain_db"_s, u"fade_in_s"_s, u"fade_out_s"_s};
    return keys;
}

const QSet<QString> &MusicPlan::knownKeys()
{
    static const QSet<QString> keys{u"zones"_s};
    return keys;
}

const QSet<QString> &BrollCue::knownKeys()
{
    static const QSet<QString> keys{u"text"_s, u"word_idx_range"_s};
    return keys;
}

const QSet<QString> &BrollInsert::knownKeys()
{
    static const QSet<QString> keys{u"asset_ref"_s,  u"start_s"_s, u"end_s"_s,     u"mode"_s,
                                    u"pos"_s,        u"scale"_s,   u"opacity"_s,   u"fade_in_s"_s,
                                    u"fade_out_s"_s, u"cue"_s,     u"decided_by"_s};
    return keys;
}

const QSet<QString> &BrollPlan::knownKeys()
{
    static const QSet<QString> keys{u"inserts"_s};
    return keys;
}

size_t qHash(const CutSpan &span, size_t seed)
{
    // Equality treats -0.0 and 0.0 as the same number, so both are hashed as 0.0: the spans
    // -0.0..2.5 and 0.0..2.5 are equal and must get one hash.
    return qHashMulti(seed, span.start == 0.0 ? 0.0 : span.start, span.end == 0.0 ? 0.0 : span.end);
}

size_t qHash(const SourceFingerprint &f, size_t seed)
{
    size_t h = qHashMulti(seed, f.role, f.name, qint64(f.sizeBytes), f.durationS == 0.0 ? 0.0 : f.durationS,
                          f.algorithm, f.sha256);
    // The map yields its keys in sorted order and each result seeds the next step, so equal
    // fingerprints go through the same chain.
    for (const auto &[key, value] : f.unknownFields) {
        h = qHashMulti(h, key);
        h = qHash(value, h);
    }
    return h;
}

bool Audit::hasSourceBoundApproval() const
{
    // A missing approver and an empty name count alike, as do a missing and an empty list. Each
    // presence test has to stand before the access it guards, because reading an absent optional
    // is undefined.
    return approvedBy && !approvedBy->isEmpty() && sourceFingerprint && !sourceFingerprint->isEmpty();
}

bool Audit::protects(double start, double end) const
{
    for (const QList<CutSpan> *spans : {&forceCutSpans, &redactSpans}) {
        for (const CutSpan &span : *spans) {
            // Both comparisons are strict. With a span 2..4, the range 4..5 fails at 4 < 4, while
            // 3.9..5 overlaps. An empty range 3..3 inside the span still counts as protected, but
            // 2..2 on its edge does not.
            if (span.start < end && start < span.end)
                return true;
        }
    }
    return false;
}

namespace DecidedBy {

const QSet<QString> &literals()
{
    static const QSet<QString> values{u"mechanical"_s, u"claude-terminal"_s, u"app"_s};
    return values;
}

namespace {

// The characters a regular expression's "." does not match.
bool isLineBreak(QChar c)
{
    // Comparing single UTF-16 units is enough, since none of these characters needs a surrogate
    // pair.
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<EDLValidationError> validate(const QString &value)
{
    // The match is exact and case-sensitive, so "App" does not pass.
    if (literals().contains(value))
        return std::nullopt;
    const QString prefix = u"mlx:"_s;
    // The length test turns down a bare "mlx:", which would name no model.
    if (value.startsWith(prefix) && value.size() > prefix.size()) {
        const QStringView model = QStringView(value).mid(prefix.size());
        if (std::none_of(model.begin(), model.end(), isLineBreak))
            return std::nullopt;
    }
    // A prefixed value whose model name holds a line break falls through to this error too, just
    // like an unknown name.
    return EDLValidationError(
        u"decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got '%1'"_s.arg(
            value));
}

} // namespace DecidedBy

} // namespace lumvarde::project
