/*
 * Drives connecting and disconnecting YouTube channels as coroutines that wait on the desktop
 * keyring and on engine jobs. A connect passes a token file to the sign-in step, stores the result
 * in the keyring, reads it back into a second file for the channel check, and only then writes the
 * channel to the settings. A run guard taken at the start is tested after the waits, so a
 * cancelled connect stops changing the shown state and records no channel. State and message are
 * the only things the interface sees, and both go through setters that signal real changes alone.
 * The static helpers at the end work on settings passed to them and need no model.
 */
#include "publish/YouTubeAccountModel.h"

#include "execution/Job.h"
#include "execution/PathResolver.h"
#include "execution/requests/YoutubeCheckRequest.h"
#include "execution/requests/YoutubeConnectRequest.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace lumvarde::publish {

using namespace Qt::StringLiterals;

namespace {

// Besides being set directly, the two step texts are the fallback awaitStep() shows for as long as
// the job has no message of its own.
const QString waitingForBrowser = u"Waiting for browser confirmation…"_s;
const QString verifyingChannel = u"Verifying channel…"_s;
// While a keyring call waits: the keyring may be asking the user to unlock it or allow access.
const QString waitingForKeyring = u"Waiting for the desktop keyring; answer its prompt if it shows one…"_s;

bool isFile(const std::optional<QString> &path)
{
    // An unset path, an empty one and a directory all count as no file. A symbolic link is judged
    // by what it points to.
    return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// The reason of a step that did not succeed; a step stopped without a settled error reads as
// cancelled.
std::optional<execution::EngineError> failureOf(const execution::Job::State &state)
{
    // Success is tested first, so a succeeded step yields no failure whatever else its state
    // carries.
    if (state.kind() == execution::Job::StateKind::Succeeded)
        return std::nullopt;
    if (state.error())
        return *state.error();
    return execution::EngineError::appRefusal(u"youtube"_s, u"The step ended without a result."_s);
}

} // namespace

YouTubeAccountModel::YouTubeAccountModel(execution::EngineClient engine, preferences::Settings *settings,
                                         KeychainDelete keychainDelete, support::ActiveJobRegistry *registry,
                                         std::shared_ptr<YouTubeTokenKeychain> tokenKeychain, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_settings(settings),
      m_keychainDelete(std::move(keychainDelete)), m_tokenKeychain(std::move(tokenKeychain)),
      m_connection(new execution::Run(this))
{
    // An empty std::function tests false, so this also demands a callable delete function.
    // Q_ASSERT is compiled out of release builds, where the caller alone has to keep the
    // condition.
    Q_ASSERT(m_settings && m_keychainDelete && m_tokenKeychain);
    // The registry is optional; a joined one reaches this model through hasRunningJob() and
    // cancelRunningJobs().
    if (registry)
        registry->registerModel(this);
}

bool YouTubeAccountModel::canConnect() const
{
    // Only the bundled resources are asked here, which need no login shell's search path.
    const execution::PathResolver resolver = execution::PathResolver::standard({});
    // The engine counts as bundled only when the resource folder exists and holds an executable
    // Python. The first operand must stay first, as the second dereferences the folder.
    const bool bundled =
        resolver.bundledResourceDir() &&
        resolver.fileIsExecutable(*resolver.bundledResourceDir() + u"/engine/python/bin/python3"_s);
    return canConnect(bundled, resolveClientSecretURL(*publishing()));
}

void YouTubeAccountModel::startConnect()
{
    // The caller gets no result from here: success and failure show only through the state and the
    // message.
    support::detach(connect());
}

QCoro::Task<> YouTubeAccountModel::connect()
{
    // Nothing is awaited between this test and the change to Connecting below, so on the GUI
    // thread two quick clicks cannot both get past it.
    if (m_state.isBusy())
        co_return;
    // A fresh id gives a keyring name no other channel uses, so removing the token after a failed
    // connect cannot touch a channel connected earlier.
    const QUuid accountId = QUuid::createUuid();
    const QString account = keychainAccountName(accountId);
    // cancel() withdraws this guard. After each wait below it has to be tested before any member
    // is used, since the state may by then belong to another run or the model may be gone.
    const execution::RunGuard guard = m_connection->begin();
    // Kept by value: a superseded run may outlive the model and still has a token to remove. The
    // removal runs on the keyring's thread and is not awaited: nothing here depends on its end.
    const auto forget = [keychainDelete = m_keychainDelete](const QString &name) {
        (void)support::KeychainHelper::runLater([keychainDelete, name] {
            // The result of this removal is discarded by the caller, so a failure has to be logged
            // here or nobody would learn of it.
            try {
                keychainDelete(name);
            } catch (const support::KeychainError &e) {
                qCCritical(Log::engine()) << "YouTube token of an unrecorded channel could not be removed:"
                                          << Log::priv(e.description());
            }
        });
    };
    // The local copy keeps the keyring object alive for the later waits without going through the
    // model.
    const std::shared_ptr<YouTubeTokenKeychain> tokenKeychain = m_tokenKeychain;
    // Every way out removes the token files; once the keyring holds a token for this account,
    // every way out that records no channel removes it again.
    QString firstFile;
    QString secondFile;
    bool tokenStored = false;
    // The guard captures by reference, and locals are destroyed in reverse order. The two paths,
    // the flag, the account name and the removal function must therefore stay declared above it.
    const auto leave = qScopeGuard([&] {
        YouTubeTokenStore::cleanup(firstFile);
        YouTubeTokenStore::cleanup(secondFile);
        if (tokenStored)
            forget(account);
    });

    // Busy from the click on: the keyring may take a while to hand over what it holds.
    setState({StateKind::Connecting, {}});
    setMessage(waitingForKeyring);
    QCoro::Task<std::optional<QString>> loading =
        tokenFile(guard, account, tokenKeychain,
                  tr("The channel was not connected: the private file for its sign-in could not be made. "));
    const std::optional<QString> loaded = co_await std::move(loading);
    if (!loaded || !guard.still())
        co_return;
    firstFile = *loaded;

    // The state is already Connecting, so this emits nothing; what changes for the user is the
    // message, from the keyring to the browser.
    setState({StateKind::Connecting, {}});
    setMessage(waitingForBrowser);
    QCoro::Task<execution::Job::State> connecting =
        awaitStep(guard,
                  m_engine.start(execution::requests::YoutubeConnectRequest{
                      resolveClientSecretURL(*publishing()), firstFile}
                                     .request()),
                  waitingForBrowser);
    const execution::Job::State connectEnd = co_await std::move(connecting);
    if (!guard.still())
        co_return;
    // The step has exited, so a later cancel() must not find its job here any more.
    m_connection->setJob(nullptr);
    if (const auto error = failureOf(connectEnd)) {
        qCCritical(Log::engine()) << "youtube connect failed:" << Log::priv(error->description());
        setState(State::failed(u"Connection failed: "_s + error->reason()));
        co_return;
    }
    // Signed in: the channel is connected once the keyring has kept its sign-in.
    setMessage(waitingForKeyring);
    try {
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(firstFile, account, tokenKeychain);
        co_await std::move(persisting);
    } catch (const support::KeychainError &e) {
        if (!guard.still())
            co_return;
        // Without the keyring the token has nowhere safe to stay: it is not kept in a file or in
        // the settings, and the user is told so.
        setState(State::failed(u"You signed in, but the channel was not connected: its sign-in could not be "
                               "kept in the desktop keyring, so nothing was stored. "_s +
                               e.plainWords() + u" Then connect the channel again."_s));
        co_return;
    } catch (const YouTubeTokenFileError &e) {
        if (!guard.still())
            co_return;
        setState(State::failed(u"Token could not be saved: "_s + e.description));
        co_return;
    }
    // Set before the guard is tested: if the user cancelled while the keyring was storing, the
    // token is in there all the same, and leaving must remove it again.
    tokenStored = true;
    if (!guard.still())
        co_return;

    setState({StateKind::Verifying, {}});
    setMessage(waitingForKeyring);
    // The check works on what the keyring hands back rather than on the first file, so it also
    // shows that the stored token can be read.
    QCoro::Task<std::optional<QString>> reloading = tokenFile(
        guard, account, tokenKeychain,
        tr("The channel could not be checked: the private file for its sign-in could not be made. "));
    const std::optional<QString> reloaded = co_await std::move(reloading);
    if (!reloaded || !guard.still())
        co_return;
    secondFile = *reloaded;
    setMessage(verifyingChannel);
    const std::shared_ptr<execution::Job> checkJob =
        m_engine.start(execution::requests::YoutubeCheckRequest{secondFile}.request());
    QCoro::Task<execution::Job::State> checking = awaitStep(guard, checkJob, verifyingChannel);
    const execution::Job::State checkEnd = co_await std::move(checking);
    if (!guard.still())
        co_return;
    m_connection->setJob(nullptr);
    setMessage(waitingForKeyring);
    try {
        // The check step may have changed its token file, so the file goes back to the keyring
        // before the result of the check is looked at. If the check then turns out to have failed,
        // the flag is still set and the token is removed on leaving.
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(secondFile, account, tokenKeychain);
        co_await std::move(persisting);
    } catch (...) {
        // The token stored after sign-in still stands.
    }
    if (!guard.still())
        co_return;
    if (const auto error = failureOf(checkEnd)) {
        qCCritical(Log::engine()) << "youtube channel check failed:" << Log::priv(error->description());
        setState(State::failed(u"Channel verification failed: "_s + error->reason()));
        co_return;
    }
    // The last message of a successful check is taken as the channel's name, which is why the job
    // is held in a variable past its end. " Cooking " becomes "Cooking", while a missing or blank
    // message gives the generic name below.
    QString channel = checkJob->message().value_or(QString()).trimmed();
    if (channel.isEmpty())
        channel = u"YouTube channel"_s;

    // The list is read after the last wait and written back without another one, so accounts
    // changed during the sign-in are not overwritten by an old copy.
    preferences::YouTubeAccounts accounts = publishing()->youtubeAccounts();
    accounts.append(preferences::YouTubeAccountDescriptor{accountId, channel, account,
                                                          QDateTime::currentDateTimeUtc(), false});
    publishing()->setYoutubeAccounts(accounts);
    // The selection follows the list, so the selected id already names a recorded channel when it
    // is set.
    publishing()->setSelectedYouTubeAccountId(accountId);
    tokenStored = false; // the channel is recorded: its token stays
    setState({StateKind::Idle, {}});
    setMessage(std::nullopt);
}

QCoro::Task<std::optional<QString>>
YouTubeAccountModel::tokenFile(execution::RunGuard guard, QString account,
                               std::shared_ptr<YouTubeTokenKeychain> keychain, QString fileFailure)
{
    // Both kinds of failure are turned into an empty result here, with the failed state already
    // set, so connect() only has to return. With the guard withdrawn the result is just as empty,
    // but the state is left alone.
    try {
        QCoro::Task<QString> materializing = YouTubeTokenStore::materializeLater(account, keychain);
        const QString path = co_await std::move(materializing);
        co_return path;
    } catch (const support::KeychainError &e) {
        if (guard.still())
            setState(
                State::failed(u"The channel was not connected: the desktop keyring could not be read. "_s +
                              e.plainWords()));
    } catch (const YouTubeTokenFileError &e) {
        if (guard.still())
            setState(State::failed(fileFailure + e.description));
    }
    co_return std::nullopt;
}

QCoro::Task<execution::Job::State> YouTubeAccountModel::awaitStep(execution::RunGuard guard,
                                                                  std::shared_ptr<execution::Job> job,
                                                                  QString waiting)
{
    m_connection->setJob(job);
    // The guard is asked first, so the callback does not touch the model once the run has been
    // withdrawn.
    const execution::Job::ProgressCallback progress = [this, guard, waiting](execution::Job *polled) {
        if (guard.still())
            setMessage(polled->message().value_or(waiting));
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    // The end state is taken before the exit is awaited, and no guard test stands between the two.
    // Even after a cancel the coroutine stays until the job has exited, so connect() does not
    // delete a token file the step could still be writing.
    QCoro::Task<> exiting = job->awaitExit();
    co_await std::move(exiting);
    co_return ended;
}

void YouTubeAccountModel::cancel()
{
    // The job has to be stopped before the run lets go of it. awaitStep() holds its own shared
    // pointer, so the job outlives the release.
    if (execution::Job *job = m_connection->job())
        job->cancelReader();
    m_connection->setJob(nullptr);
    m_connection->invalidate();
    // The withdrawn coroutine no longer sets the state, so it is reset here. A Failed state is not
    // busy and keeps its text. During a disconnect only the display goes idle: the keyring removal
    // already under way is carried through.
    if (m_state.isBusy()) {
        setState({StateKind::Idle, {}});
        setMessage(std::nullopt);
    }
}

void YouTubeAccountModel::disconnect(const QUuid &accountId)
{
    support::detach(disconnecting(accountId));
}

QCoro::Task<> YouTubeAccountModel::disconnecting(QUuid accountId)
{
    if (m_state.isBusy())
        co_return;
    const preferences::YouTubeAccounts accounts = publishing()->youtubeAccounts();
    const auto descriptor =
        std::find_if(accounts.cbegin(), accounts.cend(),
                     [&](const preferences::YouTubeAccountDescriptor &d) { return d.id == accountId; });
    // An unknown id ends here, before the state turns busy.
    if (descriptor == accounts.cend())
        co_return;
    const execution::RunGuard guard = m_connection->begin();
    setState({StateKind::Disconnecting, {}});
    setMessage(waitingForKeyring);
    // The keyring may ask the user to unlock it: the removal waits on the keyring's thread.
    QFuture<std::optional<support::KeychainError>> removing = support::KeychainHelper::runLater(
        [keychainDelete = m_keychainDelete, name = descriptor->keychainAccount] { keychainDelete(name); });
    // A keyring failure arrives as a value here, not as an exception; an empty optional means the
    // removal went through.
    const std::optional<support::KeychainError> failure = co_await removing;
    if (failure) {
        // Dropping the descriptor now would leave a token in the keyring that nothing names.
        qCCritical(Log::engine()) << "YouTube token deletion failed:" << Log::priv(failure->description());
        if (guard.still()) {
            setMessage(std::nullopt);
            setState(State::failed(u"The YouTube token could not be removed: %1. The channel stays "
                                   "connected; try again."_s.arg(failure->description())));
        }
        co_return;
    }
    // The token is gone, so the channel goes even when the wait was given up meanwhile; the list
    // is read again, as it may have changed while the keyring answered.
    preferences::YouTubeAccounts remaining = publishing()->youtubeAccounts();
    remaining.removeIf([&](const preferences::YouTubeAccountDescriptor &d) { return d.id == accountId; });
    publishing()->setYoutubeAccounts(remaining);
    // The selection moves only when the removed channel was the selected one. With A, B and C
    // listed and B selected, removing B selects A, while removing C leaves B selected. Removing
    // the last channel clears the selection.
    if (publishing()->selectedYouTubeAccountId() == accountId) {
        publishing()->setSelectedYouTubeAccountId(
            remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first().id));
    }
    // After a cancel a new connect may already be showing its own state, which must not be reset
    // from here.
    if (guard.still()) {
        setState({StateKind::Idle, {}});
        setMessage(std::nullopt);
    }
}

preferences::PublishingPreferences *YouTubeAccountModel::publishing() const
{
    return m_settings->publishing();
}

std::optional<QString>
YouTubeAccountModel::resolveClientSecretURL(const preferences::PublishingPreferences &publishing)
{
    const std::optional<QString> chosen = publishing.youtubeClientSecretPath();
    // A chosen path whose file has vanished is passed over silently in favour of the default copy.
    // What comes back is a plain path, despite the method's name.
    if (isFile(chosen))
        return chosen;
    const std::optional<QString> fallback = preferences::youtubeClientSecretDefaultURL();
    if (isFile(fallback))
        return fallback;
    return std::nullopt;
}

// Works by plain substring search, so it depends on the exact wording of the failing step.
// "Refresh Failed" matches in any case, whereas "INVALID_GRANT" does not, as the first and last
// texts are compared case-sensitively.
bool YouTubeAccountModel::isTokenRefreshFailure(const QString &text)
{
    // A channel whose token is gone from the keyring cannot be refreshed either: it is expired
    // like one whose refresh was refused.
    return text.contains(u"invalid_grant"_s, Qt::CaseSensitive) ||
           text.contains(u"refresh failed"_s, Qt::CaseInsensitive) ||
           text.contains(u"No YouTube token is stored"_s, Qt::CaseSensitive);
}

void YouTubeAccountModel::markTokenValid(preferences::PublishingPreferences &publishing,
                                         const QUuid &accountId)
{
    preferences::YouTubeAccounts accounts = publishing.youtubeAccounts();
    for (preferences::YouTubeAccountDescriptor &descriptor : accounts) {
        if (descriptor.id == accountId) {
            // The settings are written only when the flag really changes, so repeated successes
            // cause no writes.
            if (descriptor.tokenInvalid) {
                descriptor.tokenInvalid = false;
                publishing.setYoutubeAccounts(accounts);
            }
            return;
        }
    }
}

void YouTubeAccountModel::markTokenInvalid(preferences::PublishingPreferences &publishing,
                                           const QUuid &accountId)
{
    preferences::YouTubeAccounts accounts = publishing.youtubeAccounts();
    for (preferences::YouTubeAccountDescriptor &descriptor : accounts) {
        if (descriptor.id == accountId) {
            // The loop edits a local copy, so the flag takes effect only once the whole list is
            // set again. Unlike markTokenValid(), this writes even when the account was flagged
            // before.
            descriptor.tokenInvalid = true;
            publishing.setYoutubeAccounts(accounts);
            return;
        }
    }
}

QString YouTubeAccountModel::keychainAccountName(const QUuid &accountId)
{
    // Only the id is put in upper case, not the prefix: an id starting 67c8770b gives
    // "settings.youtubeToken.67C8770B" and so on, without braces. disconnecting() uses the name
    // kept in the descriptor, so changing this format affects new channels there, not recorded
    // ones.
    return u"settings.youtubeToken."_s + accountId.toString(QUuid::WithoutBraces).toUpper();
}

void YouTubeAccountModel::setState(State state)
{
    // The comparison covers kind and failure text together: a second failure with another reason
    // is signalled, an identical one is not.
    if (support::assignIfChanged(m_state, std::move(state)))
        Q_EMIT stateChanged();
}

void YouTubeAccountModel::setMessage(std::optional<QString> message)
{
    // Job polling calls this repeatedly, and an unchanged line causes no signal.
    if (support::assignIfChanged(m_message, std::move(message)))
        Q_EMIT messageChanged();
}

} // namespace lumvarde::publish

#include "moc_YouTubeAccountModel.cpp"
