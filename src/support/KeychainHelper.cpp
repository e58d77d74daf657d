#include "support/KeychainHelper.h"

#include "support/AppInfo.h"
#include "support/SerialWorker.h"

#include <QCoreApplication>

#include <QMutex>
#include <QStringDecoder>

#include <functional>

using namespace Qt::StringLiterals;

namespace lumvarde::support {

QString KeychainError::description() const
{
    switch (m_kind) {
    case Kind::unexpectedStatus:
        return u"unexpectedStatus(%1)"_s.arg(m_status);
    case Kind::existingItemNotRemovable:
        return u"existingItemNotRemovable(%1)"_s.arg(m_status);
    case Kind::dataDecodingFailed:
        return u"dataDecodingFailed"_s;
    }
    return {};
}

QString KeychainError::plainWords() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("KeychainError", text); };
    switch (m_kind) {
    case Kind::dataDecodingFailed:
        //: Keyring error: the stored secret is not text
        return tr(
            "The key stored in the desktop keyring is not readable text. Remove it and enter it again.");
    case Kind::existingItemNotRemovable:
        //: Keyring error: an older entry could not be replaced
        return tr("An older entry in the desktop keyring could not be replaced. Remove it in your keyring "
                  "manager (such as Passwords and Keys), then try again.");
    case Kind::unexpectedStatus:
        break;
    }
    switch (m_status) {
    case KeychainStatus::userCanceled:
        //: Keyring error: the person dismissed the keyring's prompt
        return tr("The desktop keyring's prompt was dismissed. Try again and allow access or unlock the "
                  "keyring when it asks.");
    case KeychainStatus::authFailed:
        //: Keyring error: the keyring stayed locked
        return tr("The desktop keyring is locked. Unlock it (for example in Passwords and Keys, or by "
                  "signing in to the desktop again), then try again.");
    case KeychainStatus::notAvailable:
        //: Keyring error: no Secret Service on the session bus
        return tr("No desktop keyring is running (no Secret Service on this session). Start one, for "
                  "example with \u201cgnome-keyring-daemon --start --components=secrets\u201d (package "
                  "gnome-keyring) or KeePassXC with its Secret Service integration, then try again.");
    case KeychainStatus::interactionNotAllowed:
        //: Keyring error: no answer in time, usually a prompt nobody answered
        return tr("The desktop keyring did not answer in time; it may be waiting for you to unlock it. "
                  "Unlock it, then try again.");
    default:
        break;
    }
    //: Keyring error of another kind; %1 is its code
    return tr("The desktop keyring reported an error (code %1). Try again; if it keeps failing, restart "
              "the keyring.")
        .arg(m_status);
}

// Defined with the Secret Service back end.
std::shared_ptr<KeychainBackend> makeSecretServiceBackend();

namespace KeychainHelper {

namespace {

QMutex g_backendMutex;
std::shared_ptr<KeychainBackend> g_backend;

} // namespace

std::shared_ptr<KeychainBackend> backend()
{
    QMutexLocker lock(&g_backendMutex);
    if (!g_backend)
        g_backend = makeSecretServiceBackend();
    return g_backend;
}

void setBackend(std::shared_ptr<KeychainBackend> replacement)
{
    QMutexLocker lock(&g_backendMutex);
    g_backend = std::move(replacement);
}

bool isXCTestHost()
{
    // A test host announces itself through the environment; there is no class to look up here.
    static const bool value = qEnvironmentVariable("LUMVARDE_TEST_HOST") == u"1"_s ||
                              qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
    return value;
}

std::optional<QString> uiAutomationSuiteName(const QProcessEnvironment &environment)
{
    if (environment.value(u"LUMVARDE_UI_TESTING"_s) != u"1"_s)
        return std::nullopt;
    const QString suite = environment.value(u"LUMVARDE_UI_TEST_SUITE"_s);
    const QString prefix = bundleIdentifier() + u".uitests."_s;
    if (!suite.startsWith(prefix) || suite.size() <= prefix.size())
        return std::nullopt;
    return suite;
}

QString service()
{
    static const QString value = [] {
        if (isXCTestHost())
            return bundleIdentifier() + u".xctest"_s;
        // Interface-automation runs keep to a service of their own, so they can never read or
        // overwrite the user's real secrets.
        if (uiAutomationSuiteName(QProcessEnvironment::systemEnvironment()))
            return bundleIdentifier() + u".uitests"_s;
        return bundleIdentifier();
    }();
    return value;
}

std::optional<QString> get(const QString &account)
{
    const auto result = backend()->read(service(), account);
    if (result.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != KeychainStatus::success)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, result.status);
    // A leading byte-order mark is part of the secret, not a hint to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(result.data);
    if (decoder.hasError())
        throw KeychainError(KeychainError::Kind::dataDecodingFailed);
    return text;
}

void set(const QString &value, const QString &account)
{
    const int status = backend()->write(service(), account, value.toUtf8());
    if (status == KeychainStatus::duplicateItem)
        throw KeychainError(KeychainError::Kind::existingItemNotRemovable, status);
    if (status != KeychainStatus::success)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, status);
}

std::optional<QString> readOrNone(const QString &account)
{
    try {
        return get(account);
    } catch (const KeychainError &) {
        return std::nullopt;
    }
}

void remove(const QString &account)
{
    const int status = backend()->remove(service(), account);
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw KeychainError(KeychainError::Kind::unexpectedStatus, status);
}

namespace {

// Lives for the rest of the process: a keyring call still waiting at exit must not hold it.
SerialWorker &keyringWorker()
{
    static SerialWorker *const worker = new SerialWorker;
    return *worker;
}

std::optional<KeychainError> attempt(const std::function<void()> &call)
{
    try {
        call();
    } catch (const KeychainError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

QFuture<ReadOutcome> getLater(const QString &account)
{
    return keyringWorker().run([account] {
        ReadOutcome outcome;
        outcome.error = attempt([&] { outcome.value = get(account); });
        return outcome;
    });
}

QFuture<std::optional<KeychainError>> runLater(std::function<void()> work)
{
    return keyringWorker().run([work = std::move(work)] { return attempt(work); });
}

QFuture<std::optional<QString>> readLater(std::function<std::optional<QString>()> read)
{
    return keyringWorker().run([read = std::move(read)] { return read(); });
}

QFuture<std::optional<KeychainError>> setLater(const QString &value, const QString &account)
{
    return runLater([value, account] { set(value, account); });
}

QFuture<std::optional<KeychainError>> removeLater(const QString &account)
{
    return runLater([account] { remove(account); });
}

QString failureText(Operation operation, const KeychainError &error)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("KeychainError", text); };
    switch (operation) {
    case Operation::read:
        //: Settings: reading a key failed; %1 says why in plain words
        return tr("The key could not be read from the desktop keyring. %1").arg(error.plainWords());
    case Operation::save:
        //: Settings: saving a key failed; %1 says why in plain words
        return tr("The key was not saved. %1").arg(error.plainWords());
    case Operation::remove:
        //: Settings: removing a key failed; %1 says why in plain words
        return tr("The key was not removed. %1").arg(error.plainWords());
    }
    return error.plainWords();
}

} // namespace KeychainHelper
} // namespace lumvarde::support
