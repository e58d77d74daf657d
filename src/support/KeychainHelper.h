#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace lumvarde {

// Why a secret could not be read, written or deleted. Callers put their own prefix in front of
// description() ("Keychain read error: existingItemNotRemovable(-25299)").
class KeychainError
{
public:
    enum class Kind { unexpectedStatus, existingItemNotRemovable, dataDecodingFailed };

    KeychainError(Kind kind, int status = 0)
        : m_kind(kind), m_status(status)
    {
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] int status() const { return m_status; }
    // The case name, with the status in parentheses for the cases that carry one.
    [[nodiscard]] QString description() const;

    friend bool operator==(const KeychainError &, const KeychainError &) = default;

private:
    Kind m_kind;
    int m_status;
};

// Status codes of the secret store, in one space for every back end.
namespace KeychainStatus {
inline constexpr int success = 0;
inline constexpr int itemNotFound = -25300;
inline constexpr int duplicateItem = -25299;
inline constexpr int authFailed = -25293;       // access denied by the store or the user
inline constexpr int notAvailable = -25291;     // no secret service reachable
inline constexpr int interactionNotAllowed = -25308;
inline constexpr int ioError = -36;
inline constexpr int unknown = -2070;
} // namespace KeychainStatus

// The store behind KeychainHelper: one value per (service, account). The real one talks to the
// Secret Service; tests install a fake.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;

    struct ReadResult
    {
        int status = KeychainStatus::success;
        QByteArray data;
    };

    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // Replaces the value in place: a failed write leaves the old value readable.
    virtual int write(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int remove(const QString &service, const QString &account) = 0;
};

// The one door to secrets (API keys, YouTube tokens). Only account names ever live in settings.
// Calls are synchronous for the caller.
namespace KeychainHelper {

// The stored text of `account`, none when there is no item; throws KeychainError.
[[nodiscard]] std::optional<QString> get(const QString &account);
// Stores `value` for `account`, replacing any old value; throws KeychainError.
void set(const QString &value, const QString &account);
// Under a test host: none, without touching the store. Otherwise get() with errors as none.
[[nodiscard]] std::optional<QString> testHostSafeRead(const QString &account);
// Under a test host: nothing. Otherwise deletes; a missing item is fine; throws KeychainError.
void testHostSafeDelete(const QString &account);

// Computed once per process.
[[nodiscard]] bool isXCTestHost();
[[nodiscard]] bool isTestHost();
[[nodiscard]] QString service();
[[nodiscard]] std::optional<QString> uiAutomationSuiteName(const QProcessEnvironment &environment);

// The store in use. The default is the Secret Service back end; tests swap in a fake.
[[nodiscard]] std::shared_ptr<KeychainBackend> backend();
void setBackend(std::shared_ptr<KeychainBackend> backend);

} // namespace KeychainHelper
} // namespace lumvarde
