/*
 * Keeps a folder's open redaction warnings and their acknowledgements in a JSON file, with a copy
 * in memory that still blocks when the file cannot be written. record() and acknowledge() hand a
 * snapshot to a shared worker, which takes the lock file, reads the ledger afresh, merges and
 * writes; apply() then folds the result into the members. The worker functions are static and get
 * copies, so they can outlive the object, and a guard is asked after a co_await before members are
 * touched. A file not fully understood is unusable, which counts as an open warning.
 */
#include "project/RedactionWarningLedger.h"

#include "execution/Run.h"
#include "support/AdvisoryLock.h"
#include "support/EditFolder.h"
#include "support/FileBytes.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/LoginName.h"
#include "support/Paths.h"
#include "support/SerialWorker.h"

#include <QCoroFuture>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace lumvarde::project {

namespace {

// The value must be a string: get_ref throws nlohmann's own type error otherwise, which the
// WrongType handlers do not catch. Callers check is_string() first.
QString qstr(const json &value)
{
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::string stdstr(const QString &value)
{
    return value.toStdString();
}

// An integer, or a number with no fraction (3.0), as every integer key of our files is read.
std::optional<std::int64_t> integerValue(const json &value)
{
    // An unsigned value above INT64_MAX gives none, since it would turn negative in the
    // conversion.
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                   ? std::nullopt
                   : std::optional<std::int64_t>(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound keeps the cast inside the range of int64, which ends near 9.22e18. NaN is
        // unequal to itself and infinity exceeds the bound, so both give none.
        if (d == std::floor(d) && std::abs(d) < 9.0e18)
            return std::int64_t(d);
    }
    return std::nullopt;
}

// A member that is absent or null counts as absent; one of the wrong type fails the item.
struct WrongType
{
};

std::optional<QString> optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw WrongType{};
    return qstr(*it);
}

// Unlike optionalText(), null is refused here just like a missing member.
QString requiredText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw WrongType{};
    return qstr(*it);
}

// Throws WrongType for a malformed member, so call it inside a try block. An empty object still
// gives params, with all parts unset, which differs from no params at all.
std::optional<execution::MessageParams> optionalParams(const json &object)
{
    const auto it = object.find("params");
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw WrongType{};
    execution::MessageParams params;
    for (const char *key : {"start_s", "end_s"}) {
        const auto member = it->find(key);
        if (member == it->end() || member->is_null())
            continue;
        if (!member->is_number())
            throw WrongType{};
        (std::string_view(key) == "start_s" ? params.startS : params.endS) = member->get<double>();
    }
    params.reason = optionalText(*it, "reason");
    return params;
}

// A warning as the user reads it: the application's own sentence for a known code.
execution::EngineNotice noticeFrom(const std::optional<QString> &code, const QString &text,
                                   const std::optional<execution::MessageParams> &params)
{
    execution::EngineNotice notice;
    notice.code = code;
    // The stored wording is kept beside the displayed one because warningJson() writes the
    // fallback back: a translated sentence never replaces the text in the file.
    notice.fallback = text;
    notice.params = params;
    const std::optional<execution::MessageCode> known =
        code ? execution::MessageCodes::fromRawValue(*code) : std::nullopt;
    notice.text = known ? execution::MessageCodes::localizedText(*known, params) : text;
    return notice;
}

// Reads an item of a version 2 file. None means the item is malformed, and decode() then marks the
// whole file unusable instead of skipping a warning silently.
std::optional<execution::EngineNotice> warningV2(const json &item)
{
    if (!item.is_object())
        return std::nullopt;
    try {
        const std::optional<QString> code = optionalText(item, "msg_code");
        const std::optional<execution::MessageParams> params = optionalParams(item);
        const QString text = requiredText(item, "text");
        if (text.isEmpty())
            return std::nullopt;
        return noticeFrom(code, text, params);
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

// A version 1 item is a bare string. It has no code, so its text is shown as it stands.
std::optional<execution::EngineNotice> warningV1(const json &item)
{
    if (!item.is_string())
        return std::nullopt;
    const QString text = qstr(item);
    if (text.isEmpty())
        return std::nullopt;
    return noticeFrom(std::nullopt, text, std::nullopt);
}

// Checks only that members are present and of the right type; decode() tests the values with
// isValid() afterwards.
std::optional<RedactionWarningLedger::AcknowledgedEntry> acknowledgement(const json &item)
{
    if (!item.is_object())
        return std::nullopt;
    try {
        RedactionWarningLedger::AcknowledgedEntry entry;
        entry.msgCode = optionalText(item, "msg_code");
        entry.params = optionalParams(item);
        entry.text = requiredText(item, "text");
        entry.by = requiredText(item, "by");
        entry.at = requiredText(item, "at");
        entry.via = requiredText(item, "via");
        return entry;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

// Absent code and params are left out, which optionalText() and optionalParams() read back as
// none.
json warningJson(const execution::EngineNotice &notice)
{
    json object = json::object();
    if (notice.code)
        object["msg_code"] = stdstr(*notice.code);
    if (notice.params)
        object["params"] = notice.params->toJson();
    object["text"] = stdstr(notice.fallback);
    return object;
}

json acknowledgementJson(const RedactionWarningLedger::AcknowledgedEntry &entry)
{
    json object = json::object();
    // Here a missing code is written as an explicit null, which optionalText() reads back as none
    // just like an absent key.
    object["msg_code"] = entry.msgCode ? json(stdstr(*entry.msgCode)) : json(nullptr);
    if (entry.params)
        object["params"] = entry.params->toJson();
    object["text"] = stdstr(entry.text);
    object["by"] = stdstr(entry.by);
    object["at"] = stdstr(entry.at);
    object["via"] = stdstr(entry.via);
    return object;
}

// The default for Options::writeData. None means written; otherwise the text is the reason for the
// failure.
std::optional<QString> writeAtomically(const QByteArray &data, const QString &path)
{
    return support::paths::writeFileAtomically(path, data);
}

// Renames without ever replacing an existing file: a moved-aside ledger must not overwrite an
// earlier one that happens to carry the same stamp.
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    // The kernel checks for the target and renames in one step, so no file can appear at the
    // target in between. The result is 0 or an errno value, EEXIST when the target is taken.
    if (::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                  RENAME_NOREPLACE) == 0)
        return 0;
    // These two say that the file system or the kernel does not support the flag, and only they
    // lead to the fallback below. Other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // The file system cannot refuse a replacement itself; the writers' lock keeps this narrow.
    if (support::lstatError(to) != ENOENT)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// One worker for every ledger of the process: a ledger going away never waits for it, and two
// ledgers of one folder never interleave their read-change-write.
support::SerialWorker &ledgerWorker()
{
    static support::SerialWorker worker;
    return worker;
}

// Compares whole notices with ==, whereas apply() and the matching of shown warnings use
// EngineNotice::duplicates().
bool sameNotice(const execution::EngineNotice &a, const execution::EngineNotice &b)
{
    return a == b;
}

} // namespace

// --- Records -------------------------------------------------------------------------------------

bool RedactionWarningLedger::AcknowledgedEntry::isValid() const
{
    if (text.isEmpty() || !validBy(by))
        return false;
    if (via != u"app"_s && via != u"cli"_s)
        return false;
    // The fixed shape guarantees digits at offsets 0, 5, 8, 11, 14 and 17, so the conversions
    // below cannot meet other characters.
    static const QRegularExpression pattern(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"_s);
    if (!pattern.match(at).hasMatch())
        return false;
    const int year = at.left(4).toInt();
    // The pattern admits the year 0000, which is refused here.
    if (year < 1 || year > 9999)
        return false;
    // A date or time that does not exist (February 30, 24:00:00) would be read as another moment
    // and written back differently: only a text that survives the round trip is valid.
    const QDate date(year, at.mid(5, 2).toInt(), at.mid(8, 2).toInt());
    const QTime time(at.mid(11, 2).toInt(), at.mid(14, 2).toInt(), at.mid(17, 2).toInt());
    return date.isValid() && time.isValid();
}

// A name is valid when at least one character is not blank, so "  a" passes while an empty name or
// one of spaces alone does not. Working on UCS-4 makes a character outside the basic plane count
// as one value instead of two surrogates.
bool RedactionWarningLedger::validBy(const QString &name)
{
    const QList<uint> scalars = name.toUcs4();
    return std::any_of(scalars.cbegin(), scalars.cend(), [](uint c) {
        const bool blank = c <= 0x20 || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                           c == 0x205F || c == 0x3000;
        return !blank;
    });
}

// --- Reading and writing the file ----------------------------------------------------------------

QString RedactionWarningLedger::fileName()
{
    return support::EditFolder::name(support::EditFile::redactionWarnings);
}

QString RedactionWarningLedger::lockFileName()
{
    return support::EditFolder::name(support::EditFile::redactionLock);
}

// Turns the file's bytes into a ledger state. A wrong frame (no object, an unknown version, no
// warnings array) gives an unusable state with nothing in it, while a bad item inside a good frame
// gives an unusable state that still carries the readable warnings, so they can be shown.
RedactionWarningLedger::Stored RedactionWarningLedger::decode(const QByteArray &bytes)
{
    Stored unusable;
    unusable.unusable = true;

    const json document = support::jsonread::parseOrDiscard(bytes);
    if (!document.is_object())
        return unusable;
    const auto versionIt = document.find("version");
    if (versionIt == document.end())
        return unusable;
    const std::optional<std::int64_t> version = integerValue(*versionIt);
    const auto warningsIt = document.find("warnings");
    if (!version || (*version != 1 && *version != 2) || warningsIt == document.end() ||
        !warningsIt->is_array())
        return unusable;

    Stored stored;
    bool unreadableItem = false;
    for (const json &item : *warningsIt) {
        const std::optional<execution::EngineNotice> notice =
            *version == 2 ? warningV2(item) : warningV1(item);
        if (notice)
            stored.entries.append(*notice);
        else
            unreadableItem = true;
    }
    // Entries keep the file's items one by one for acknowledging; warnings are the same items
    // merged for display and comparison.
    stored.warnings = execution::EngineNotice::merged({stored.entries});

    const auto acknowledgedIt = document.find("acknowledged");
    if (acknowledgedIt != document.end()) {
        // The warnings already read stay for display, but the entries are dropped.
        if (!acknowledgedIt->is_array()) {
            stored.unusable = true;
            stored.entries.clear();
            return stored;
        }
        for (const json &item : *acknowledgedIt) {
            const std::optional<AcknowledgedEntry> entry = acknowledgement(item);
            if (entry && entry->isValid())
                stored.acknowledged.append(*entry);
        }
        // A single bad acknowledgement makes the file unusable: with 3 items in the array and 2
        // accepted, the sizes differ. An absent key is fine and means none yet.
        if (stored.acknowledged.size() != qsizetype(acknowledgedIt->size()))
            unreadableItem = true;
    }
    stored.unusable = unreadableItem;
    return stored;
}

// Only a file that truly does not exist gives an empty, usable state. Any other failure is
// unusable, so a ledger that cannot be opened blocks instead of looking empty.
RedactionWarningLedger::Stored RedactionWarningLedger::load(const QString &path)
{
    const support::FileBytes read = support::readFileBytes(path);
    if (!read.bytes) {
        if (read.error == ENOENT) {
            // Opening a dangling link also reports ENOENT. lstat looks at the link itself and
            // tells the two cases apart.
            bool isLink = false;
            if (support::lstatError(path, &isLink) == 0 && isLink) {
                qCCritical(Log::app) << "redaction warning sidecar is a link to nothing — treating it as an "
                                        "open warning";
                Stored stored;
                stored.unusable = true;
                return stored;
            }
            return {};
        }
        qCCritical(Log::app) << "redaction warning sidecar unreadable:" << Log::priv(read.errorText());
        Stored stored;
        stored.unusable = true;
        return stored;
    }
    Stored stored = decode(*read.bytes);
    if (stored.unusable)
        qCCritical(Log::app) << "redaction warning sidecar malformed — treating it as an open warning";
    return stored;
}

// Version 2 is written whatever was read, so a version 1 ledger is converted by its first
// successful write. The fallback texts are stored, not the localized ones.
QByteArray RedactionWarningLedger::encoded(const QList<execution::EngineNotice> &warnings,
                                           const QList<AcknowledgedEntry> &acknowledged)
{
    json document = json::object();
    document["version"] = 2;
    json warningList = json::array();
    for (const execution::EngineNotice &notice : warnings)
        warningList.push_back(warningJson(notice));
    document["warnings"] = std::move(warningList);
    json acknowledgedList = json::array();
    for (const AcknowledgedEntry &entry : acknowledged)
        acknowledgedList.push_back(acknowledgementJson(entry));
    document["acknowledged"] = std::move(acknowledgedList);
    const std::string text = document.dump(2) + "\n";
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString RedactionWarningLedger::unusableText()
{
    return QCoreApplication::translate("RedactionWarningLedger",
                                       "A saved warning about redactions in this project could not be read. "
                                       "Check whether every passage you redacted is still cut, and redact "
                                       "it again if not.");
}

// The sentence for an unusable file comes first. Different notices with the same displayed text
// appear once.
QStringList RedactionWarningLedger::texts(const QList<execution::EngineNotice> &notices, bool unusable)
{
    QStringList result;
    if (unusable)
        result.append(unusableText());
    for (const execution::EngineNotice &notice : notices) {
        if (!result.contains(notice.text))
            result.append(notice.text);
    }
    return result;
}

// --- The object ----------------------------------------------------------------------------------

RedactionWarningLedger::RedactionWarningLedger(const QString &editDir, QObject *parent)
    : RedactionWarningLedger(editDir, Options{}, parent)
{
}

// Nothing is read yet; that waits for the first load(). Empty options get their defaults here, so
// the worker functions can call them without a check.
RedactionWarningLedger::RedactionWarningLedger(const QString &editDir, Options options, QObject *parent)
    : QObject(parent), m_url(QDir(editDir).filePath(fileName())),
      m_lockURL(QDir(editDir).filePath(lockFileName())), m_options(std::move(options))
{
    if (!m_options.writeData)
        m_options.writeData = writeAtomically;
    if (!m_options.loginName)
        m_options.loginName = support::currentLoginName;
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
}

RedactionWarningLedger::~RedactionWarningLedger() = default;

QStringList RedactionWarningLedger::texts() const
{
    return texts(m_notices, m_stored.unusable);
}

// The file's entries in file order, followed by notices held only in memory. The comparison uses
// the merged warnings, not the raw entries, because m_notices was itself built from the merged
// form.
QList<execution::EngineNotice> RedactionWarningLedger::entriesToAcknowledge() const
{
    QList<execution::EngineNotice> entries = m_stored.entries;
    for (const execution::EngineNotice &notice : m_notices) {
        if (std::none_of(m_stored.warnings.cbegin(), m_stored.warnings.cend(),
                         [&](const execution::EngineNotice &w) { return sameNotice(w, notice); }))
            entries.append(notice);
    }
    return entries;
}

// Reads the file and puts its warnings before those of the given state, so notices that never
// reached the file survive a reload. It takes no lock; callers that write afterwards must hold it
// already.
RedactionWarningLedger::Snapshot RedactionWarningLedger::loaded(const QString &url, const Snapshot &state)
{
    Snapshot next;
    next.stored = load(url);
    next.notices = execution::EngineNotice::merged({next.stored.warnings, state.notices});
    return next;
}

// Folds a worker result into the members, where before is the snapshot the work started from. If
// before held A, B was recorded meanwhile and the worker returns A and C, the result is A, C, B.
// If it returns nothing because A was acknowledged, only B stays: A was in before and so is not
// added back.
void RedactionWarningLedger::apply(const Snapshot &before, const Snapshot &after)
{
    // Notices recorded on this thread while the worker ran are not in its result; keep them.
    QList<execution::EngineNotice> added;
    for (const execution::EngineNotice &notice : m_notices) {
        if (std::none_of(before.notices.cbegin(), before.notices.cend(),
                         [&](const execution::EngineNotice &n) {
                             return execution::EngineNotice::duplicates(n, notice);
                         }))
            added.append(notice);
    }
    const QList<execution::EngineNotice> notices = execution::EngineNotice::merged({after.notices, added});
    // The signal is sent only for a real change.
    if (notices == m_notices && after.stored == m_stored)
        return;
    m_notices = notices;
    m_stored = after.stored;
    Q_EMIT stateChanged();
}

QCoro::Task<> RedactionWarningLedger::load()
{
    // Set before the wait, so a record() or blockingWarnings() called meanwhile does not start
    // another load.
    m_loaded = true;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const Snapshot before = snapshot();
    // The task captures copies and not this, since the object may be destroyed while the task is
    // queued.
    QFuture<Snapshot> future = ledgerWorker().run([url = m_url, before] { return loaded(url, before); });
    const Snapshot after = co_await future;
    if (!alive.still())
        co_return;
    apply(before, after);
}

// Runs on the worker. The state that goes in already contains the new warnings, and each way out
// returns them again, so a failed write loses nothing: the flag is false and the caller keeps them
// in memory.
RedactionWarningLedger::Outcome RedactionWarningLedger::recordLocked(const QString &url,
                                                                     const QString &lockURL,
                                                                     const Options &options, Snapshot state)
{
    const support::AdvisoryLock lock =
        support::AdvisoryLock::acquire(lockURL, options.lockTries, options.lockWaitMs);
    if (!lock.isHeld()) {
        if (lock.failure() == support::AdvisoryLock::Failure::busy)
            qCCritical(Log::app)
                << "redaction warning sidecar locked by another writer — new warning held in "
                   "memory";
        else
            qCCritical(Log::app) << "redaction warning sidecar write failed:" << Log::priv(lock.errorText());
        return {std::move(state), false};
    }
    // Read again under the lock, because another process may have added warnings since the
    // snapshot; writing the snapshot alone would erase them.
    Snapshot next = loaded(url, state);
    // Overwriting would destroy warnings that could not be read. The file stays until the user
    // acknowledges it as unusable.
    if (next.stored.unusable) {
        qCCritical(Log::app)
            << "redaction warning sidecar unusable — not overwriting it, new warning held in "
               "memory";
        return {std::move(next), false};
    }
    if (const std::optional<QString> failure =
            options.writeData(encoded(next.notices, next.stored.acknowledged), url)) {
        qCCritical(Log::app) << "redaction warning sidecar write failed:" << Log::priv(*failure);
        return {std::move(next), false};
    }
    // The file now holds exactly these warnings.
    next.stored.entries = next.notices;
    // The stored part must match the new file, or entriesToAcknowledge() would list the new
    // warnings as held only in memory.
    next.stored.warnings = next.notices;
    return {std::move(next), true};
}

// Adds warnings to memory first and to the file second. The list is taken by value because the
// coroutine may suspend after the caller's own list is gone.
QCoro::Task<> RedactionWarningLedger::record(QList<execution::EngineNotice> newNotices)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!m_loaded) {
        co_await load();
        if (!alive.still())
            co_return;
    }
    const QList<execution::EngineNotice> merged = execution::EngineNotice::merged({m_notices, newNotices});
    // Nothing new was given, so there is neither a write nor a signal.
    if (merged == m_notices)
        co_return;
    // Published before the write, so the warning blocks from this moment, whatever becomes of the
    // file.
    m_notices = merged;
    Q_EMIT stateChanged();

    // Taken after the merge on purpose: the snapshot is what carries the new warnings to
    // recordLocked().
    const Snapshot before = snapshot();
    QFuture<Outcome> future =
        ledgerWorker().run([url = m_url, lockURL = m_lockURL, options = m_options, before] {
            return recordLocked(url, lockURL, options, before);
        });
    const Outcome outcome = co_await future;
    if (!alive.still())
        co_return;
    apply(before, outcome.state);
}

// The caller's texts come first, then the ledger's, each text once. If the ledger is destroyed
// during the load, the caller's texts alone are returned, since the members can no longer be read.
QCoro::Task<QStringList> RedactionWarningLedger::blockingWarnings(QStringList callerTexts)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!m_loaded) {
        co_await load();
        if (!alive.still())
            co_return callerTexts;
    }
    QStringList result;
    for (const QString &text : callerTexts + texts()) {
        if (!result.contains(text))
            result.append(text);
    }
    co_return result;
}

// Runs on the worker and moves the warnings in shown from open to acknowledged; those not shown
// stay open. With sawUnusable an unreadable file may be replaced, after it was moved aside. When
// the flag returned is false, the acknowledgement was not stored and the warnings remain open.
RedactionWarningLedger::Outcome
RedactionWarningLedger::acknowledgeLocked(const QString &url, const QString &lockURL, const Options &options,
                                          Snapshot state, const QList<execution::EngineNotice> &shown,
                                          bool sawUnusable, const QString &by, const QString &at)
{
    const support::AdvisoryLock lock =
        support::AdvisoryLock::acquire(lockURL, options.lockTries, options.lockWaitMs);
    if (!lock.isHeld()) {
        qCCritical(Log::app) << "redaction warning dismissal failed:" << Log::priv(lock.errorText());
        return {std::move(state), false};
    }
    Snapshot next = loaded(url, state);
    // The user can only confirm what the dialog showed. A file that became unusable afterwards may
    // hide warnings nobody has seen, so it stays in place.
    if (next.stored.unusable && !sawUnusable) {
        qCCritical(Log::app) << "redaction warning sidecar became unusable after the dismiss dialog opened — "
                                "not moving it aside";
        return {std::move(next), false};
    }

    // What the acknowledgement works on: the file's warnings in file order, then held ones.
    QList<execution::EngineNotice> entries = next.stored.entries;
    for (const execution::EngineNotice &notice : next.notices) {
        if (std::none_of(next.stored.warnings.cbegin(), next.stored.warnings.cend(),
                         [&](const execution::EngineNotice &w) { return sameNotice(w, notice); }))
            entries.append(notice);
    }
    QList<execution::EngineNotice> remaining;
    QList<execution::EngineNotice> confirmed;
    // With A and B in the file and only A shown, A is confirmed and B is written back as open, for
    // example when another process added B while the dialog was open.
    for (const execution::EngineNotice &entry : entries) {
        const bool matched = std::any_of(shown.cbegin(), shown.cend(), [&](const execution::EngineNotice &s) {
            return execution::EngineNotice::duplicates(s, entry);
        });
        (matched ? confirmed : remaining).append(entry);
    }

    QList<AcknowledgedEntry> acknowledgements;
    std::optional<QString> movedAside;
    if (next.stored.unusable) {
        // Takes the separators out: yyyy-MM-ddTHH:mm:ssZ becomes yyyyMMddTHHmmssZ. The stamp has
        // whole seconds, so a second move within one second meets an existing name, is refused and
        // ends the dismissal.
        const QString stamp = QString(at).remove(u'-').remove(u':');
        const QString asideName = u"redaction-warnings.unusable-%1.json"_s.arg(stamp);
        const QString aside = QFileInfo(url).dir().filePath(asideName);
        if (const int error = renameNoReplace(url, aside); error != 0) {
            qCCritical(Log::app) << "redaction warning dismissal failed:"
                                 << Log::priv(support::errorText(error));
            return {std::move(next), false};
        }
        movedAside = aside;
        // The new file starts with this one record of the move. Earlier acknowledgements are not
        // copied; they remain in the file moved aside.
        acknowledgements.append({std::nullopt, std::nullopt,
                                 u"unusable %1 moved aside to %2"_s.arg(fileName(), asideName), by, at,
                                 u"app"_s});
    } else {
        acknowledgements = next.stored.acknowledged;
        // The stored text is recorded, not the translated one, next to the code and params that
        // came with it.
        for (const execution::EngineNotice &notice : confirmed)
            acknowledgements.append({notice.code, notice.params, notice.fallback, by, at, u"app"_s});
    }

    if (const std::optional<QString> failure = options.writeData(encoded(remaining, acknowledgements), url)) {
        // The unusable file goes back to its place. Left aside, the ledger would be missing, and
        // load() reads a missing ledger as no open warnings.
        if (movedAside &&
            ::rename(QFile::encodeName(*movedAside).constData(), QFile::encodeName(url).constData()) != 0)
            qCCritical(Log::app) << "redaction warning restore failed:"
                                 << Log::priv(support::errorText(errno));
        qCCritical(Log::app) << "redaction warning dismissal failed:" << Log::priv(*failure);
        return {std::move(next), false};
    }

    // Built afresh instead of changing next, so the unusable flag and the confirmed notices are
    // gone from the state that apply() receives.
    Snapshot written;
    written.stored.acknowledged = acknowledgements;
    written.stored.entries = remaining;
    written.stored.warnings = execution::EngineNotice::merged({remaining});
    written.notices = written.stored.warnings;
    return {std::move(written), true};
}

// True only when the acknowledgement reached the file. The caller passes what the dialog listed,
// not what is open now.
QCoro::Task<bool> RedactionWarningLedger::acknowledge(QList<execution::EngineNotice> shown, bool sawUnusable)
{
    // Taken once at the call, so all records of one dismissal and the name of a file moved aside
    // share the same time. The format is the one isValid() demands.
    const QString at = m_options.now().toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // No load() is needed first: acknowledgeLocked() reads the file itself, and apply() brings the
    // result into memory.
    m_loaded = true;
    const Snapshot before = snapshot();
    // The account lookup may ask a directory service: it runs on the worker too.
    QFuture<Outcome> future = ledgerWorker().run(
        [url = m_url, lockURL = m_lockURL, options = m_options, before, shown, sawUnusable, at] {
            const QString by = options.loginName();
            // A blank name would be written without complaint but fail isValid() at the next read
            // and make the whole ledger unusable, so the dismissal is refused before the file is
            // touched.
            if (!validBy(by))
                return Outcome{before, false};
            return acknowledgeLocked(url, lockURL, options, before, shown, sawUnusable, by, at);
        });
    const Outcome outcome = co_await future;
    // The file was written or not regardless of this object, so the answer holds even when the
    // object is gone.
    if (!alive.still())
        co_return outcome.written;
    // On success the acknowledged notices leave memory too; only notices recorded meanwhile stay.
    apply(before, outcome.state);
    co_return outcome.written;
}

} // namespace lumvarde::project

#include "moc_RedactionWarningLedger.cpp"
