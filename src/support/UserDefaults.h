#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <type_traits>

namespace lumvarde::support {

// A typed key-value store kept as one JSON file per suite, $XDG_CONFIG_HOME/Lumvarde/<suite>.json.
// Every change is written to disk soon, atomically, by one writer thread (waitForPendingWrites()
// waits for it); changes in quick succession share one write. Values keep their type: a stored false is
// not an absent key, an integer is not a float, and raw bytes and dates are stored as tagged
// objects ({"$data": "<base64>"}, {"$date": "<ISO 8601, UTC>"}), so they read back as what they
// were.
//
// All handles of one file share one object (suite() and atPath() hand out the same instance while
// it is alive), so a value written through one is seen by every other. A file that cannot be read
// is moved aside before anything new is written in its place. Safe to use from any thread.
class UserDefaults : public std::enable_shared_from_this<UserDefaults>
{
public:
    // The suite of that name, or null when the name cannot be a suite: empty, ".", "..", or
    // holding "/" or a NUL (a suite name may come from the environment and must never reach
    // another folder).
    [[nodiscard]] static std::shared_ptr<UserDefaults> suite(const QString &name);
    // The store kept in that file (for tests and tools that keep their own file).
    [[nodiscard]] static std::shared_ptr<UserDefaults> atPath(const QString &filePath);
    [[nodiscard]] static bool isValidSuiteName(const QString &name);
    // Blocks until every change made so far is on disk (or its write failed). For quitting and for
    // readers of the files themselves; never needed to read values back through a handle.
    static void waitForPendingWrites();

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;
    ~UserDefaults();

    [[nodiscard]] QString filePath() const { return m_path; }
    // Where an unreadable settings file found at load was moved to; empty when none was.
    [[nodiscard]] QString movedAsidePath() const { return m_movedAsidePath; }

    [[nodiscard]] bool contains(QStringView key) const;
    [[nodiscard]] QStringList keys() const;
    // The stored JSON value as it lies in the file (tagged objects for bytes and dates).
    [[nodiscard]] std::optional<nlohmann::json> object(QStringView key) const;

    // Typed reads. The forms of the conversions follow the platform's user defaults where a
    // value was stored in another form than asked for.
    // Only a stored Boolean.
    [[nodiscard]] std::optional<bool> storedBool(QStringView key) const;
    // A Boolean; a number counts as true when it is not 0, a text when it reads "true", "yes" or a
    // non-zero number; anything else, and absence, is false.
    [[nodiscard]] bool boolValue(QStringView key) const;
    // An integer; a float is truncated, a Boolean is 0 or 1, a text is parsed; anything else is 0.
    [[nodiscard]] qint64 integerValue(QStringView key) const;
    // Only a stored whole number (an integer, or a float without fraction).
    [[nodiscard]] std::optional<qint64> storedInteger(QStringView key) const;
    [[nodiscard]] std::optional<double> doubleValue(QStringView key) const;
    [[nodiscard]] std::optional<QString> string(QStringView key) const;
    // Only a list whose elements are all texts.
    [[nodiscard]] std::optional<QStringList> stringList(QStringView key) const;
    [[nodiscard]] std::optional<QByteArray> data(QStringView key) const;
    [[nodiscard]] std::optional<QDateTime> date(QStringView key) const;

    void setBool(QStringView key, bool value);
    void setInteger(QStringView key, qint64 value);
    void setDouble(QStringView key, double value);
    void setString(QStringView key, const QString &value);
    void setStringList(QStringView key, const QStringList &value);
    void setData(QStringView key, const QByteArray &value);
    void setDate(QStringView key, const QDateTime &value);
    // Stores a JSON value as it is (numbers, texts, lists and objects other subsystems keep).
    void setObject(QStringView key, const nlohmann::json &value);
    void remove(QStringView key);
    // Empties the whole suite (an interface-automation run starts from nothing).
    void clear();

    // The encoded forms of bytes and dates, for code that builds JSON values for setObject().
    [[nodiscard]] static nlohmann::json encodeData(const QByteArray &value);
    [[nodiscard]] static nlohmann::json encodeDate(const QDateTime &value);

private:
    explicit UserDefaults(QString path);
    static std::shared_ptr<UserDefaults> open(const QString &path);

    void load();
    void store(QStringView key, nlohmann::json value);
    void persistLocked();
    void writeNow();
    [[nodiscard]] const nlohmann::json *findLocked(QStringView key) const;
    // What `convert` makes of the stored value of `key`, under the lock; for a key with no value,
    // what its result type holds when default-made (false, 0, none).
    template <typename Convert>
    auto read(QStringView key, Convert convert) const
        -> std::invoke_result_t<Convert, const nlohmann::json &>;

    QString m_path;
    mutable QMutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
    // The last write failed (or a change is still owed to the disk).
    bool m_dirty = false;
    bool m_writeQueued = false;
    quint64 m_changeCount = 0;
    // False when an unreadable file could not be moved aside: the store then keeps its changes in
    // memory rather than replace a file that might still hold the user's settings.
    bool m_writable = true;
    // The settings folder existed at some point; once removed it is not made again. Only read and
    // written at load and on the writer thread.
    bool m_folderSeen = false;
    QString m_movedAsidePath;
};

} // namespace lumvarde::support
