/*
 * Converts a cut between its JSON bytes and the EDL value, checks it against the schema's rules,
 * and answers questions about its content. decode() parses, reads and then validates; encoded()
 * refuses a newer contract, validates and only then serializes, so both directions pass the same
 * validationFailure(). The coding helpers report trouble by throwing, and the methods that call
 * them catch it and return an error or a plain false. The approval comparison reuses the writers
 * and compares their bytes, so the file format itself decides what counts as equal.
 */
#include "project/EDL.h"

#include "project/CutRegistry.h"
#include "project/EDLCoding.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

using coding::Json;

// --- Errors ------------------------------------------------------------------------------------

QString EDLWriteError::description() const
{
    // Only this kind has a fixed text; the other message fills in the two versions stored in the
    // error.
    if (kind == Kind::folderClaimed)
        return CutRegistry::refusalText();
    return QCoreApplication::translate("EDL",
                                       "The cut file's format %1 is newer than this build's %2; the file is "
                                       "read-only until the app is updated")
        .arg(disk, build);
}

QString describe(const EDLFailure &failure)
{
    return describeFailure(failure);
}

// --- Coding ------------------------------------------------------------------------------------

const QSet<QString> &EDL::knownKeys()
{
    // Has to name each key that readDocument() reads itself, since whatever is not listed is
    // gathered as an unknown field. A new member needs its key here, in the reader and in the
    // writer.
    static const QSet<QString> keys{
        u"version"_s,    u"source"_s,           u"transcript_ref"_s, u"policy"_s,
        u"segments"_s,   u"render"_s,           u"audit"_s,          u"pause_analysis"_s,
        u"music_plan"_s, u"anomaly_analysis"_s, u"broll"_s};
    return keys;
}

namespace {

EDL readDocument(const Json &json)
{
    const coding::ObjectReader r(json, QString());
    EDL edl;
    edl.version = r.integer("version");
    edl.source = coding::readSource(r.member("source"), u"source"_s);
    edl.transcriptRef = r.text("transcript_ref");
    edl.policy = r.enumeration<Policy>("policy");
    edl.segments = r.list<Segment>("segments", coding::readSegment);
    edl.render = coding::readRenderSettings(r.member("render"), u"render"_s);
    edl.audit = coding::readAudit(r.member("audit"), u"audit"_s);
    // The four blocks from here on are optional: a missing key leaves the member empty, and
    // writeDocument() then leaves the key out again.
    if (r.has("pause_analysis"))
        edl.pauseAnalysis = coding::readPauseAnalysis(r.member("pause_analysis"), u"pause_analysis"_s);
    if (r.has("music_plan"))
        edl.musicPlan = coding::readMusicPlan(r.member("music_plan"), u"music_plan"_s);
    if (r.has("anomaly_analysis"))
        edl.anomalyAnalysis =
            coding::readAnomalyAnalysis(r.member("anomaly_analysis"), u"anomaly_analysis"_s);
    if (r.has("broll"))
        edl.broll = coding::readBrollPlan(r.member("broll"), u"broll"_s);
    // Keeps the fields this code does not know, so that reading and writing a cut does not drop
    // them.
    edl.unknownFields = r.unknownFields(EDL::knownKeys());
    return edl;
}

Json segmentsJson(const QList<Segment> &segments)
{
    Json array = Json::array();
    for (qsizetype i = 0; i < segments.size(); ++i)
        array.push_back(coding::writeSegment(segments[i], coding::elementPath(u"segments"_s, i)));
    return array;
}

Json writeDocument(const EDL &edl)
{
    Json j = Json::object();
    j["version"] = edl.version;
    j["source"] = coding::writeSource(edl.source, u"source"_s);
    j["transcript_ref"] = coding::text(edl.transcriptRef);
    j["policy"] = coding::text(support::rawValue(edl.policy));
    j["segments"] = segmentsJson(edl.segments);
    j["render"] = coding::writeRenderSettings(edl.render, u"render"_s);
    j["audit"] = coding::writeAudit(edl.audit, u"audit"_s);
    if (edl.pauseAnalysis)
        j["pause_analysis"] = coding::writePauseAnalysis(*edl.pauseAnalysis, u"pause_analysis"_s);
    if (edl.musicPlan)
        j["music_plan"] = coding::writeMusicPlan(*edl.musicPlan, u"music_plan"_s);
    if (edl.anomalyAnalysis)
        j["anomaly_analysis"] = coding::writeAnomalyAnalysis(*edl.anomalyAnalysis, u"anomaly_analysis"_s);
    if (edl.broll)
        j["broll"] = coding::writeBrollPlan(*edl.broll, u"broll"_s);
    coding::writeUnknownFields(edl.unknownFields, j, QString());
    return j;
}

// --- Schema checks -----------------------------------------------------------------------------

using Failure = std::optional<EDLValidationError>;

QString num(double value)
{
    return coding::formatReal(value);
}

QString idx(qsizetype index)
{
    return QString::number(index);
}

// A filled Failure is the reason for a refusal and an empty one means the check passed, so `if
// (Failure f = ...)` is entered on failure.
Failure fail(const QString &reason)
{
    return EDLValidationError(reason);
}

Failure checkVersion(const EDL &edl)
{
    // An exact match: older versions are refused as well as newer ones. This is the file's version
    // number, not the contract version in the audit block that isNewerThanBuild() compares.
    if (edl.version == EDL::diskVersion)
        return std::nullopt;
    return fail(u"unsupported EDL version "_s + QString::number(edl.version) +
                u"; this build supports version "_s + QString::number(EDL::diskVersion));
}

Failure checkRender(const EDL &edl)
{
    if (edl.render.reencode)
        return std::nullopt;
    return fail(u"render.reencode must be true (Hard Rule 3: never stream-copy for word cuts)"_s);
}

// Spans that only touch do not overlap: a span of 2 to 5 and a segment of 5 to 8 give 2 < 8 but
// not 5 < 5.
bool overlaps(const CutSpan &span, double start, double end)
{
    return span.start < end && start < span.end;
}

// A two-element range running forward; `label` names it in the reason ("segments[0]").
Failure checkWordRange(const QList<std::int64_t> &range, const QString &label)
{
    // Must come first, because the lines below index both elements. The range includes its end, so
    // a single word is [4, 4].
    if (range.size() != 2)
        return fail(label + u".word_idx_range must be a 2-element range, got "_s + coding::formatList(range));
    if (!(0 <= range[0] && range[0] <= range[1])) {
        return fail(label + u".word_idx_range must satisfy 0 <= start <= end, got ("_s +
                    QString::number(range[0]) + u", "_s + QString::number(range[1]) + u")"_s);
    }
    return std::nullopt;
}

Failure checkStartBeforeEnd(double start, double end, const QString &label)
{
    // Asked as "is it right" rather than "is it wrong", so a NaN on either side fails; a span of
    // zero length fails too.
    if (start < end)
        return std::nullopt;
    return fail(label + u" must have start_s < end_s, got start_s="_s + num(start) + u", end_s="_s +
                num(end));
}

// Works in passes: the protected spans, each segment alone, the word ranges in order, and finally
// neighbouring segments. Later passes build on what earlier ones established, and the first
// failure is the one reported.
Failure checkSegments(const EDL &edl)
{
    // Forced cuts and redactions are treated alike here: a kept segment may overlap neither.
    QList<CutSpan> protectedSpans = edl.audit.forceCutSpans;
    protectedSpans.append(edl.audit.redactSpans);
    for (const CutSpan &span : protectedSpans) {
        // Has to run before the overlap test, where a NaN bound would make each comparison false
        // and the span would protect nothing.
        if (!(std::isfinite(span.start) && std::isfinite(span.end) && 0 <= span.start &&
              span.start < span.end))
            return fail(u"CutSpan must satisfy finite 0 <= start < end"_s);
    }

    const QList<Segment> &segments = edl.segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment &s = segments[i];
        const QString label = u"segments["_s + idx(i) + u"]"_s;
        if (s.keep) {
            for (const CutSpan &span : protectedSpans) {
                if (overlaps(span, s.startS, s.endS))
                    return fail(label + u" keep=true overlaps a protected force_cut/redact span"_s);
            }
            // A kept segment has to say which words it holds; a cut of mere silence has none to
            // name.
            if (!s.wordIdxRange) {
                return fail(label +
                            u" is kept (keep=true) but word_idx_range is null; only keep=false silence "
                            "cuts may omit word_idx_range"_s);
            }
        }
        if (s.wordIdxRange) {
            if (Failure f = checkWordRange(*s.wordIdxRange, label))
                return f;
        }
        if (Failure f = checkStartBeforeEnd(s.startS, s.endS, label))
            return f;
    }

    // The last segment that had a word range, or -1 before the first one. Segments without a range
    // are skipped, so words are compared across silence cuts: [0, 4], none, [5, 9] passes since 4
    // < 5, while [4, 9] in third place fails. Missing words are allowed, so [7, 9] would pass as
    // well.
    qsizetype previous = -1;
    for (qsizetype c = 0; c < segments.size(); ++c) {
        if (!segments[c].wordIdxRange)
            continue;
        if (previous >= 0) {
            // Indexing is valid because the loop above has already refused ranges that do not have
            // two elements.
            const QList<std::int64_t> &p = *segments[previous].wordIdxRange;
            const QList<std::int64_t> &n = *segments[c].wordIdxRange;
            if (!(p[1] < n[0])) {
                const QString pl = u"segments["_s + idx(previous) + u"]"_s;
                const QString cl = u"segments["_s + idx(c) + u"]"_s;
                return fail(pl + u".word_idx_range overlaps or is not ascending into "_s + cl + u": "_s +
                            coding::formatList(p) + u" -> "_s + coding::formatList(n) + u" (require "_s + pl +
                            u".end < "_s + cl + u".start)"_s);
            }
        }
        previous = c;
    }

    // Written as i + 1 < size, so an empty list or a single segment has no pair to check.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const Segment &a = segments[i];
        const Segment &b = segments[i + 1];
        if (a.keep != b.keep) {
            // Where kept and cut content meet, j is the cut one of the pair, whichever side it is
            // on. Two cuts or two kept segments side by side need no snapping.
            const qsizetype j = a.keep ? i + 1 : i;
            if (!segments[j].snappedToSilence) {
                return fail(
                    u"segments["_s + idx(j) +
                    u"] is a cut (keep=false) adjacent to kept content but snapped_to_silence is false "
                    "(Hard Rule 2)"_s);
            }
        }
        // Allows a millionth of a second for rounding: an end of 3.0 before a start of 3.0000005
        // passes, before 3.00001 it does not. Gaps and overlaps are caught alike, as the
        // difference is taken without its sign.
        if (!(std::fabs(a.endS - b.startS) <= 1e-6)) {
            const QString al = u"segments["_s + idx(i) + u"]"_s;
            const QString bl = u"segments["_s + idx(i + 1) + u"]"_s;
            return fail(al + u" and "_s + bl + u" are not contiguous: "_s + al + u".end_s="_s + num(a.endS) +
                        u" != "_s + bl + u".start_s="_s + num(b.startS) +
                        u" (no gaps or overlaps allowed)"_s);
        }
    }
    return std::nullopt;
}

// Both ends are included, and NaN fails because each comparison with it is false.
bool inUnitRange(double value)
{
    return 0 <= value && value <= 1;
}

// What every entry of an analysis shares: its scores in [0, 1] (checked in the order given), a span
// that starts before it ends, and who decided it.
Failure checkAnalysisEntry(const QString &label, std::initializer_list<std::pair<QStringView, double>> scores,
                           double start, double end, const QString &decidedBy)
{
    for (const auto &[name, value] : scores) {
        if (!inUnitRange(value))
            return fail(label + u'.' + name.toString() + u" must be in [0, 1], got "_s + num(value));
    }
    if (Failure f = checkStartBeforeEnd(start, end, label))
        return f;
    // Comes last, so a bad score or span is reported before a bad decider.
    return DecidedBy::validate(decidedBy);
}

// A span that fades in and out (a music zone, a b-roll insert): it starts before it ends and neither
// fade is negative.
Failure checkFadedSpan(const QString &label, double start, double end, double fadeIn, double fadeOut)
{
    if (Failure f = checkStartBeforeEnd(start, end, label))
        return f;
    // Negated in this form so that NaN is refused along with negative values; a fade of 0 is
    // allowed.
    if (!(fadeIn >= 0))
        return fail(label + u".fade_in_s must be >= 0, got "_s + num(fadeIn));
    if (!(fadeOut >= 0))
        return fail(label + u".fade_out_s must be >= 0, got "_s + num(fadeOut));
    return std::nullopt;
}

// The first failure of `check(item, label)` over a list whose items are labelled "list[i]".
template <typename T, typename Check>
Failure checkEach(const QList<T> &items, const QString &list, Check check)
{
    // The index goes into the label, so a reason can point at its entry, as in
    // "music_plan.zones[2]".
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (Failure f = check(items[i], list + u'[' + idx(i) + u']'))
            return f;
    }
    return std::nullopt;
}

Failure checkPauseEntry(const PauseEntry &p, const QString &label)
{
    return checkAnalysisEntry(label, {{u"freeze_ratio", p.freezeRatio}, {u"motion_score", p.motionScore}},
                              p.startS, p.endS, p.decidedBy);
}

Failure checkMusicZone(const MusicZone &z, const QString &label)
{
    if (Failure f = checkFadedSpan(label, z.startS, z.endS, z.fadeInS, z.fadeOutS))
        return f;
    // Only this direction is checked: a silent zone must not name a track, while a zone with
    // another mood may still lack one.
    if (z.mood == Mood::none && z.trackRef) {
        return fail(label + u" has mood=none (deliberate silence zone) but carries a track_ref '"_s +
                    *z.trackRef + u"'; none-zones must have track_ref=null"_s);
    }
    return std::nullopt;
}

Failure checkAnomalyEntry(const AnomalyEntry &e, const QString &label)
{
    return checkAnalysisEntry(label, {{u"confidence", e.confidence}}, e.startS, e.endS, e.decidedBy);
}

Failure checkBrollInsert(const BrollInsert &b, const QString &label)
{
    if (Failure f = checkFadedSpan(label, b.startS, b.endS, b.fadeInS, b.fadeOutS))
        return f;
    if (!inUnitRange(b.opacity))
        return fail(label + u".opacity must be in [0, 1], got "_s + num(b.opacity));
    // Unlike opacity, which may be 0, a scale of 0 is refused.
    if (!(0 < b.scale && b.scale <= 1))
        return fail(label + u".scale must be in (0, 1], got "_s + num(b.scale));
    // The range is optional, but when present it follows the segments' rule; a reason then starts
    // like "broll.inserts[2].cue.word_idx_range".
    if (b.cue.wordIdxRange) {
        if (Failure f = checkWordRange(*b.cue.wordIdxRange, label + u".cue"_s))
            return f;
    }
    return DecidedBy::validate(b.decidedBy);
}

Failure checkV11Extensions(const EDL &edl)
{
    if (edl.pauseAnalysis) {
        // Pauses go first, so a failure there hides one in the music zones. An absent analysis or
        // plan passes.
        if (Failure f = checkEach(edl.pauseAnalysis->pauses, u"pause_analysis.pauses"_s, checkPauseEntry))
            return f;
    }
    if (edl.musicPlan)
        return checkEach(edl.musicPlan->zones, u"music_plan.zones"_s, checkMusicZone);
    return std::nullopt;
}

Failure checkV12Extensions(const EDL &edl)
{
    if (!edl.anomalyAnalysis)
        return std::nullopt;
    return checkEach(edl.anomalyAnalysis->entries, u"anomaly_analysis.entries"_s, checkAnomalyEntry);
}

Failure checkV13Extensions(const EDL &edl)
{
    if (!edl.broll)
        return std::nullopt;
    return checkEach(edl.broll->inserts, u"broll.inserts"_s, checkBrollInsert);
}

// --- Approval ----------------------------------------------------------------------------------

bool ambiguousApprovalNumbers(const EDL &edl)
{
    const auto ambiguous = [](const EDLUnknownFields &fields) {
        // One whole number inside one unknown field is enough for the answer to be yes. Known
        // fields are not looked at.
        return std::any_of(fields.begin(), fields.end(),
                           [](const auto &entry) { return entry.second.containsWholeNumber(); });
    };
    if (ambiguous(edl.render.unknownFields))
        return true;
    if (edl.broll) {
        if (ambiguous(edl.broll->unknownFields))
            return true;
        for (const BrollInsert &insert : edl.broll->inserts) {
            if (ambiguous(insert.unknownFields) || ambiguous(insert.cue.unknownFields))
                return true;
        }
    }
    if (edl.musicPlan) {
        if (ambiguous(edl.musicPlan->unknownFields))
            return true;
        for (const MusicZone &zone : edl.musicPlan->zones) {
            if (ambiguous(zone.unknownFields))
                return true;
        }
    }
    // The list itself is optional; without it there is nothing to be ambiguous here.
    if (edl.audit.sourceFingerprint) {
        for (const SourceFingerprint &fingerprint : *edl.audit.sourceFingerprint) {
            if (ambiguous(fingerprint.unknownFields))
                return true;
        }
    }
    return false;
}

// Spans as a set: duplicates dropped, ordered by start, then end.
Json spanSet(QList<CutSpan> spans, const QString &path)
{
    // Needed before the sort: NaN breaks the strict ordering that std::sort requires, and its
    // behaviour would then be undefined.
    for (const CutSpan &span : spans) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end))
            throw coding::EncodeFailure{u"%1 holds a number that is not finite"_s.arg(path)};
    }
    // Comparing the end as well puts equal spans next to each other, which std::unique relies on:
    // 4-6, 1-2, 4-6 becomes 1-2, 4-6.
    std::sort(spans.begin(), spans.end(), [](const CutSpan &a, const CutSpan &b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    Json array = Json::array();
    for (const CutSpan &span : spans)
        array.push_back(coding::writeCutSpan(span, path));
    return array;
}

QString lastPathComponent(QString path)
{
    // Trailing slashes are dropped first, so "/a/b//" gives "b" instead of nothing. The size test
    // keeps "/" from shrinking to an empty string.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

} // namespace

EDLResult<EDL> EDL::decode(const QByteArray &bytes)
{
    EDL edl;
    try {
        edl = readDocument(coding::parse(bytes));
    } catch (const coding::DecodeFailure &failure) {
        // Malformed JSON and members of the wrong shape come back as the same error type as a
        // broken schema rule, with this prefix to tell them apart.
        return EDLValidationError(u"EDL schema validation failed: "_s + failure.description);
    }
    // Reading only proves the shape; the rules between values are checked here, so a successful
    // decode() yields a valid cut.
    if (Failure f = edl.validationFailure())
        return *f;
    return edl;
}

std::optional<EDLValidationError> EDL::validationFailure() const
{
    // The order decides which reason the user sees when several rules are broken: the version
    // comes before anything that depends on its meaning.
    for (const auto check : {checkVersion, checkRender, checkSegments, checkV11Extensions, checkV12Extensions,
                             checkV13Extensions}) {
        if (Failure f = check(*this))
            return f;
    }
    return std::nullopt;
}

EDLResult<EDL> EDL::validated() const
{
    if (Failure f = validationFailure())
        return *f;
    return *this;
}

EDLResult<QByteArray> EDL::encoded() const
{
    // Asked before the schema checks, so a cut from a newer build gets the message about updating
    // rather than a complaint about its content. The contract version can be dereferenced below
    // because only a present, parsable one can be newer.
    if (isNewerThanBuild())
        return EDLWriteError::contractNewerThanBuild(*audit.contractVersion, contractVersion());
    // Stops an invalid cut before any bytes exist, by the same rules that decode() applies.
    if (Failure f = validationFailure())
        return *f;
    try {
        return coding::serialize(writeDocument(*this));
    } catch (const coding::EncodeFailure &failure) {
        return EDLEncodingError{u"the cut cannot be written as JSON: "_s + failure.description};
    }
}

bool EDL::hasAmbiguousApprovalNumbers() const
{
    return ambiguousApprovalNumbers(*this);
}

// Compares the segments, the b-roll and music plans, the render settings, the protected spans, and
// the source's duration, audio stream and file name. Differences elsewhere, such as in the policy,
// the transcript reference or the pause and anomaly analyses, leave the answer true.
bool EDL::hasSameApprovalRelevantContent(const EDL &other) const
{
    try {
        // Values are equal when their serialized bytes are, so the writers' number format decides
        // whether two numbers differ.
        const auto same = [](const Json &a, const Json &b) {
            return coding::serialize(a) == coding::serialize(b);
        };
        if (!same(segmentsJson(segments), segmentsJson(other.segments)))
            return false;
        const auto brollJson = [](const EDL &edl) {
            // An absent plan becomes null, so two cuts without one match, and adding a plan counts
            // as a change.
            return edl.broll ? coding::writeBrollPlan(*edl.broll, u"broll"_s) : Json(nullptr);
        };
        if (!same(brollJson(*this), brollJson(other)))
            return false;
        const auto musicJson = [](const EDL &edl) {
            return edl.musicPlan ? coding::writeMusicPlan(*edl.musicPlan, u"music_plan"_s) : Json(nullptr);
        };
        if (!same(musicJson(*this), musicJson(other)))
            return false;
        if (!same(coding::writeRenderSettings(render, u"render"_s),
                  coding::writeRenderSettings(other.render, u"render"_s)))
            return false;
        const QString forceCut = u"audit.force_cut_spans"_s;
        // Compared as sets, since neither the order of spans nor a repeated one changes what is
        // protected. The segments above, in contrast, must match in order.
        if (!same(spanSet(audit.forceCutSpans, forceCut), spanSet(other.audit.forceCutSpans, forceCut)))
            return false;
        const QString redact = u"audit.redact_spans"_s;
        if (!same(spanSet(audit.redactSpans, redact), spanSet(other.audit.redactSpans, redact)))
            return false;
        const QString duration = u"source.duration_s"_s;
        if (!same(coding::real(source.durationS, duration), coding::real(other.source.durationS, duration)))
            return false;
        const auto streamJson = [](const EDL &edl) {
            return edl.source.audioStreamIdx ? Json(*edl.source.audioStreamIdx) : Json(nullptr);
        };
        if (!same(streamJson(*this), streamJson(other)))
            return false;
        // Only the file name counts: /a/clip.mov and /b/clip.mov match, so moving the video does
        // not count as a change, but renaming it does.
        return lastPathComponent(source.path).toUtf8() == lastPathComponent(other.source.path).toUtf8();
    } catch (const coding::EncodeFailure &) {
        // Content that cannot be encoded cannot be shown to be equal, so it counts as changed,
        // even when a cut is compared with itself.
        return false;
    }
}

// --- Derived queries ---------------------------------------------------------------------------

double EDL::remainingDurationS() const
{
    double total = 0;
    for (const Segment &s : segments) {
        const double length = s.endS - s.startS;
        // Lengths that are negative or NaN add nothing, so the query also gives a usable sum for a
        // cut that was not validated.
        if (s.keep && length >= 0)
            total += length;
    }
    return total >= 0 ? total : 0;
}

double EDL::cutDurationS() const
{
    // Measured against the source and not by adding up the cut segments. With a source of 10 s and
    // kept spans 0-4 and 6-10, 8 s remain and 2 s are cut; with a source of 12 s the uncovered
    // tail counts too and gives 4 s. Kept spans longer than the source give 0.
    const double cut = source.durationS - remainingDurationS();
    return cut >= 0 ? cut : 0;
}

std::int64_t EDL::cutCount() const
{
    // Counts segments, so two cuts next to each other count as two.
    return std::count_if(segments.begin(), segments.end(), [](const Segment &s) { return !s.keep; });
}

namespace {

bool isNewer(const EDL::ContractVersion &a, const EDL::ContractVersion &b)
{
    // Compared as numbers, so 1.10 is newer than 1.9. Equal versions are not newer.
    return a.major > b.major || (a.major == b.major && a.minor > b.minor);
}

std::optional<std::int64_t> parseVersionNumber(QStringView number)
{
    if (number.isEmpty())
        return std::nullopt;
    // Plain digits only: toLongLong() alone would also take a sign, as in "+1" or "-1".
    for (const QChar c : number) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok, 10);
    // A number too large for 64 bits clears ok and is treated as unreadable rather than wrapped.
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

} // namespace

std::optional<EDL::ContractVersion> EDL::parsedContractVersion(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Empty parts are kept so that "1..2" has an empty second part and is refused, instead of
    // being read as 1.2.
    const QList<QStringView> parts = QStringView(*text).split(u'.', Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    // Only the first two parts matter: "1.5.3" is read as 1.5, and "2" was refused above for lack
    // of a minor number.
    const std::optional<std::int64_t> major = parseVersionNumber(parts[0]);
    const std::optional<std::int64_t> minor = parseVersionNumber(parts[1]);
    if (!major || !minor)
        return std::nullopt;
    return ContractVersion{*major, *minor};
}

bool EDL::isNewerThanBuild() const
{
    const std::optional<ContractVersion> disk = parsedContractVersion(audit.contractVersion);
    const std::optional<ContractVersion> build = parsedContractVersion(contractVersion());
    // A missing or unreadable version on either side gives false, so such a cut is not treated as
    // newer.
    return disk && build && isNewer(*disk, *build);
}

bool EDL::carriesCutMarks() const
{
    const std::optional<ContractVersion> version = parsedContractVersion(audit.contractVersion);
    if (!version)
        return false;
    // Marks start with contract 1.5: 1.4 and any 0.x give false, 1.5 and 2.0 go on to the flag
    // below.
    if (version->major <= 0 || (version->major == 1 && version->minor < 5))
        return false;
    // The flag overrides the version; when it is absent, the version alone decides.
    return !audit.legacyUnmarkedCuts.value_or(false);
}

// --- Transcript reference ----------------------------------------------------------------------

namespace {

// Absolute and clean, with the symlinks of its deepest existing ancestor resolved, so a link
// cannot lead a path that looks inside a folder out of it.
QString resolvedPath(const QString &path)
{
    // Expects an absolute path. A bare "name" would come out of the loop below as "/name".
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    // Peels off parts that do not exist yet: with /cut/link leading to /other, the path
    // /cut/link/new.json is split at /cut/link and ends up as /other/new.json.
    while (!QFileInfo::exists(existing) && existing != u"/"_s) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        rest.prepend(existing.mid(slash + 1));
        existing = slash <= 0 ? u"/"_s : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // The canonical form is empty if the ancestor vanished after the loop; the unresolved path
    // then stands in.
    QString result = canonical.isEmpty() ? existing : canonical;
    // The root already ends in a slash, so it is joined without another one to avoid "//name",
    // which would upset prefix comparisons.
    for (const QString &component : rest)
        result = result == u"/"_s ? u"/"_s + component : result + u'/' + component;
    return result;
}

} // namespace

std::optional<QString> EDL::transcriptPath(const QString &cutFolder) const
{
    // A NUL character would end the path early in system calls that take C strings, so they would
    // see another file than the text names.
    if (transcriptRef.isEmpty() || transcriptRef.contains(QChar(0)))
        return std::nullopt;
    // An absolute reference is only resolved; the rule about staying inside the folder applies to
    // relative ones.
    if (transcriptRef.startsWith(u'/'))
        return resolvedPath(transcriptRef);
    const QString folder = support::paths::canonicalFolderPath(cutFolder);
    const QString resolved = resolvedPath(folder + u'/' + transcriptRef);
    // The closing slash keeps a sibling with a longer name out: /cuts/ab starts with /cuts/a but
    // not with /cuts/a/.
    const QString inside = folder == u"/"_s ? folder : folder + u'/';
    // Checked after links and ".." are resolved: from /cuts/a, "sub/t.json" passes while
    // "../b/t.json" becomes /cuts/b/t.json and is refused. The size test covers a cut folder that
    // is the root, where a reference to the folder itself would otherwise pass the prefix test.
    if (!resolved.startsWith(inside) || resolved.size() == inside.size())
        return std::nullopt;
    return resolved;
}

} // namespace lumvarde::project
