/*
 * Collects what the assistant is told about a project at the start: still pictures from the video,
 * the draft in the edit folder and a line about the previous episode. A build reads the three on
 * worker threads and joins them in one context, whose promptText() turns them into the text part
 * of the prompt. Pictures and draft are held against the folder's redaction state when they are
 * read, and recheckedBeforeSend() does so again on a finished context, because the cut may change
 * in between. Missing or doubtful input leaves its part out instead of failing the build.
 */
#include "copilot/CopilotOverviewBuilder.h"

#include "project/FolderEDLs.h"
#include "project/RedactionWarningLedger.h"
#include "publish/SeriesManifest.h"
#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/ProjectFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

namespace {

// An upper bound: times and frames at a mark are dropped without replacement, so fewer pictures
// may come out.
constexpr int kKeyframeCount = 24;
constexpr int kJpegQuality = 70;
// Counted in graphemes and applied when the prompt is written; the context itself holds the whole
// draft.
constexpr int kDraftExcerptLength = 600;

using Json = nlohmann::json;

// The first `count` characters as a reader counts them, so no letter or emoji is cut in half.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count) {
        // A negative result means the text ended before the count was reached, so it is returned
        // whole.
        if (finder.toNextBoundary() < 0)
            return text;
        ++taken;
    }
    return text.left(finder.position());
}

QString textOf(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A whole JSON number, as a decoder of integers accepts it; anything else is a type mismatch.
std::optional<qint64> integerValue(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under 2^53 (about 9.007e15), where a double still holds whole
        // numbers exactly and the conversion cannot overflow. 12.0 gives 12; 12.5 gives none.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
            return qint64(number);
    }
    return std::nullopt;
}

// An optional text member: absent or null is none; another type makes the file unusable.
bool optionalText(const Json &object, const char *key, std::optional<QString> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = textOf(it->get<std::string>());
    return true;
}

// C's "%.1f": the binary value decides a tie (12.25 gives "12.2"), unlike Qt's own formatter.
QString oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

} // namespace

QString reason(CopilotFramesWithheld withheld)
{
    // Without a default label the compiler can warn when a new reason is added but not handled
    // here.
    switch (withheld) {
    case CopilotFramesWithheld::redactionWarningOpen:
        return QCoreApplication::translate(
            "CopilotFramesWithheld",
            "No pictures from the video were sent: a redaction warning is open or the cut cannot be read. "
            "Check the warning above the Approve button, then open the assistant again.");
    case CopilotFramesWithheld::everyFrameAtAMark:
        return QCoreApplication::translate("CopilotFramesWithheld",
                                           "No pictures from the video were sent: every picture would show a "
                                           "passage you removed or redacted.");
    case CopilotFramesWithheld::changedBeforeSend:
        return QCoreApplication::translate("CopilotFramesWithheld",
                                           "No pictures from the video were sent: the cut or its redaction "
                                           "warning changed while they were read.");
    case CopilotFramesWithheld::unreadable:
        return QCoreApplication::translate(
            "CopilotFramesWithheld", "No pictures from the video were sent: the video could not be read.");
    }
    return {};
}

// Draft and prior episode are left out when absent, but the keyframe section is always written, so
// the assistant is told outright when no pictures are attached.
QString CopilotContext::promptText() const
{
    QStringList sections;
    if (youtubeMDDraft)
        sections.append(u"YOUTUBE-ENTWURF (Auszug):\n"_s +
                        leadingCharacters(*youtubeMDDraft, kDraftExcerptLength));
    if (priorEpisodeSummary)
        sections.append(u"LETZTE FOLGE:\n"_s + *priorEpisodeSummary);
    if (keyframes.isEmpty()) {
        sections.append(u"KEYFRAMES: keine (es wurden keine Bilder aus dem Video angehängt)"_s);
    } else {
        QStringList times;
        for (const CopilotKeyframe &keyframe : keyframes)
            times.append(oneDecimal(keyframe.timeS) + u's');
        // The index range counts positions in the list, not the sampling index stored in a
        // keyframe. If the second of three frames was dropped, the stored indexes are 0 and 2
        // while the prompt says 0…1, matching the order of the list.
        sections.append(u"KEYFRAMES: "_s + QString::number(keyframes.size()) +
                        u" Bilder (JPEG, 640×360) wurden gleichmäßig "_s +
                        u"über die Quelle abgetastet und als Bilder angehängt. Zeitpunkte (Reihenfolge 0…"_s +
                        QString::number(keyframes.size() - 1) + u"): "_s + times.join(u", "_s) +
                        u". Bitte beziehe dich bei Bildanalyse auf den jeweiligen Index."_s);
    }
    return sections.join(u"\n\n"_s);
}

namespace CopilotOverviewBuilder {

// Spreads the times over the source, away from its start and end, and takes the middle of 24 equal
// slots. For 100 s, lead is 2, end 98 and a slot 4 s long, so the times run 4, 8, … 96. Times the
// guard refuses are left out.
QList<double> keyframeTimes(double durationS, const project::RedactionFrameGuard &frameGuard)
{
    // Written as a negation so that NaN is turned away along with zero and negative durations.
    if (!(durationS > 0))
        return {};
    const double lead = std::min(0.05 * durationS, 2.0);
    // A source too short to leave out its last 2 s gets a window of one second after the lead: for
    // 3 s, lead is 0.15 and end 1.15.
    const double end = lead + 1.0 <= durationS - 2.0 ? durationS - 2.0 : lead + 1.0;
    const double span = end - lead;
    QList<double> times;
    for (int i = 0; i < kKeyframeCount; ++i) {
        const double t = lead + span * (i + 0.5) / kKeyframeCount;
        if (frameGuard.allowsFrames(t, t))
            times.append(t);
    }
    return times;
}

// Fetches a frame per time and keeps those that pass the guard. The source is passed in as a
// function, so the selection does not depend on a real decoder.
Sampled sampledFrames(const QList<double> &times, const project::RedactionFrameGuard &frameGuard,
                      const FrameSource &frames)
{
    Sampled result;
    qsizetype refused = 0;
    for (qsizetype i = 0; i < times.size(); ++i) {
        std::optional<cut::FrameDecoder::Frame> frame;
        try {
            frame = frames(times[i]);
        } catch (...) {
            // A throwing source counts as a frame that could not be read; the remaining times are
            // still tried.
            frame.reset();
        }
        if (!frame)
            continue;
        // The decoder may land up to a second away: the frame it gave is what is checked.
        if (!frameGuard.allowsFrames(frame->actualS, frame->actualS)) {
            // Counted before the empty-picture check, so a frame at a mark counts as refused even
            // if its picture is empty.
            ++refused;
            continue;
        }
        if (frame->jpeg.isEmpty())
            continue;
        result.keyframes.append(CopilotKeyframe{int(i), times[i], frame->jpeg, frame->actualS});
    }
    // The marks are named as the reason only if they refused all frames. With 23 refused and one
    // undecodable, the result is unreadable.
    if (result.keyframes.isEmpty())
        result.withheld = !times.isEmpty() && refused == times.size()
                              ? CopilotFramesWithheld::everyFrameAtAMark
                              : CopilotFramesWithheld::unreadable;
    return result;
}

// Runs the checks in order of cost: the switch, the file, the guard, and only then the decoder.
// Blocks while decoding, so it belongs on a worker thread.
Sampled sampleKeyframes(const QString &editDir, const QString &sourcePath, bool enabled)
{
    // No reason is given here: pictures that were not asked for are not reported as withheld.
    if (!enabled)
        return {};
    if (!QFileInfo::exists(sourcePath))
        return {{}, CopilotFramesWithheld::unreadable};
    const project::RedactionFrameGuard frameGuard =
        project::RedactionFrameGuard::load(support::EditFolder(editDir));
    if (frameGuard.refusesAll)
        return {{}, CopilotFramesWithheld::redactionWarningOpen};
    cut::FrameDecoder decoder(sourcePath, kJpegQuality);
    const std::optional<double> duration = decoder.durationS();
    if (!decoder.isOpen() || !duration || !(*duration > 0))
        return {{}, CopilotFramesWithheld::unreadable};
    const QList<double> times = keyframeTimes(*duration, frameGuard);
    if (times.isEmpty())
        return {{}, CopilotFramesWithheld::everyFrameAtAMark};
    return sampledFrames(times, frameGuard, [&decoder](double t) { return decoder.frameAt(t); });
}

// Whether the folder's cuts carry the same marks. Forced cuts and redactions go into one set, so a
// span from 3 to 5 that is a forced cut in one file and a redaction in another still agrees. Order
// and duplicates do not matter, but the bounds must be exactly equal.
bool marksAgree(const QStringList &names, const QString &editDir)
{
    if (names.size() < 2)
        return true;
    const std::optional<QList<project::FolderEDLs::NamedCut>> cuts =
        project::FolderEDLs::readMarked(names, editDir);
    // Cuts that cannot be read count as disagreeing, which keeps the draft back.
    if (!cuts)
        return false;
    std::optional<QSet<std::pair<double, double>>> first;
    for (const auto &[name, cut] : *cuts) {
        QSet<std::pair<double, double>> marks;
        for (const project::CutSpan &span : cut.audit.forceCutSpans)
            marks.insert({span.start, span.end});
        for (const project::CutSpan &span : cut.audit.redactSpans)
            marks.insert({span.start, span.end});
        if (!first)
            first = std::move(marks);
        else if (marks != *first)
            return false;
    }
    return true;
}

// True when the draft cannot be shown to be newer than the folder's cuts, or when those cuts
// disagree on their marks. Each failed lookup answers true, so doubt withholds the draft.
bool draftCannotBeChecked(const std::optional<QDateTime> &modified, const QString &editDir)
{
    const support::EditFolder folder(editDir);
    if (!QFileInfo::exists(folder.cut()) && !QFileInfo::exists(folder.file(support::EditFile::legacyCut)))
        return true;
    // A missing date ends here, which the dereference in the loop below relies on.
    if (publish::YoutubeMDParser::isOlderThanEDL(modified, editDir) || !modified)
        return true;
    const std::optional<QStringList> names = project::FolderEDLs::names(editDir);
    if (!names)
        return true;
    for (const QString &name : *names) {
        const std::optional<QDateTime> cutModified =
            publish::YoutubeMDParser::modificationDate(folder.fileNamed(name));
        // Equal times count as too old, since they cannot show which file was written last.
        if (cutModified && *modified <= *cutModified)
            return true;
    }
    return !marksAgree(*names, editDir);
}

std::optional<Draft> readYoutubeMD(const QString &editDir)
{
    const QString path = support::EditFolder(editDir).youtubeMd();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const project::RedactionWarningLedger::Stored ledger = project::RedactionWarningLedger::load(
        QDir(editDir).filePath(project::RedactionWarningLedger::fileName()));
    // An open warning, or a ledger that cannot be used, keeps the draft back before its text is
    // read.
    if (ledger.unusable || !ledger.warnings.isEmpty())
        return std::nullopt;
    // The date is taken before the text: if the file is rewritten in between, the newer text
    // carries the older date, which makes the later recheck stricter, not looser.
    const std::optional<QDateTime> modified = publish::YoutubeMDParser::modificationDate(path);
    if (!modified || draftCannotBeChecked(modified, editDir))
        return std::nullopt;
    const std::optional<QString> text = publish::YoutubeMDParser::readText(path);
    if (!text || text->isEmpty())
        return std::nullopt;
    return Draft{*text, *modified};
}

// Describes the last entry in file order, not the one with the highest number. With number 7,
// title Start and mood ruhig it gives: Folge 7 „Start“ Stimmung: ruhig.
std::optional<QString> readPriorEpisode(const std::optional<QString> &seriesJSON)
{
    if (!seriesJSON)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(*seriesJSON, support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    const Json root = support::jsonread::parseOrDiscard(*bytes);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto episodes = root.find("episodes");
    if (episodes == root.end() || episodes->is_null())
        return std::nullopt;
    if (!episodes->is_array())
        return std::nullopt;
    // Every episode must decode, not only the last one: a file of another shape is not used at all.
    struct Episode
    {
        std::optional<qint64> nr;
        std::optional<QString> finalTitle;
        std::optional<QString> today;
        std::optional<QString> mood;
    };
    std::optional<Episode> last;
    for (const Json &entry : *episodes) {
        if (!entry.is_object())
            return std::nullopt;
        Episode episode;
        if (const auto nr = entry.find("nr"); nr != entry.end() && !nr->is_null()) {
            // An absent or null number is accepted, but one of another type, such as "7" in
            // quotes, rejects the file.
            episode.nr = integerValue(*nr);
            if (!episode.nr)
                return std::nullopt;
        }
        if (!optionalText(entry, "final_title", episode.finalTitle) ||
            !optionalText(entry, "mood", episode.mood))
            return std::nullopt;
        if (const auto thread = entry.find("narrative_thread"); thread != entry.end() && !thread->is_null()) {
            if (!thread->is_object() || !optionalText(*thread, "today", episode.today))
                return std::nullopt;
        }
        last = episode;
    }
    if (!last)
        return std::nullopt;
    QStringList pieces;
    if (last->nr)
        pieces.append(u"Folge "_s + QString::number(*last->nr));
    if (last->finalTitle)
        pieces.append(u"„"_s + *last->finalTitle + u"“"_s);
    if (last->today)
        pieces.append(*last->today);
    if (last->mood)
        pieces.append(u"Stimmung: "_s + *last->mood);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u' ');
}

// The parameters are taken by value because the coroutine outlives the call, and the workers get
// their own copies. All three reads are started before the first wait, so the order of the waits
// does not change the result.
QCoro::Task<CopilotContext> build(QString editDir, QString sourcePath, bool includeKeyframes,
                                  std::optional<QString> seriesJSON)
{
    // The three reads run side by side; the video's decoding takes longest.
    QFuture<Sampled> sampling = QtConcurrent::run([editDir, sourcePath, includeKeyframes] {
        return sampleKeyframes(editDir, sourcePath, includeKeyframes);
    });
    QFuture<std::optional<Draft>> draft = QtConcurrent::run([editDir] { return readYoutubeMD(editDir); });
    QFuture<std::optional<QString>> prior =
        QtConcurrent::run([seriesJSON] { return readPriorEpisode(seriesJSON); });

    const Sampled sampled = co_await sampling;
    const std::optional<Draft> readDraft = co_await draft;
    const std::optional<QString> summary = co_await prior;

    CopilotContext context;
    context.keyframes = sampled.keyframes;
    context.framesWithheld = sampled.withheld;
    if (readDraft) {
        context.youtubeMDDraft = readDraft->text;
        context.youtubeMDModified = readDraft->modified;
    }
    context.priorEpisodeSummary = summary;
    co_return context;
}

QCoro::Task<CopilotContext> buildWithStandardSeries(QString editDir, QString sourcePath,
                                                    bool includeKeyframes)
{
    // The return type is spelled out because the two returns differ in type. The lookup has to
    // finish before the build starts, as its path is an input there; without one, the prior
    // episode is left out.
    QFuture<std::optional<QString>> lookup = QtConcurrent::run([]() -> std::optional<QString> {
        const std::optional<publish::SeriesManifest::Resolution> resolution =
            publish::SeriesManifest::resolve();
        if (!resolution)
            return std::nullopt;
        return resolution->path;
    });
    const std::optional<QString> series = co_await lookup;
    QCoro::Task<CopilotContext> building = build(editDir, sourcePath, includeKeyframes, series);
    CopilotContext context = co_await std::move(building);
    co_return context;
}

// Filters a copy of the context against the folder as it is now. It can remove pictures and the
// draft but never adds any; the prior episode passes unchanged.
CopilotContext recheckedBeforeSend(const CopilotContext &context, const QString &editDir)
{
    const project::RedactionFrameGuard frameGuard =
        project::RedactionFrameGuard::load(support::EditFolder(editDir));
    CopilotContext checked = context;
    checked.keyframes.clear();
    for (const CopilotKeyframe &keyframe : context.keyframes) {
        // The time the decoder really landed on decides; the requested time stands in when none
        // was recorded.
        const double t = keyframe.actualTimeS.value_or(keyframe.timeS);
        if (std::isfinite(t) && frameGuard.allowsFrames(t, t))
            checked.keyframes.append(keyframe);
    }
    if (frameGuard.refusesAll || draftCannotBeChecked(context.youtubeMDModified, editDir))
        checked.youtubeMDDraft.reset();
    // Set only when pictures existed and none is left. If 10 of 24 remain no reason is given, and
    // an earlier reason is not overwritten.
    if (!context.framesWithheld && !context.keyframes.isEmpty() && checked.keyframes.isEmpty())
        checked.framesWithheld = CopilotFramesWithheld::changedBeforeSend;
    return checked;
}

QCoro::Task<CopilotContext> recheckedBeforeSendOnWorker(CopilotContext context, QString editDir)
{
    QFuture<CopilotContext> checking =
        QtConcurrent::run([context, editDir] { return recheckedBeforeSend(context, editDir); });
    CopilotContext checked = co_await checking;
    co_return checked;
}

} // namespace CopilotOverviewBuilder

} // namespace lumvarde::copilot
