#include "support/KeychainHelper.h"

#include "support/CrashReporter.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace lumvarde::support {

namespace {

// How long a caller waits for one store call. The store may be waiting for the user to unlock
// the keyring, so this is generous; it only keeps a wedged session bus from freezing the caller.
constexpr auto kCallTimeout = std::chrono::minutes(2);

struct Outcome
{
    int status = KeychainStatus::success;
    QString errorText;
    QByteArray data;
};

// Whether anything on the session bus can answer for the Secret Service at all. Asked only after
// a call failed, to tell "no store here" apart from other failures that qtkeychain lumps together.
bool secretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = u"org.freedesktop.secrets"_s;
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(name).value())
        return true;
    return daemon->activatableServiceNames().value().contains(name);
}

// libsecret answers a lookup in a locked keyring as "not found" once the unlock prompt cannot be
// shown or is dismissed. A search, which needs no unlocking, tells such an item apart from one
// that is really missing.
bool lockedItemExists(const QString &service, const QString &account)
{
    QDBusMessage search =
        QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                       u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    const QMap<QString, QString> attributes{
        {u"xdg:schema"_s, u"org.qt.keychain"_s}, {u"user"_s, account}, {u"server"_s, service}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

int statusFor(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeychainStatus::success;
    case QKeychain::EntryNotFound:
        return KeychainStatus::itemNotFound;
    case QKeychain::CouldNotDeleteEntry:
        return KeychainStatus::ioError;
    case QKeychain::AccessDeniedByUser:
        return KeychainStatus::userCanceled;
    case QKeychain::AccessDenied:
        return KeychainStatus::authFailed;
    case QKeychain::NoBackendAvailable:
        return KeychainStatus::notAvailable;
    case QKeychain::NotImplemented:
        return KeychainStatus::unimplemented;
    case QKeychain::OtherError:
        break;
    }
    return KeychainStatus::unknown;
}

// All Secret Service traffic runs on this one thread, in its own event loop: qtkeychain's jobs
// finish through signals and GLib callbacks that need a running loop, and its job queue belongs to
// the thread that first used it. Callers on any other thread simply wait for the outcome, so no
// caller ever spins its own event loop. The thread lives for the rest of the process.
class StoreThread
{
public:
    static StoreThread &instance()
    {
        static StoreThread *thread = new StoreThread;
        return *thread;
    }

    // Runs `start` on the store thread; it must start one job and call `finish` exactly once.
    Outcome run(std::function<void(std::function<void(Outcome)> finish)> start)
    {
        if (!QCoreApplication::instance()) {
            // Without an application object the store thread's event loop never runs.
            return {KeychainStatus::notAvailable, u"keychain call made before the application started"_s, {}};
        }
        if (QThread::currentThread() == m_thread) {
            // A nested wait here would deadlock the thread that has to answer it.
            return {KeychainStatus::unknown, u"keychain call made from the keychain thread"_s, {}};
        }
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> future = promise->get_future();
        QMetaObject::invokeMethod(
            m_context,
            [start = std::move(start), promise] {
                start([promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
            },
            Qt::QueuedConnection);
        if (future.wait_for(kCallTimeout) != std::future_status::ready)
            return {KeychainStatus::interactionNotAllowed, u"the secret store did not answer in time"_s, {}};
        return future.get();
    }

    [[nodiscard]] QObject *context() const { return m_context; }

private:
    StoreThread() : m_thread(new QThread), m_context(new QObject)
    {
        m_thread->setObjectName(u"lumvarde-keychain"_s);
        m_context->moveToThread(m_thread);
        QObject::connect(
            m_thread, &QThread::started, m_context, [] { CrashReporter::prepareThread(); },
            Qt::DirectConnection);
        m_thread->start();
    }

    QThread *m_thread;
    QObject *m_context;
};

void configure(QKeychain::Job *job, const QString &account)
{
    job->setAutoDelete(true);
    // Never fall back to a plain-text settings file: without a secret store the call fails.
    job->setInsecureFallback(false);
    job->setKey(account);
}

Outcome outcomeOf(QKeychain::Job *job)
{
    Outcome outcome;
    outcome.status = statusFor(job->error());
    if (job->error() != QKeychain::NoError)
        outcome.errorText = job->errorString();
    return outcome;
}

// Values go in as text items, so other keyring tools show them as the user typed them. That holds
// UTF-8 without NUL characters (the store ends a text at the first one); anything else is none.
std::optional<QString> storableText(const QByteArray &data)
{
    if (data.contains('\0'))
        return std::nullopt;
    // A leading byte-order mark is part of the value.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

class SecretServiceBackend final : public KeychainBackend
{
public:
    ReadResult read(const QString &service, const QString &account) override
    {
        Outcome outcome = runJob<QKeychain::ReadPasswordJob>(service, account, [](auto &) {});
        if (outcome.status == KeychainStatus::itemNotFound && lockedItemExists(service, account))
            outcome = {KeychainStatus::authFailed, u"the keyring that holds the item is locked"_s, {}};
        if (outcome.status != KeychainStatus::success && outcome.status != KeychainStatus::itemNotFound)
            logFailure("read", account, outcome);
        return {outcome.status, outcome.data};
    }

    int write(const QString &service, const QString &account, const QByteArray &data) override
    {
        const std::optional<QString> text = storableText(data);
        if (!text) {
            const Outcome refused{
                KeychainStatus::invalidParameter, u"the value is not text without NUL characters"_s, {}};
            logFailure("write", account, refused);
            return refused.status;
        }
        // One store call that replaces the item in place: if it fails, the old value stays.
        const Outcome outcome = runJob<QKeychain::WritePasswordJob>(
            service, account, [text = *text](QKeychain::WritePasswordJob &job) { job.setTextData(text); });
        if (outcome.status != KeychainStatus::success)
            logFailure("write", account, outcome);
        return outcome.status;
    }

    int remove(const QString &service, const QString &account) override
    {
        const Outcome outcome = runJob<QKeychain::DeletePasswordJob>(service, account, [](auto &) {});
        if (outcome.status != KeychainStatus::success && outcome.status != KeychainStatus::itemNotFound)
            logFailure("delete", account, outcome);
        return outcome.status;
    }

private:
    // Runs one job of `JobType` on the item at the store thread and waits for its classified outcome;
    // `prepare` hands the job what it writes. A read that succeeded brings the item's data along.
    template <typename JobType, typename Prepare>
    static Outcome runJob(const QString &service, const QString &account, Prepare prepare)
    {
        Outcome outcome = StoreThread::instance().run([service, account, prepare](auto finish) {
            auto *job = new JobType(service);
            configure(job, account);
            prepare(*job);
            QObject::connect(job, &QKeychain::Job::finished, StoreThread::instance().context(),
                             [finish](QKeychain::Job *done) {
                                 Outcome outcome = outcomeOf(done);
                                 if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
                                     if (outcome.status == KeychainStatus::success)
                                         outcome.data = static_cast<JobType *>(done)->binaryData();
                                 }
                                 finish(std::move(outcome));
                             });
            job->start();
        });
        return classify(std::move(outcome));
    }

    static Outcome classify(Outcome outcome)
    {
        // qtkeychain reports a missing session bus or secret service as "other error".
        if (outcome.status == KeychainStatus::unknown && !secretServiceReachable())
            outcome.status = KeychainStatus::notAvailable;
        // With no keyring yet the store asks the person to create one; dismissing that prompt
        // leaves the default collection missing, which qtkeychain passes on as "other error".
        if (outcome.status == KeychainStatus::unknown &&
            outcome.errorText.contains(u"/org/freedesktop/secrets/collection/"_s) &&
            outcome.errorText.contains(u"does not exist"_s))
            outcome.status = KeychainStatus::userCanceled;
        return outcome;
    }

    static void logFailure(const char *operation, const QString &account, const Outcome &outcome)
    {
        // The value never reaches the log; the account and the store's text are private.
        qCCritical(Log::app).noquote() << u"Keychain %1 failed for account %2: status %3 (%4)"_s.arg(
            QLatin1StringView(operation), Log::priv(account), QString::number(outcome.status),
            Log::priv(outcome.errorText));
    }
};

} // namespace

std::shared_ptr<KeychainBackend> makeSecretServiceBackend()
{
    return std::make_shared<SecretServiceBackend>();
}

} // namespace lumvarde::support
