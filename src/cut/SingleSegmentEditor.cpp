#include "cut/SingleSegmentEditor.h"
#include "execution/Run.h"
#include "support/EditFolder.h"

#include "cut/FileWorkers.h"
#include "cut/OfferedPassage.h"
#include "project/CutDocument.h"
#include "support/Detach.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

constexpr double kTolerance = 1e-6;

struct Failed
{
    QString reason;
};

QString cutName()
{
    return support::EditFolder::name(support::EditFile::cut);
}

QString quoted(const QString &id)
{
    return u"'"_s + id + u"'"_s;
}

} // namespace

QString segmentId(double startS, double endS)
{
    return QString::number(std::llround(startS * 1000.0)) + u"-"_s +
           QString::number(std::llround(endS * 1000.0));
}

QSet<QString> removedSegmentIds(const project::EDL &edl)
{
    QSet<QString> removed;
    for (const project::Segment &s : edl.segments) {
        if (!s.keep)
            removed.insert(segmentId(s.startS, s.endS));
    }
    return removed;
}

// The operations of one editor on a copy of its state, run on the worker.
class SingleSegmentEditor::Engine
{
public:
    Engine(const EditorRules &rules, support::EditFolder folder,
           const std::optional<project::CutLease> &lease, std::optional<QString> gateRefusal, State state)
        : rules(rules), folder(std::move(folder)), lease(lease), gateRefusal(std::move(gateRefusal)),
          state(std::move(state))
    {
    }

    const EditorRules &rules;
    const support::EditFolder folder;
    // The folder's writer lease, held for operations that may write; the only way they write.
    const std::optional<project::CutLease> &lease;
    const std::optional<QString> gateRefusal;
    State state;
    int writes = 0;

    // A cut on disk whose segments changed is taken in; the change then goes on only for a listed
    // target, or whatever changed when `adoptChange` is set (the change checks the new cut itself).
    bool syncWithDisk(const std::optional<EditWindow> &target, bool adoptChange = false)
    {
        const project::CutRead read = project::CutDocument::readNow(folder);
        // A file that cannot be read is never taken as unchanged: the write would replace it.
        if (!read.bytes) {
            state.lastError = tr("%1 can no longer be read: nothing was changed.").arg(cutName());
            return false;
        }
        if (read.bytes == state.diskBytes)
            return true;
        if (!read.edl) {
            state.lastError = tr("%1 changed on disk and cannot be read (%2). Nothing was changed.")
                                  .arg(cutName(), read.error());
            return false;
        }
        if (read.edl->segments == state.edl.segments) {
            // Adopted silently; the first read still lists what the file records as kept.
            if (!state.hasRead) {
                follow(*read.edl, read.bytes);
            } else {
                state.edl = *read.edl;
                state.diskBytes = read.bytes;
            }
            return true;
        }
        follow(*read.edl, read.bytes);
        if (adoptChange || (target && state.windows.contains(*target)))
            return true;
        state.lastError =
            tr("The cut on disk changed since this list was loaded. The list now shows the current "
               "cut. Nothing was changed.");
        return false;
    }

    // Takes a cut just read from the file (or handed over as the file's) as the one to edit.
    void follow(project::EDL edl, std::optional<QByteArray> bytes)
    {
        const bool fresh = !state.hasRead;
        state.windows =
            carried(rules, edl, state.windows, fresh, fresh ? kindWords() : QList<project::TranscriptWord>());
        state.edl = std::move(edl);
        state.diskBytes = std::move(bytes);
        state.hasRead = true;
    }

    // The windows after the cut changed: the listed ones that still lie in kept content (kept
    // here or elsewhere), beside the windows the new cut removes, by start. A fresh list also
    // takes in the windows the cut's analysis records as kept.
    static QList<EditWindow> carried(const EditorRules &rules, const project::EDL &edl,
                                     const QList<EditWindow> &current, bool fresh,
                                     const QList<project::TranscriptWord> &words)
    {
        const QList<EditWindow> decided =
            fresh && rules.keptByDecision ? rules.keptByDecision(edl, words) : QList<EditWindow>();
        QList<EditWindow> result;
        QSet<QString> ids;
        for (EditWindow window : current) {
            if (spanningKept(edl, window) >= 0 && !ids.contains(window.id)) {
                window.reason = knownKind(window, decided);
                result.append(window);
                ids.insert(window.id);
            }
        }
        if (fresh) {
            for (const EditWindow &window : decided) {
                if (spanningKept(edl, window) >= 0 && !ids.contains(window.id)) {
                    result.append(window);
                    ids.insert(window.id);
                }
            }
        }
        result += rules.windowsOf(edl);
        // Ordered by start through their indices, equal starts in list order: the windows are
        // copied once instead of swapped about.
        QList<qsizetype> order(result.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(),
                         [&result](qsizetype a, qsizetype b) { return result[a].startS < result[b].startS; });
        QList<EditWindow> ordered;
        ordered.reserve(result.size());
        for (const qsizetype i : order)
            ordered.append(result[i]);
        return ordered;
    }

    // The words the kept windows' kinds are told by, read on first use.
    const QList<project::TranscriptWord> &kindWords()
    {
        if (!state.kindWords)
            state.kindWords = rules.kindWords ? rules.kindWords(folder) : QList<project::TranscriptWord>();
        return *state.kindWords;
    }

    // Gives the windows a fresh list took from the analysis the kind the words tell.
    void learnKinds()
    {
        if (!rules.keptByDecision)
            return;
        const QList<EditWindow> decided = rules.keptByDecision(state.edl, kindWords());
        for (EditWindow &window : state.windows) {
            if (removedIndex(state.edl, window) < 0)
                window.reason = knownKind(window, decided);
        }
    }

    // A window listed before its kind was known reads as a silence: the kind the words tell
    // replaces that, never a kind the cut itself gave.
    static project::Reason knownKind(const EditWindow &window, const QList<EditWindow> &decided)
    {
        if (window.reason != project::Reason::silence)
            return window.reason;
        for (const EditWindow &known : decided) {
            if (known.id == window.id)
                return known.reason;
        }
        return window.reason;
    }

    static qsizetype spanningKept(const project::EDL &edl, const EditWindow &window)
    {
        for (qsizetype i = 0; i < edl.segments.size(); ++i) {
            const project::Segment &s = edl.segments[i];
            if (s.keep && s.startS <= window.startS + kTolerance && s.endS >= window.endS - kTolerance)
                return i;
        }
        return -1;
    }

    static qsizetype removedIndex(const project::EDL &edl, const EditWindow &window)
    {
        for (qsizetype i = 0; i < edl.segments.size(); ++i) {
            const project::Segment &s = edl.segments[i];
            if (!s.keep && segmentId(s.startS, s.endS) == window.id)
                return i;
        }
        return -1;
    }

    // Keeping merges the removed segment into a kept neighbour: the one before, else the one
    // after. Merging into a removed neighbour would leave the window cut while its row reads kept.
    std::variant<project::EDL, Failed> absorbing(const EditWindow &window, project::EDL edl) const
    {
        const qsizetype i = removedIndex(edl, window);
        if (i < 0)
            return edl;
        QList<project::Segment> &segments = edl.segments;
        if (i > 0 && segments[i - 1].keep) {
            segments[i - 1].endS = segments[i].endS;
        } else if (i + 1 < segments.size() && segments[i + 1].keep) {
            segments[i + 1].startS = segments[i].startS;
        } else if (i == 0) {
            return Failed{
                u"cannot keep the leading %1 %2: no preceding content segment to absorb it into"_s.arg(
                    rules.noun, quoted(window.id))};
        } else {
            return Failed{u"cannot keep the %1 %2: no kept segment next to it to absorb it into"_s.arg(
                rules.noun, quoted(window.id))};
        }
        segments.removeAt(i);
        return edl;
    }

    // Cutting splits the kept segment that spans the window at its bounds, each word going where
    // its middle lies, as an offered passage is cut; the kept pieces keep the window's bounds, so
    // the row finds its window again.
    std::variant<project::EDL, Failed> cutting(const EditWindow &window, project::EDL edl)
    {
        if (removedIndex(edl, window) >= 0)
            return edl;
        const qsizetype index = spanningKept(edl, window);
        if (index < 0)
            return Failed{u"cannot cut %1 %2: no kept segment spans it"_s.arg(rules.noun, quoted(window.id))};
        project::Segment removed;
        removed.startS = window.startS;
        removed.endS = window.endS;
        removed.reason = window.reason;
        removed.snappedToSilence = true;
        removed.contentRisk = window.contentRisk;
        const QList<project::Segment> pieces =
            OfferedPassage::splitKept(edl.segments[index], removed, transcriptWords(edl), false);
        edl.segments.removeAt(index);
        for (qsizetype k = 0; k < pieces.size(); ++k)
            edl.segments.insert(index + k, pieces[k]);
        return edl;
    }

    // The transcript's words for the cut, read once for the operation; none when they do not
    // agree with its word ranges.
    const std::optional<QList<project::TranscriptWord>> &transcriptWords(const project::EDL &edl)
    {
        if (!words)
            words = OfferedPassage::transcriptWords(edl, folder);
        return *words;
    }
    std::optional<std::optional<QList<project::TranscriptWord>>> words;

    // False when the change was refused before anything was tried.
    bool toggle(bool keep, const EditWindow &window, bool stampProvenance)
    {
        if (gateRefusal || !lease) {
            state.lastError = gateRefusal.value_or(project::CutRegistry::refusalText());
            return false;
        }
        if (!syncWithDisk(window))
            return false;
        if (keep && state.edl.audit.protects(window.startS, window.endS)) {
            state.lastError = rules.protectedKeepText();
            return false;
        }
        std::variant<project::EDL, Failed> changed =
            keep ? absorbing(window, state.edl) : cutting(window, state.edl);
        if (const Failed *failed = std::get_if<Failed>(&changed)) {
            state.lastError = saveFailure(failed->reason);
            return true;
        }
        project::EDL next = std::get<project::EDL>(std::move(changed));
        if (stampProvenance)
            rules.stampProvenance(next, keep, window, state.windows);
        else if (rules.skipsUnchangedWrites && next == state.edl) {
            state.lastError.reset();
            return true;
        }
        save(next, std::nullopt);
        return true;
    }

    // Writes `next` through the lease and takes in what was written. A run that claimed the folder
    // meanwhile refuses the write in its own words, or in `claimedText` when given.
    void save(const project::EDL &next, const std::optional<QString> &claimedText)
    {
        const project::EDLResult<QByteArray> written = lease->write(next);
        if (!written) {
            const auto *refused = std::get_if<project::EDLWriteError>(&written.error());
            state.lastError = refused && refused->kind == project::EDLWriteError::Kind::folderClaimed
                                  ? claimedText.value_or(project::describe(written.error()))
                                  : saveFailure(project::describe(written.error()));
            return;
        }
        project::EDLResult<project::EDL> reread = project::CutDocument::decode(*written);
        if (!reread) {
            state.lastError = saveFailure(project::describe(reread.error()));
            return;
        }
        ++writes;
        state.edl = std::move(reread).value();
        state.diskBytes = *written;
        state.lastError.reset();
    }

    // Cuts (or keeps again) the passage the cut's content guard offers under `id`, in the cut as
    // it is on disk now: a cut changed since is taken in, and a passage it no longer offers or
    // keeps is refused with a line that says so.
    void togglePassage(bool cutting, const QString &id)
    {
        if (gateRefusal || !lease) {
            state.lastError = OfferedPassage::busyText(cutting);
            return;
        }
        if (!syncWithDisk(std::nullopt, true))
            return;
        const std::optional<project::RemovedWordsGuard> &guard = state.edl.audit.removedWordsGuard;
        const QList<project::AutoKeptSpan> spans =
            guard ? guard->autoKeptSpans : QList<project::AutoKeptSpan>();
        const auto span = std::find_if(spans.cbegin(), spans.cend(), [&](const project::AutoKeptSpan &s) {
            return segmentId(s.startS, s.endS) == id;
        });
        if (span == spans.cend()) {
            state.lastError = OfferedPassage::noLongerOfferedText();
            return;
        }
        OfferedPassage::Edit edit =
            cutting ? OfferedPassage::cut(state.edl, span->startS, span->endS,
                                          OfferedPassage::transcriptWords(state.edl, folder))
                    : OfferedPassage::keep(state.edl, span->startS, span->endS);
        if (!edit.edl) {
            state.lastError = edit.refusal;
            return;
        }
        if (*edit.edl == state.edl) {
            state.lastError.reset();
            return;
        }
        save(*edit.edl, OfferedPassage::busyText(cutting));
    }

    static QString saveFailure(const QString &reason)
    {
        return tr("The cut could not be saved: %1").arg(reason);
    }

    void toggleById(bool keep, const QString &id)
    {
        for (const EditWindow &window : std::as_const(state.windows)) {
            if (window.id == id) {
                const EditWindow target = window;
                toggle(keep, target, true);
                return;
            }
        }
        state.lastError = rules.unknownIdText(id);
    }

    void applySuggestions()
    {
        if (!syncWithDisk(std::nullopt))
            return;
        const QList<std::pair<EditWindow, bool>> decisions = rules.suggestions(state.edl, state.windows);
        for (const auto &[window, keep] : decisions) {
            if (!toggle(keep, window, false))
                return;
        }
    }

    void applySuggestionsFrom(const project::EDL &edl)
    {
        follow(edl, bytes(folder, edl));
        applySuggestions();
    }

    void reload()
    {
        const project::CutRead read = project::CutDocument::readNow(folder);
        if (!read.edl) {
            state.lastError = tr("%1 can no longer be read: nothing was changed.").arg(cutName());
            return;
        }
        follow(*read.edl, read.bytes);
        state.lastError.reset();
    }
};

// --- The object ----------------------------------------------------------------------------------

SingleSegmentEditor::SingleSegmentEditor(std::shared_ptr<const EditorRules> rules, project::EDL edl,
                                         support::EditFolder folder, QObject *parent)
    : QObject(parent), m_rules(std::move(rules)), m_folder(std::move(folder))
{
    m_state.windows = Engine::carried(*m_rules, edl, {}, true, {});
    m_state.edl = std::move(edl);
    // A window listed only because the analysis records it as kept may be of a kind the cut no
    // longer says (a kept filler): the words tell, read on the worker before any change.
    if (!m_rules->kindWords)
        return;
    const QSet<QString> removed = removedSegmentIds(m_state.edl);
    const auto listedAsKept = [&removed](const EditWindow &window) { return !removed.contains(window.id); };
    if (std::any_of(m_state.windows.cbegin(), m_state.windows.cend(), listedAsKept))
        support::detach(run([](Engine &engine) { engine.learnKinds(); }));
}

SingleSegmentEditor::~SingleSegmentEditor() = default;

double SingleSegmentEditor::remainingDurationS() const
{
    return m_state.edl.remainingDurationS();
}

double SingleSegmentEditor::tiledCutDurationS() const
{
    double total = 0;
    for (const project::Segment &s : m_state.edl.segments) {
        if (!s.keep && s.endS - s.startS > 0)
            total += s.endS - s.startS;
    }
    return total;
}

double SingleSegmentEditor::totalDurationS() const
{
    return remainingDurationS() + tiledCutDurationS();
}

std::optional<QByteArray> SingleSegmentEditor::bytes(const support::EditFolder &folder,
                                                     const project::EDL &holding)
{
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (!read.edl || !holdsSameCut(*read.edl, holding))
        return std::nullopt;
    return read.bytes;
}

bool SingleSegmentEditor::holdsSameCut(const project::EDL &onDisk, const project::EDL &holding)
{
    const project::Audit &a = onDisk.audit;
    const project::Audit &b = holding.audit;
    return onDisk.hasSameApprovalRelevantContent(holding) && a.approvedBy == b.approvedBy &&
           a.approvedDigest == b.approvedDigest && a.sourceFingerprint == b.sourceFingerprint;
}

QFuture<SingleSegmentEditor::ReadCut> SingleSegmentEditor::readCut(const support::EditFolder &folder)
{
    return fileWorker(FileWork::segmentEdits).run([folder] {
        const project::CutRead read = project::CutDocument::readNow(folder);
        return ReadCut(read.edl, read.error());
    });
}

QCoro::Task<> SingleSegmentEditor::reloadFromDisk()
{
    return run([](Engine &engine) { engine.reload(); });
}

QCoro::Task<> SingleSegmentEditor::toggleById(bool keep, QString id)
{
    return runWriting(std::nullopt, [keep, id](Engine &engine) { engine.toggleById(keep, id); });
}

QCoro::Task<> SingleSegmentEditor::togglePassage(bool cut, QString id)
{
    return runWriting(std::nullopt, [cut, id](Engine &engine) { engine.togglePassage(cut, id); });
}

QCoro::Task<> SingleSegmentEditor::applySuggestions()
{
    return runWriting(std::nullopt, [](Engine &engine) { engine.applySuggestions(); });
}

QCoro::Task<> SingleSegmentEditor::applySuggestionsFrom(project::EDL edl,
                                                        std::optional<project::CutLease> lease)
{
    return runWriting(std::move(lease),
                      [edl = std::move(edl)](Engine &engine) { engine.applySuggestionsFrom(edl); });
}

QCoro::Task<> SingleSegmentEditor::runWriting(std::optional<project::CutLease> lease, Operation operation)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!lease) {
        const project::EDLWriteStep step{m_rules->toggleStepId,
                                         m_rules->toggleStepName ? m_rules->toggleStepName() : QString()};
        // A refusal is left to the operation, which reports it like every other.
        QCoro::Task<std::optional<project::CutLease>> acquiring =
            project::CutRegistry::lease(m_folder, m_owner, step);
        lease = co_await std::move(acquiring);
        if (!alive.still())
            co_return;
    }
    QCoro::Task<> running = run(std::move(operation), std::move(lease));
    co_await std::move(running);
}

// Lets the next operation start however this one ends, also when the editor goes away.
struct PromiseFinisher
{
    std::shared_ptr<QPromise<void>> promise;
    ~PromiseFinisher() { promise->finish(); }
};

QCoro::Task<> SingleSegmentEditor::run(Operation operation, std::optional<project::CutLease> lease)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Operations run in call order: each starts from the state the one before left.
    QFuture<void> previous = m_tail;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_tail = done->future();
    const PromiseFinisher finish{done};
    if (!previous.isFinished()) {
        co_await previous;
        if (!alive.still())
            co_return;
    }

    // A run that claimed the folder since the lease was taken: the operation refuses at once.
    std::optional<QString> gate =
        lease ? project::CutRegistry::refusal(m_folder, lease->owner()) : std::nullopt;
    QFuture<Outcome> future = fileWorker(FileWork::segmentEdits)
                                  .run([rules = m_rules, folder = m_folder, lease, gate = std::move(gate),
                                        state = m_state, operation]() mutable {
                                      Outcome outcome;
                                      {
                                          Engine engine(*rules, folder, lease, gate, state);
                                          operation(engine);
                                          outcome = Outcome{std::move(engine.state), engine.writes};
                                      }
                                      // The worker's copy goes now: the last copy, and with it the hold, ends
                                      // on the GUI thread.
                                      lease.reset();
                                      return outcome;
                                  });
    const Outcome outcome = co_await future;
    if (!alive.still())
        co_return;
    apply(outcome.state, outcome.writes);
    Q_EMIT operationFinished();
}

void SingleSegmentEditor::apply(State next, int writes)
{
    for (int i = 0; i < writes; ++i) {
        if (m_didWrite)
            m_didWrite();
    }
    const bool edlChangedNow = !(next.edl == m_state.edl);
    const bool windowsChangedNow = next.windows != m_state.windows;
    const bool errorChanged = next.lastError != m_state.lastError;
    m_state = std::move(next);
    if (edlChangedNow)
        Q_EMIT edlChanged();
    if (errorChanged)
        Q_EMIT lastErrorChanged();
    if (edlChangedNow || windowsChangedNow)
        Q_EMIT rowsChanged();
}

} // namespace lumvarde::cut

#include "moc_SingleSegmentEditor.cpp"
