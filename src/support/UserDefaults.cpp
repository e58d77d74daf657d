/*
 * Keeps each settings suite as one JSON object in memory and writes it back to its file in the
 * background. Opening a path goes through a registry, so all handles to one path share one store,
 * which is loaded before anyone else can get it. Getters convert values under the store's mutex.
 * Setters change the object, and persistLocked() queues at most one write per store on a single
 * writer thread, where writeNow() takes a snapshot and replaces the file. A change is therefore
 * visible to readers at once but on disk only later; waitForPendingWrites() bridges that gap.
 */
#include "support/UserDefaults.h"

#include "support/CrashReporter.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace lumvarde::support {

namespace {

// JSON has no type for bytes or dates, so each is stored as an object with one tagged text: the
// bytes "AB" become {"$data": "QUI="}. Changing a tag makes values already stored under it
// unreadable.
constexpr const char *kDataTag = "$data";
constexpr const char *kDateTag = "$date";

std::string utf8(QStringView text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// A tagged object: exactly one member, the tag, holding a text.
const std::string *taggedText(const json &value, const char *tag)
{
    // The size check keeps an ordinary object that merely has such a member among others from
    // being taken for a tagged value.
    if (!value.is_object() || value.size() != 1)
        return nullptr;
    const auto it = value.find(tag);
    if (it == value.end() || !it->is_string())
        return nullptr;
    // Points into `value`, so it is good only while that stays unchanged; the getters use it
    // inside read(), under the lock.
    return it->get_ptr<const std::string *>();
}

// Whether a stored number converts to a whole number without overflow: finite and well inside
// the range of qint64.
bool fitsInteger(double number)
{
    // Converting a double outside the range of qint64 is undefined behaviour. The limit lies below
    // 2^63, about 9.22e18, and NaN and infinities fail the first test.
    return std::isfinite(number) && std::fabs(number) <= 9.0e18;
}

// Far beyond any settings we write (a few kilobytes); a bigger file is not ours to read whole on
// the window's thread and is treated like an unreadable one.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// Guards g_registry. The entries are weak, so the registry finds a living store but does not keep
// one alive.
QMutex g_registryMutex;
QHash<QString, std::weak_ptr<UserDefaults>> g_registry;

} // namespace

bool UserDefaults::isValidSuiteName(const QString &name)
{
    // The name becomes a single file name inside the configuration folder, so it may not contain a
    // separator or a NUL.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString &name)
{
    // Callers get null for such a name and must check for it.
    if (!isValidSuiteName(name))
        return nullptr;
    return open(paths::configDir() + u'/' + name + u".json"_s);
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const QString &filePath)
{
    return open(filePath);
}

std::shared_ptr<UserDefaults> UserDefaults::open(const QString &path)
{
    // Different spellings of a path must give one key, or two stores would overwrite each other's
    // file: "/a/x/../s.json" and "/a/s.json" are the same store. Symbolic links are not resolved.
    const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Held until the store is registered, loading included: a second thread opening the same path
    // waits and then gets this store instead of loading its own.
    QMutexLocker lock(&g_registryMutex);
    if (auto existing = g_registry.value(key).lock())
        return existing;
    std::shared_ptr<UserDefaults> store(new UserDefaults(key));
    store->load();
    g_registry.insert(key, store);
    return store;
}

UserDefaults::UserDefaults(QString path) : m_path(std::move(path)) {}

UserDefaults::~UserDefaults()
{
    QMutexLocker lock(&g_registryMutex);
    const auto it = g_registry.constFind(m_path);
    // Another thread may have opened the path again between the last handle going away and this
    // lock. The entry then belongs to the new store, is not expired and has to stay.
    if (it != g_registry.cend() && it->expired())
        g_registry.erase(it);
}

void UserDefaults::load()
{
    // Remembered for writeNow(), which creates a folder that has never been there but does not
    // bring back one that was removed.
    m_folderSeen = QFileInfo(QFileInfo(m_path).absolutePath()).isDir();
    // Nothing of this suite is written before it is loaded: a temporary of its file that nobody
    // holds is what a save killed outright left.
    workfolders::removeStaleTemporariesOf(QFileInfo(m_path).absolutePath(), QFileInfo(m_path).fileName());
    QFile file(m_path);
    // A missing file is no error: nothing is moved aside and the store stays writable.
    if (!file.exists())
        return;
    // Stays false for a file that is too large, cannot be opened, does not parse or is not an
    // object; all four end in the move aside below.
    bool readable = false;
    if (file.size() > kMaxFileSize) {
        qCWarning(Log::settings()) << "settings file is larger than" << kMaxFileSize
                                   << "bytes:" << Log::priv(m_path);
    } else if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        json parsed = jsonread::parseOrDiscard(bytes);
        // Valid JSON such as "[1, 2]" is refused too, since the store needs an object to look keys
        // up in.
        if (!parsed.is_discarded() && parsed.is_object()) {
            m_values = std::move(parsed);
            readable = true;
        }
    }
    if (readable)
        return;
    // Left in place, the old content would be replaced by the next save.
    if (const auto aside = paths::moveAsideUnreadable(m_path)) {
        qCWarning(Log::settings()) << "settings file could not be read; moved aside to" << Log::priv(*aside);
        m_movedAsidePath = *aside;
    } else {
        qCCritical(Log::settings())
            << "settings file could not be read nor moved aside; changes stay in memory" << Log::priv(m_path);
        // From now on persistLocked() queues nothing, so the file that could not be moved is not
        // overwritten by this store.
        m_writable = false;
    }
}

// The caller holds m_mutex, and the pointer is good only until the lock is released or m_values
// changes.
const json *UserDefaults::findLocked(QStringView key) const
{
    const auto it = m_values.find(utf8(key));
    return it == m_values.end() ? nullptr : &*it;
}

// The common path of the typed getters. `convert` runs under the lock on the stored value itself,
// so it must return a copy and not keep the reference. A missing key gives the default of the
// result type: none, false or 0.
template <typename Convert>
auto UserDefaults::read(QStringView key, Convert convert) const -> std::invoke_result_t<Convert, const json &>
{
    QMutexLocker lock(&m_mutex);
    const json *value = findLocked(key);
    if (!value)
        return {};
    return convert(*value);
}

bool UserDefaults::contains(QStringView key) const
{
    QMutexLocker lock(&m_mutex);
    return findLocked(key) != nullptr;
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const auto &item : m_values.items())
        result.append(fromUtf8(item.key()));
    return result;
}

std::optional<json> UserDefaults::object(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<json> { return value; });
}

// Strict, unlike boolValue(): a stored 1 or "true" gives none, so a caller can tell an explicit
// false from no usable value.
std::optional<bool> UserDefaults::storedBool(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<bool> {
        if (!value.is_boolean())
            return std::nullopt;
        return value.get<bool>();
    });
}

bool UserDefaults::boolValue(QStringView key) const
{
    return read(key, [](const json &value) -> bool {
        if (value.is_boolean())
            return value.get<bool>();
        if (value.is_number())
            return value.get<double>() != 0.0;
        // Texts count as true for "true", "yes" or a number other than zero, ignoring case and
        // outer spaces: " YES " and "0.5" are true, "0" and "on" are false.
        if (value.is_string()) {
            const QString text = fromUtf8(value.get<std::string>()).trimmed().toLower();
            if (text == u"true"_s || text == u"yes"_s)
                return true;
            bool ok = false;
            const double number = text.toDouble(&ok);
            return ok && number != 0.0;
        }
        return false;
    });
}

qint64 UserDefaults::integerValue(QStringView key) const
{
    return read(key, [](const json &value) -> qint64 {
        if (value.is_boolean())
            return value.get<bool>() ? 1 : 0;
        if (value.is_number_integer())
            return value.get<qint64>();
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2; 1e19 does not fit and gives 0.
            return fitsInteger(number) ? qint64(number) : 0;
        }
        if (value.is_string()) {
            const QString text = fromUtf8(value.get<std::string>()).trimmed();
            bool ok = false;
            // Tried before the double, which is exact only up to 2^53: "9007199254740993" would
            // come back one smaller. A text like "12.7" fails here and gives 12 by way of the
            // double.
            const qint64 whole = text.toLongLong(&ok);
            if (ok)
                return whole;
            const double number = text.toDouble(&ok);
            return ok && fitsInteger(number) ? qint64(number) : 0;
        }
        return 0;
    });
}

std::optional<qint64> UserDefaults::storedInteger(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<qint64> {
        if (value.is_number_integer())
            return value.get<qint64>();
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // A float counts only when nothing is lost: 3.0 gives 3, while 3.5 gives none.
            if (fitsInteger(number) && std::trunc(number) == number)
                return qint64(number);
        }
        return std::nullopt;
    });
}

std::optional<double> UserDefaults::doubleValue(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<double> {
        if (!value.is_number())
            return std::nullopt;
        return value.get<double>();
    });
}

std::optional<QString> UserDefaults::string(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<QString> {
        if (!value.is_string())
            return std::nullopt;
        return fromUtf8(value.get<std::string>());
    });
}

std::optional<QStringList> UserDefaults::stringList(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<QStringList> {
        if (!value.is_array())
            return std::nullopt;
        QStringList result;
        for (const auto &element : value) {
            // One element of another type makes the whole list none, rather than returning a list
            // with gaps the caller cannot see.
            if (!element.is_string())
                return std::nullopt;
            result.append(fromUtf8(element.get<std::string>()));
        }
        return result;
    });
}

std::optional<QByteArray> UserDefaults::data(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<QByteArray> {
        const std::string *encoded = taggedText(value, kDataTag);
        if (!encoded)
            return std::nullopt;
        // Aborting on errors makes damaged text give none; the default decoding would skip bad
        // characters and return wrong bytes.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*encoded),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    });
}

std::optional<QDateTime> UserDefaults::date(QStringView key) const
{
    return read(key, [](const json &value) -> std::optional<QDateTime> {
        const std::string *encoded = taggedText(value, kDateTag);
        if (!encoded)
            return std::nullopt;
        QDateTime parsed = QDateTime::fromString(fromUtf8(*encoded), Qt::ISODateWithMs);
        if (!parsed.isValid())
            return std::nullopt;
        // A text with another offset names the same instant, so callers get UTC whatever was
        // stored.
        return parsed.toUTC();
    });
}

json UserDefaults::encodeData(const QByteArray &value)
{
    return json{{kDataTag, value.toBase64().toStdString()}};
}

json UserDefaults::encodeDate(const QDateTime &value)
{
    // Converted to UTC first, so the text carries its zone and does not depend on the machine's
    // time zone when read back.
    return json{{kDateTag, utf8(value.toUTC().toString(Qt::ISODateWithMs))}};
}

void UserDefaults::setBool(QStringView key, bool value)
{
    store(key, value);
}
void UserDefaults::setInteger(QStringView key, qint64 value)
{
    store(key, value);
}
void UserDefaults::setDouble(QStringView key, double value)
{
    store(key, value);
}
void UserDefaults::setString(QStringView key, const QString &value)
{
    store(key, utf8(value));
}

void UserDefaults::setStringList(QStringView key, const QStringList &value)
{
    // Made an array explicitly: a default json is null, and an empty list would then read back as
    // none instead of as an empty list.
    json list = json::array();
    for (const QString &element : value)
        list.push_back(utf8(element));
    store(key, std::move(list));
}

void UserDefaults::setData(QStringView key, const QByteArray &value)
{
    store(key, encodeData(value));
}
void UserDefaults::setDate(QStringView key, const QDateTime &value)
{
    store(key, encodeDate(value));
}
void UserDefaults::setObject(QStringView key, const json &value)
{
    store(key, value);
}

void UserDefaults::store(QStringView key, json value)
{
    QMutexLocker lock(&m_mutex);
    // For a new key this inserts a null. That is why a null slot never counts as unchanged below:
    // storing null under a new key would otherwise return early without a write.
    json &slot = m_values[utf8(key)];
    // An identical value changes nothing on disk; a write still owed after a failure goes out now.
    if (slot == value && !slot.is_null() && !m_dirty)
        return;
    slot = std::move(value);
    persistLocked();
}

void UserDefaults::remove(QStringView key)
{
    QMutexLocker lock(&m_mutex);
    // Removing a key that is not there costs no write unless an earlier one is still owed.
    if (m_values.erase(utf8(key)) == 0 && !m_dirty)
        return;
    persistLocked();
}

void UserDefaults::clear()
{
    QMutexLocker lock(&m_mutex);
    // Must be an empty object, not a default json: that would be written as "null", which load()
    // refuses and moves aside.
    m_values = json::object();
    persistLocked();
}

namespace {

// One thread writes every suite, in the order the changes were made. A store with a write already
// queued is not queued again: the write takes the values as they are when it runs, so a burst of
// changes costs one file write and the caller (often the window's thread) never waits on the disk.
class SettingsWriter
{
public:
    // Lets the queue run empty before joining, so writes still queued at exit are carried out. The
    // flag is set under the lock so that run() cannot miss it between testing its condition and
    // going to sleep.
    ~SettingsWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void post(std::function<void()> write)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(write));
            // The thread starts with the first write, so a process that changes no setting has
            // none. It blocks on m_mutex in run() until this scope ends.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        // On the writer thread itself the wait would never end, since m_busy stays set until the
        // running write returns.
        if (m_thread.joinable() && std::this_thread::get_id() == m_thread.get_id())
            return;
        // An empty queue is not enough: the last write has left it while it is still running.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        CrashReporter::prepareThread();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The queue is looked at before m_stopping, so a stop request ends the thread only
            // once nothing is left to write.
            if (m_queue.empty()) {
                if (m_stopping)
                    return;
                continue;
            }
            std::function<void()> write = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the pop, so waitUntilIdle() cannot see an empty queue and
            // an idle thread in between.
            m_busy = true;
            // Needed for more than speed: persistLocked() calls post() while holding a store's
            // mutex, and the write takes that mutex. Keeping our lock across write() could
            // deadlock the two threads.
            lock.unlock();
            write();
            write = nullptr; // may drop the last handle of a store: not under our lock
            lock.lock();
            // Cleared only after the write has let go of its store, so whoever waited for idle
            // finds that handle released as well.
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    // Guards all the members below.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

SettingsWriter &settingsWriter()
{
    // Created on first use; its destructor at exit finishes the queued writes.
    static SettingsWriter writer;
    return writer;
}

} // namespace

// Waits for the writes of all suites, not of one. It returns after failed writes too, so it does
// not prove that the values are on disk.
void UserDefaults::waitForPendingWrites()
{
    settingsWriter().waitUntilIdle();
}

// The caller holds m_mutex. Three changes made before the writer gets to run raise m_changeCount
// by 3 but queue one write, which stores the values of the last.
void UserDefaults::persistLocked()
{
    m_dirty = true;
    ++m_changeCount;
    if (!m_writable || m_writeQueued)
        return;
    m_writeQueued = true;
    // The queued write keeps the store alive, so a handle opened meanwhile sees the same values.
    settingsWriter().post([self = shared_from_this()] { self->writeNow(); });
}

void UserDefaults::writeNow()
{
    std::string text;
    quint64 written = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared together with the snapshot, under one lock: a later change queues a write of its
        // own. If it were cleared after the file is written, a change made meanwhile would find
        // the flag set and not be queued.
        m_writeQueued = false;
        written = m_changeCount;
        // Invalid UTF-8 in a text is replaced; the default handler would throw, here on the writer
        // thread.
        text = m_values.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // Its folder was there and has been removed (a finished test's, a fixture's, or one the
        // user deleted): bringing it back would leave a stray folder behind.
        if (m_folderSeen) {
            qCInfo(Log::settings()) << "settings folder was removed; changes stay in memory"
                                    << Log::priv(folder);
            // m_dirty stays set, here and after a failed write, so the next store() tries again
            // even with an identical value.
            return;
        }
        paths::ensureDirectoryExists(folder);
    }
    m_folderSeen = true;
    // The disk work runs without m_mutex, so readers and setters do not wait for it. Mode 0600
    // lets only the owner read the settings.
    if (const auto failure = paths::writeFileAtomically(m_path, QByteArray::fromStdString(text), {0600})) {
        qCWarning(Log::settings()) << "settings could not be written:" << Log::priv(*failure);
        return;
    }
    QMutexLocker lock(&m_mutex);
    // If the snapshot was taken at count 5 and a setter has since made it 6, the file lacks that
    // change and the store stays dirty until the next write.
    if (m_changeCount == written)
        m_dirty = false;
}

} // namespace lumvarde::support
