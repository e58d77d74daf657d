#pragma once

#include "execution/EngineNotice.h"
#include "support/Property.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::project {

// The redaction warnings of one edit folder that must survive the run that raised them, kept in
// "redaction-warnings.json" until a person acknowledges them, with the record of every
// acknowledgement. While the file holds an open warning, or exists but cannot be read, approval
// stays closed and the redaction guards refuse to let text or frames go to a model.
//
// The file is shared with other processes (another copy of the application, the command-line
// acknowledgement). Every writer holds an exclusive flock(2) on ".redaction-warnings.lock" in
// the same folder around its read-change-write; readers take no lock and rely on the atomic
// writes. A file that cannot be read is never overwritten: it is moved aside as
// "redaction-warnings.unusable-<stamp>.json" only by an acknowledgement that showed the user the
// unreadable-file warning.
//
// The object lives on the GUI thread; every file access runs on a worker thread shared by all
// ledgers, in the order the calls were made. load(), record(), blockingWarnings() and acknowledge() are
// coroutines: await them, or read the state after stateChanged(). A warning recorded here stays
// open in memory for the object's life when it could not be written (busy lock, failed write,
// unusable file).
class RedactionWarningLedger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool fileIsUnusable READ fileIsUnusable NOTIFY stateChanged)
    // texts(notices(), fileIsUnusable()): what the review shows above the approve button.
    LUMVARDE_COMPUTED_ON(QStringList, texts, stateChanged)

public:
    // One acknowledgement kept in the file.
    struct AcknowledgedEntry
    {
        std::optional<QString> msgCode;
        std::optional<execution::MessageParams> params;
        QString text;
        QString by;
        QString at;  // "YYYY-MM-DDTHH:MM:SSZ"
        QString via; // "app" or "cli"

        [[nodiscard]] bool isValid() const;
        friend bool operator==(const AcknowledgedEntry &, const AcknowledgedEntry &) = default;
    };

    // What a read of the file found.
    struct Stored
    {
        QList<execution::EngineNotice> warnings; // readable warnings, repeats dropped
        bool unusable = false;
        QList<AcknowledgedEntry> acknowledged;  // the valid acknowledgements
        QList<execution::EngineNotice> entries; // readable warnings in file order, repeats kept
        friend bool operator==(const Stored &, const Stored &) = default;
    };

    // Writes the bytes to the file; none on success, else the reason. Runs on the worker.
    using WriteData = std::function<std::optional<QString>(const QByteArray &, const QString &)>;

    struct Options
    {
        WriteData writeData;                // default: an atomic write
        std::function<QString()> loginName; // default: the account name of this process
        std::function<QDateTime()> now;     // default: the current time
        int lockTries = 20;                 // tries of the non-blocking lock
        int lockWaitMs = 10;                // wait between two tries
    };

    explicit RedactionWarningLedger(const QString &editDir, QObject *parent = nullptr);
    RedactionWarningLedger(const QString &editDir, Options options, QObject *parent = nullptr);
    ~RedactionWarningLedger() override;

    [[nodiscard]] static QString fileName();     // "redaction-warnings.json"
    [[nodiscard]] static QString lockFileName(); // ".redaction-warnings.lock"

    [[nodiscard]] QString url() const { return m_url; }
    [[nodiscard]] QString lockURL() const { return m_lockURL; }
    [[nodiscard]] bool loaded() const { return m_loaded; }

    // The open warnings, without repeats.
    [[nodiscard]] const QList<execution::EngineNotice> &notices() const { return m_notices; }
    // The file exists but cannot be read, or holds something unreadable: an open warning too.
    [[nodiscard]] bool fileIsUnusable() const { return m_stored.unusable; }
    [[nodiscard]] const QList<AcknowledgedEntry> &acknowledged() const { return m_stored.acknowledged; }

    // Refreshes the state from the file.
    QCoro::Task<> load();
    // Adds the notices as open warnings (at once, in memory) and writes the file when that
    // changed anything.
    QCoro::Task<> record(QList<execution::EngineNotice> notices);
    // The caller's texts followed by the ledger's warning texts, repeats dropped.
    QCoro::Task<QStringList> blockingWarnings(QStringList callerTexts);
    // Acknowledges the open warnings that match `shown`; `sawUnusable` says whether the
    // confirmation showed the unreadable-file warning. True when the acknowledgement was written.
    QCoro::Task<bool> acknowledge(QList<execution::EngineNotice> shown, bool sawUnusable);

    // Reads and decodes a ledger file; never fails. Blocks: call off the GUI thread.
    [[nodiscard]] static Stored load(const QString &path);
    // The user texts of the notices, with the unreadable-file text first when `unusable`.
    [[nodiscard]] static QStringList texts(const QList<execution::EngineNotice> &notices, bool unusable);
    [[nodiscard]] static QString unusableText();
    // Whether a login name holds anything but control characters and white space.
    [[nodiscard]] static bool validBy(const QString &name);
    [[nodiscard]] static Stored decode(const QByteArray &bytes);
    [[nodiscard]] static QByteArray encoded(const QList<execution::EngineNotice> &warnings,
                                            const QList<AcknowledgedEntry> &acknowledged);

Q_SIGNALS:
    void stateChanged();

private:
    struct Snapshot
    {
        Stored stored;
        QList<execution::EngineNotice> notices;
    };
    struct Outcome
    {
        Snapshot state;
        bool written = false;
    };

    [[nodiscard]] Snapshot snapshot() const { return {m_stored, m_notices}; }
    void apply(const Snapshot &before, const Snapshot &after);
    [[nodiscard]] QList<execution::EngineNotice> entriesToAcknowledge() const;

    static Snapshot loaded(const QString &url, const Snapshot &state);
    static Outcome recordLocked(const QString &url, const QString &lockURL, const Options &options,
                                Snapshot state);
    static Outcome acknowledgeLocked(const QString &url, const QString &lockURL, const Options &options,
                                     Snapshot state, const QList<execution::EngineNotice> &shown,
                                     bool sawUnusable, const QString &by, const QString &at);

    QString m_url;
    QString m_lockURL;
    Options m_options;
    bool m_loaded = false;
    Stored m_stored;
    QList<execution::EngineNotice> m_notices;
};

} // namespace lumvarde::project
