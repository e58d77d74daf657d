/*
 * Loads the table of cut lengths per trim count, turns it into a selection and sends that
 * selection to the engine as a new cut decision. Loading reads and decodes on a file worker, then
 * resumes to replace the pool, derive a recommended count and settle count and target length.
 * Setting a count or a target only stores it and signals; the two update methods derive one from
 * the other through the pool and do nothing while none is loaded. Applying needs a loaded pool and
 * ends by running the reload task.
 */
#include "cut/KeepMoreModel.h"
#include "execution/Run.h"

#include "cut/FileWorkers.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/ProjectFile.h"
#include "support/Property.h"

#include <QFile>
#include <QPointer>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// What the worker hands back to load(): `exists` tells a file that is not there from one that is
// there but gave no pool, since the two end in different states.
struct ReadPool
{
    bool exists = false;
    KeepMoreModel::Decoded decoded;
};

// Throws on the first entry that is not a number, so no partial list gets out; decode() turns the
// exception into its error text. An empty array passes and gives an empty list.
QList<double> numbers(const nlohmann::json &value, const char *key)
{
    if (!value.is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not a list of numbers");
    QList<double> list;
    for (const auto &entry : value) {
        if (!entry.is_number())
            throw std::runtime_error(std::string("\"") + key + "\" is not a list of numbers");
        list.append(entry.get<double>());
    }
    return list;
}

double number(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw std::runtime_error(std::string("\"") + key + "\" is missing");
    if (!it->is_number())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return it->get<double>();
}

} // namespace

double KeepMoreModel::MarathonPool::remaining(qint64 n) const
{
    if (remainingSByN.isEmpty())
        return 0;
    // Clamped at both ends: with four entries, n = -2 reads entry 0 and n = 9 reads entry 3.
    return remainingSByN[std::min<qint64>(std::max<qint64>(n, 0), remainingSByN.size() - 1)];
}

// Failures come back as text beside an empty pool instead of as an exception, so the worker's
// result carries them to load().
KeepMoreModel::Decoded KeepMoreModel::decode(const QByteArray &bytes)
{
    try {
        const nlohmann::json json = support::jsonread::parse(bytes);
        if (!json.is_object())
            return {std::nullopt, u"the table is not a JSON object"_s};
        MarathonPool pool;
        pool.sourceDurationS = number(json, "source_duration_s");
        pool.minMarathonS = number(json, "min_marathon_s");
        // Checked before the lookups below because operator[] on a const nlohmann object must not
        // be given a key that is absent.
        for (const char *key : {"marathon_pool_s", "remaining_s_by_n"}) {
            if (!json.contains(key))
                throw std::runtime_error(std::string("\"") + key + "\" is missing");
        }
        pool.marathonPoolS = numbers(json["marathon_pool_s"], "marathon_pool_s");
        pool.remainingSByN = numbers(json["remaining_s_by_n"], "remaining_s_by_n");
        return {pool, QString()};
    } catch (const std::exception &error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

KeepMoreModel::KeepMoreModel(execution::EngineClient engine, support::EditFolder folder,
                             std::optional<QString> source, execution::EngineClient::CutGrade grade,
                             QString marathonPoolPath, double pollInterval,
                             support::ActiveJobRegistry &registry, QObject *parent)
    : TrackedJobModel(
          std::move(engine), std::move(folder), pollInterval, registry,
          project::EDLWriteStep{
              u"keepMore"_s,
              tr("Keep-More", "the step that holds the cut while Keep-More trims waiting pauses")},
          parent),
      m_source(std::move(source)), m_grade(grade), m_marathonPoolPath(std::move(marathonPoolPath))
{
}

// Tries every count and keeps the last that fits, so the table need not be sorted. With lengths
// 100, 90, 75, 60 for 0 to 3 trims, a target of 80 gives 1: 90 still reaches it, 75 does not.
qint64 KeepMoreModel::resolveN(double target, const MarathonPool &pool)
{
    if (std::isnan(target) || pool.remainingSByN.isEmpty())
        return 0;
    qint64 best = 0;
    for (qint64 n = 0; n <= pool.count(); ++n) {
        if (target <= pool.remaining(n))
            best = n;
    }
    return best;
}

std::optional<int> KeepMoreModel::recommendedKeptPercent() const
{
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!m_pool || !m_recommendedN || !(m_pool->sourceDurationS > 0))
        return std::nullopt;
    return int(std::lround(m_pool->remaining(*m_recommendedN) / m_pool->sourceDurationS * 100));
}

void KeepMoreModel::setSelectedN(qint64 n)
{
    // Signalling only on a real change is what lets the count and target updates settle instead of
    // triggering each other without end.
    if (support::assignIfChanged(m_selectedN, n))
        Q_EMIT selectionChanged();
}

void KeepMoreModel::setTargetLengthS(double seconds)
{
    if (support::assignIfChanged(m_targetLengthS, seconds))
        Q_EMIT selectionChanged();
}

void KeepMoreModel::updateTargetFromN()
{
    if (!m_pool)
        return;
    const double value = m_pool->remaining(m_selectedN);
    // Differences up to a millionth of a second count as equal and cause no signal.
    if (std::abs(value - m_targetLengthS) > 1e-6)
        setTargetLengthS(value);
}

void KeepMoreModel::updateNFromTarget()
{
    if (!m_pool)
        return;
    setSelectedN(resolveN(m_targetLengthS, *m_pool));
}

QCoro::Task<> KeepMoreModel::load()
{
    // Taken before the first suspension; after the co_await no member may be touched until the
    // guard has been asked.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // A copy for the worker, so the lambda does not reach into the model from another thread.
    const QString path = m_marathonPoolPath;
    QFuture<ReadPool> reading = fileWorker(FileWork::keepMore).run([path] {
        ReadPool read;
        const support::projectfile::Read file =
            support::projectfile::read(path, support::projectfile::record);
        read.exists = !file.isMissing();
        if (!file.bytes) {
            read.decoded.error = file.message(path);
            return read;
        }
        read.decoded = decode(*file.bytes);
        return read;
    });
    const ReadPool read = co_await reading;
    if (!alive.still())
        co_return;
    // An earlier pool is dropped, not kept beside a file that no longer gives one. The selected
    // count and target stay, so a later load can take the count up again.
    if (!read.decoded.pool) {
        if (m_pool) {
            m_pool.reset();
            Q_EMIT poolChanged();
        }
        // A missing file is an ordinary state and leaves the model idle; only a file that is
        // present but unusable is logged and shown as a failure.
        if (read.exists) {
            qCCritical(Log::engine).noquote() << u"%1 present but failed to decode: %2"_s.arg(
                support::EditFolder::name(support::EditFile::marathonPool), Log::priv(read.decoded.error));
            setState(State::failed(execution::EngineError::appRefusal(
                execution::stepName(execution::EngineStep::cutDecision),
                tr("The waiting-pause data could not be loaded. Apply the trim again to write it anew."),
                read.decoded.error)));
        } else {
            setState(State::idle());
        }
        co_return;
    }
    m_pool = read.decoded.pool;
    // The most trims that still leave 83 % of the source: for 600 s the target is 498 s, so
    // lengths 600, 540, 500, 470 recommend 2. Set before poolChanged, so its handlers see pool and
    // recommendation together.
    m_recommendedN = resolveN(m_pool->sourceDurationS * 0.83, *m_pool);
    Q_EMIT poolChanged();
    // Zero counts as no choice yet and takes the recommendation. Any other count survives a
    // reload, cut down to the new pool: 7 becomes 5 when five pauses are left.
    if (m_selectedN != 0)
        setSelectedN(std::clamp<qint64>(m_selectedN, 0, m_pool->count()));
    else
        setSelectedN(*m_recommendedN);
    // Needed even when the count did not move, since the new table may give the same count another
    // length.
    setTargetLengthS(m_pool->remaining(m_selectedN));
    setState(State::idle());
    setMessage(std::nullopt);
}

QCoro::Task<> KeepMoreModel::apply()
{
    if (!m_pool)
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Fixed here and captured by value, so moving the selection during the run does not change
    // what is requested.
    const qint64 n = m_selectedN;
    RunPlan plan = cutDecisionPlan(
        u"keep-more re-run failed: %1"_s, u"keep-more re-run did not reach a terminal state"_s,
        [this, n](const CutBefore &before) {
            // The level the cut records now, so a trim never reverts a level applied meanwhile.
            const execution::EngineClient::CutGrade grade = before.edl ? gradeOf(*before.edl) : m_grade;
            execution::requests::CutDecisionRequest request = cutDecisionRequest(grade, m_source);
            request.contentProfile = execution::EngineClient::ContentProfile::ScreencastDemo;
            request.keepDemoTrimMarathons = n;
            return request;
        });
    const QString failureText = tr("The new cut could not be loaded. Apply the trim again.",
                                   "the keep-more re-run's written cut could not be read back");
    QCoro::Task<std::optional<project::EDL>> proving =
        runAndProve(std::move(plan), failureText, u"keep-more re-run wrote an EDL that failed to load: %1"_s);
    const std::optional<project::EDL> cut = co_await std::move(proving);
    // Without a cut the applied flag stays as it was and no reload is started.
    if (!alive.still() || !cut)
        co_return;
    setState(State::idle());
    setMessage(std::nullopt);
    if (!m_hasApplied) {
        m_hasApplied = true;
        Q_EMIT appliedChanged();
    }
    // Held in a local until the task is done: a coroutine started from a lambda reads its captures
    // from the closure object, which must outlive it.
    const Reload reload = onReloaded();
    QCoro::Task<> reloading = reload();
    co_await std::move(reloading);
}

void KeepMoreModel::followCut(const project::EDL &edl)
{
    // Presence decides, not the value: a recorded count of 0 is still an applied trim. The
    // selected count is left alone.
    const bool applied = edl.audit.keepDemoTrimMarathons.has_value();
    if (m_hasApplied == applied)
        return;
    m_hasApplied = applied;
    Q_EMIT appliedChanged();
}

} // namespace lumvarde::cut

#include "moc_KeepMoreModel.cpp"
