#include "support/KeychainHelper.h"

#include "support/AppInfo.h"

#include <QMutex>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace lumvarde {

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

} // namespace KeychainHelper
} // namespace lumvarde
