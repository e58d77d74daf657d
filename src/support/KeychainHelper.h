#pragma once

#include <QByteArray>
#include <QFuture>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::support {

// Why a secret could not be read, written or deleted. Callers put their own prefix in front of
// description() ("Keychain read error: existingItemNotRemovable(-25299)").
class KeychainError
{
public:
    enum class Kind { unexpectedStatus, existingItemNotRemovable, dataDecodingFailed };

    KeychainError(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] int status() const { return m_status; }
    // The case name, with the status in parentheses for the cases that carry one. For logs.
    [[nodiscard]] QString description() const;
    // What happened, in plain words for the user, with what to do about it: the prompt was
    // dismissed, the keyring is locked, no Secret Service runs (and how to start one), it did not
    // answer in time, or another failure with its code.
    [[nodiscard]] QString plainWords() const;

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
inline constexpr int authFailed = -25293;            // access denied by the store (a locked keyring)
inline constexpr int notAvailable = -25291;          // no secret service reachable
inline constexpr int interactionNotAllowed = -25308; // the store waited on the user past our patience
inline constexpr int userCanceled = -128;            // the user refused access
inline constexpr int invalidParameter = -50;         // a value the store cannot hold
inline constexpr int unimplemented = -4;
inline constexpr int ioError = -36;
inline constexpr int unknown = -2070;
} // namespace KeychainStatus

// The store behind KeychainHelper: one value per (service, account). The real one talks to the
// Secret Service through qtkeychain (it needs a QCoreApplication); tests install a fake. Every call
// blocks its caller until the store has answered and may be made from any thread.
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
// Deletes the item of `account`; a missing item is fine; throws KeychainError.
void remove(const QString &account);
// get() with every error read as none: for callers to whom an unreadable key only means going on
// without it.
[[nodiscard]] std::optional<QString> readOrNone(const QString &account);

// The same calls off the calling thread: each runs on the keyring's worker thread, one after
// another in the order asked, so a keyring that waits for an unlock prompt or does not answer
// never holds the GUI thread. Await the future on the caller's thread.
struct ReadOutcome
{
    std::optional<QString> value;
    std::optional<KeychainError> error;
};
[[nodiscard]] QFuture<ReadOutcome> getLater(const QString &account);
// None when stored (or removed).
[[nodiscard]] QFuture<std::optional<KeychainError>> setLater(const QString &value, const QString &account);
[[nodiscard]] QFuture<std::optional<KeychainError>> removeLater(const QString &account);
// Any work of KeychainHelper calls (which throw KeychainError), run the same way.
[[nodiscard]] QFuture<std::optional<KeychainError>> runLater(std::function<void()> work);
// A read that reports no error of its own (such as readOrNone), run the same way.
[[nodiscard]] QFuture<std::optional<QString>> readLater(std::function<std::optional<QString>()> read);

// The sentence a settings pane shows when a key could not be read, saved or removed: what failed,
// then the error's plain words.
enum class Operation { read, save, remove };
[[nodiscard]] QString failureText(Operation operation, const KeychainError &error);

// Computed once per process. A unit-test host announces itself with LUMVARDE_TEST_HOST=1 (or
// XCTestConfigurationFilePath); an interface-automation run through uiAutomationSuiteName().
// Whether the keyring is used at all is the launch's decision, handed to whoever reads it.
[[nodiscard]] bool isXCTestHost();
// The bundle identifier; ".xctest" appended under a unit-test host and ".uitests" in an
// interface-automation run, so neither ever meets the user's own items.
[[nodiscard]] QString service();
[[nodiscard]] std::optional<QString> uiAutomationSuiteName(const QProcessEnvironment &environment);

// The store in use. The default is the Secret Service back end; tests swap in a fake, and
// setBackend(nullptr) goes back to the default.
[[nodiscard]] std::shared_ptr<KeychainBackend> backend();
void setBackend(std::shared_ptr<KeychainBackend> backend);

} // namespace KeychainHelper
} // namespace lumvarde::support
