/*
 * Runs YouTubeAccountModel against a shell script in place of the engine and a keychain the tests
 * can look into. Connecting goes from a sign-in that writes a token, through storing it in the
 * keychain, to a check step that names the channel; only then is the account recorded in the
 * settings. Disconnecting removes the token first and the account after it. The tests share one
 * fixture, so init() empties what they change in accounts, selection and keychain. Work ends after
 * the starting call has returned, so results are waited for before they are compared.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "../execution/FakeEngine.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Paths.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// The sign-in step writes a token; the check step names the channel with `channelLine` (a
// progress message) and records the token path it was given. LOG collects the steps run.
QByteArray engineScript(const QByteArray &signIn, const QByteArray &channel, const QString &log,
                        const QString &gate = {})
{
    // The values are pasted in without escaping. Paths stand inside single quotes and the channel
    // inside a JSON string, so a quote character in one of them would break the script.
    QByteArray script = "LOG='" + log.toUtf8() + "'\n";
    // $* joins the arguments, so a step is picked by its flag wherever it stands. A call with
    // neither flag prints nothing and exits with 0.
    script += "case \"$*\" in\n";
    script += "*--authenticate*) echo connect >> \"$LOG\"\n" + signIn + ";;\n";
    // Logged before the gate, so a test can tell that the check has started while it is still
    // held. The tests split this line at spaces into word, path and token, so neither path nor
    // token may contain one.
    script += "*--check*) echo \"check $YOUTUBE_TOKEN_PATH $(cat \"$YOUTUBE_TOKEN_PATH\")\" >> \"$LOG\"\n";
    // The step polls until the gate file exists. A path that is never created holds the check
    // until the run is stopped.
    if (!gate.isEmpty())
        script += "  while [ ! -f '" + gate.toUtf8() + "' ]; do sleep 0.05; done\n";
    script += "  echo '{\"event\":\"progress\",\"step\":\"youtube_check\",\"msg\":\"" + channel + "\"}'\n";
    script += "  echo '{\"event\":\"done\",\"step\":\"youtube_check\"}';;\n";
    script += "esac\n";
    return script;
}

// printf adds no newline, so the file holds just the JSON text and the stored value can be
// compared with it exactly.
const QByteArray signsIn = "  printf '%s' '{\"token\":\"T1\"}' > \"$YOUTUBE_TOKEN_PATH\"\n"
                           "  echo '{\"event\":\"done\",\"step\":\"youtube_connect\"}'\n";
// Leaves the token file unwritten. The error event carries the text that must show up in the
// failure message, and the exit code agrees with it.
const QByteArray refuses =
    "  echo '{\"event\":\"error\",\"step\":\"youtube_connect\",\"fatal\":true,\"error\":\"consent "
    "denied\"}'\n"
    "  exit 1\n";

QStringList tokenFilesIn(const QString &folder)
{
    return QDir(folder).entryList({u"lumvarde-yt-token-*"_s}, QDir::Files);
}

// The last field is tokenInvalid and starts as false. No token is stored here; a test that needs
// one inserts it under keychainAccount.
preferences::YouTubeAccountDescriptor youtubeAccount(const QString &name)
{
    const QUuid id = QUuid::createUuid();
    return {id, name, YouTubeAccountModel::keychainAccountName(id), QDateTime::currentDateTimeUtc(), false};
}

} // namespace

class YouTubeAccountTest : public QObject
{
    Q_OBJECT

    PublishFixture m_fixture;
    // The models get this address. They are locals of the tests, so the registry outlives them.
    ActiveJobRegistry m_registry;

    [[nodiscard]] preferences::PublishingPreferences *publishing() const
    {
        return m_fixture.settings->publishing();
    }

    // The removal callback works on the same keychain the model stores into, so a test sees both
    // effects in one map. It captures the keychain and not this object, since the removal does not
    // run on the test's thread.
    std::unique_ptr<YouTubeAccountModel> model(const FakeEngine &engine)
    {
        auto keychain = m_fixture.keychain;
        return std::make_unique<YouTubeAccountModel>(
            EngineClient(engine.runner(), QString()), m_fixture.settings.get(),
            [keychain](const QString &name) { keychain->items.remove(name); }, &m_registry, keychain);
    }

    // Starting the script takes a real process, hence 20 s instead of the default five. On a
    // timeout the macro returns from this helper and not from the test, so callers compare the
    // state kind afterwards.
    static void awaitSettled(YouTubeAccountModel &m) { QTRY_VERIFY_WITH_TIMEOUT(!m.state().isBusy(), 20000); }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. A token left behind by one
    // test would otherwise upset the checks for an empty keychain in another.
    void init()
    {
        publishing()->setYoutubeAccounts({});
        publishing()->setSelectedYouTubeAccountId(std::nullopt);
        m_fixture.keychain->items.clear();
        m_fixture.keychain->failStores = false;
    }
    // Clears up after the last test as well, and takes back failStores when a test has set it.
    void cleanup() { init(); }

    void connectRecordsAndSelectsTheChannel_data()
    {
        QTest::addColumn<QByteArray>("reported");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("named") << QByteArray("  Fake Channel ") << u"Fake Channel"_s;
        // The reported name is trimmed, and when nothing remains a general name is recorded so the
        // account is not left without one.
        QTest::newRow("blank") << QByteArray("  ") << u"YouTube channel"_s;
    }
    void connectRecordsAndSelectsTheChannel()
    {
        QFETCH(QByteArray, reported);
        QFETCH(QString, recorded);
        const preferences::YouTubeAccountDescriptor earlier = youtubeAccount(u"Earlier"_s);
        publishing()->setYoutubeAccounts({earlier});
        // With another account already selected, the later check shows that connecting moves the
        // selection and does not merely fill an empty one.
        publishing()->setSelectedYouTubeAccountId(earlier.id);
        TempDir scratch;
        const QString log = scratch.filePath(u"log"_s);
        FakeEngine engine(engineScript(signsIn, reported, log));
        auto m = model(engine);
        QVERIFY(m->hasRunningJob() == false);
        // The model registers itself when it is built, before any job has run.
        QVERIFY(m_registry.models().contains(m.get()));

        m->startConnect();
        // The state changes inside the call, before the event loop turns, so a second click would
        // already find the model busy.
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Connecting);
        awaitSettled(*m);

        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
        QVERIFY(!m->message());
        const preferences::YouTubeAccounts accounts = publishing()->youtubeAccounts();
        QCOMPARE(accounts.size(), 2);
        const preferences::YouTubeAccountDescriptor &added = accounts.last();
        QCOMPARE(added.channelName, recorded);
        QCOMPARE(added.keychainAccount, YouTubeAccountModel::keychainAccountName(added.id));
        QVERIFY(added.keychainAccount.startsWith(u"settings.youtubeToken."_s));
        // Shows that the id part is upper case: the whole name is raised and only the prefix put
        // back, so settings.youtubeToken.AB1 survives while settings.youtubeToken.ab1 would
        // differ. QUuid writes lower case by itself, and a change of case would lose tokens stored
        // under the other spelling.
        QCOMPARE(added.keychainAccount, added.keychainAccount.toUpper().replace(u"SETTINGS.YOUTUBETOKEN."_s,
                                                                                u"settings.youtubeToken."_s));
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(added.id));
        QCOMPARE(m_fixture.keychain->items.value(added.keychainAccount), u"{\"token\":\"T1\"}"_s);
        // The check step read the stored token from a file of its own, which is gone now.
        const QStringList lines = QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
        // One line for the sign-in and one for the check, so each step ran once.
        QCOMPARE(lines.size(), 2);
        const QStringList check = lines.at(1).split(u' ');
        QCOMPARE(check.at(2), u"{\"token\":\"T1\"}"_s);
        QVERIFY(!QFile::exists(check.at(1)));
        // The folder is searched too, because a token file with another number or suffix would
        // slip past the check of this one path.
        QVERIFY(tokenFilesIn(QFileInfo(check.at(1)).path()).isEmpty());
    }

    void failedSignInRecordsNothing()
    {
        TempDir scratch;
        FakeEngine engine(engineScript(refuses, "x", scratch.filePath(u"log"_s)));
        auto m = model(engine);
        co_awaitless(*m);
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Failed);
        // The message is a fixed opening followed by the engine's own words, so the two are
        // checked apart and the text between them is left open.
        QVERIFY2(m->failureText().startsWith(u"Connection failed: "_s), qPrintable(m->failureText()));
        QVERIFY2(m->failureText().contains(u"consent denied"_s), qPrintable(m->failureText()));
        QVERIFY(publishing()->youtubeAccounts().isEmpty());
        QVERIFY(m_fixture.keychain->items.isEmpty());
    }

    void aSignInTheKeyringCannotKeepSaysSo()
    {
        TempDir scratch;
        FakeEngine engine(engineScript(signsIn, "Fake", scratch.filePath(u"log"_s)));
        auto m = model(engine);
        // The script's sign-in succeeds, so the failure can come only from storing the token. It
        // must be set before startConnect().
        m_fixture.keychain->failStores = true;
        m->startConnect();
        QVERIFY(m->state().isBusy());
        awaitSettled(*m);
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Failed);
        QVERIFY2(
            m->failureText().startsWith(u"You signed in, but the channel was not connected: its sign-in "
                                        u"could not be kept in the desktop keyring, so nothing was stored. "
                                        u"No desktop keyring is running"_s),
            qPrintable(m->failureText()));
        QVERIFY(publishing()->youtubeAccounts().isEmpty());
        QVERIFY(m_fixture.keychain->items.isEmpty());
        // The token is kept nowhere else either.
        QVERIFY(tokenFilesIn(paths::privateTempDir().value_or(QString())).isEmpty());
    }

    void cancelDuringVerificationForgetsTheNewToken()
    {
        TempDir scratch;
        const QString log = scratch.filePath(u"log"_s);
        // Nothing creates the file "never", so the check step cannot finish and the model stays in
        // Verifying until it is cancelled.
        FakeEngine engine(engineScript(signsIn, "Fake", log, scratch.filePath(u"never"_s)));
        auto m = model(engine);
        m->startConnect();
        QTRY_COMPARE_WITH_TIMEOUT(m->stateKind(), YouTubeAccountModel::StateKind::Verifying, 20000);
        // The token is in the keychain before the channel is known, which is why a cancel at this
        // point has something to remove.
        QCOMPARE(m_fixture.keychain->items.size(), 1);

        // A connect while verifying starts nothing.
        m->startConnect();
        // The state can reach Verifying before the script has written its line, so the log is
        // waited for. By then a second sign-in would have had time to log another "connect".
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readFile(log)).contains(u"check"_s), 20000);
        QCOMPARE(QString::fromUtf8(readFile(log)).count(u"connect"_s), 1);

        m->cancel();
        // Cancel shows Idle at once, while the token is removed later as the stopped run winds up.
        // The state and accounts are therefore compared again after that removal.
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
        QVERIFY(!m->message());
        // The stopped run removes the token that no account names, and changes nothing else.
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture.keychain->items.isEmpty(), 20000);
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
        QVERIFY(publishing()->youtubeAccounts().isEmpty());
    }

    void disconnectOfTheSelectedOneSelectsTheOther()
    {
        const preferences::YouTubeAccountDescriptor first = youtubeAccount(u"One"_s);
        const preferences::YouTubeAccountDescriptor second = youtubeAccount(u"Two"_s);
        publishing()->setYoutubeAccounts({first, second});
        publishing()->setSelectedYouTubeAccountId(second.id);
        m_fixture.keychain->items.insert(second.keychainAccount, u"T"_s);
        // Disconnecting needs no engine step; this script would fail if one were run.
        FakeEngine engine("exit 1\n");
        auto m = model(engine);

        m->disconnect(second.id);
        // The removal runs in the background, so the state passes through Disconnecting before it
        // returns to Idle.
        QTRY_COMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
        QCOMPARE(publishing()->youtubeAccounts(), preferences::YouTubeAccounts{first});
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(first.id));
        QVERIFY(m_fixture.keychain->items.isEmpty());

        // An id that no account has is ignored on the spot, so the state is compared without
        // waiting.
        m->disconnect(QUuid::createUuid());
        QCOMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
        QCOMPARE(publishing()->youtubeAccounts(), preferences::YouTubeAccounts{first});
        // The first account never had a token in the keychain. Removing a missing one is no error,
        // and with no account left the selection becomes empty.
        m->disconnect(first.id);
        QTRY_VERIFY(publishing()->youtubeAccounts().isEmpty());
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::nullopt);
        QTRY_COMPARE(m->stateKind(), YouTubeAccountModel::StateKind::Idle);
    }

    // A keyring that asks the user to unlock it holds the removal, not the window: the model says
    // it waits, takes no other action meanwhile, and drops the channel once the token is gone.
    void disconnectWaitsForTheKeyringOffTheWindowsThread()
    {
        const preferences::YouTubeAccountDescriptor only = youtubeAccount(u"One"_s);
        publishing()->setYoutubeAccounts({only});
        publishing()->setSelectedYouTubeAccountId(only.id);
        FakeEngine engine("exit 1\n");
        // Starts with no permits, so the callback blocks until release() below. The callback
        // shares ownership of this and of the flag, so both stay alive for as long as it does.
        auto unlocked = std::make_shared<QSemaphore>();
        // Written by the thread that removes the token and read by the test, hence an atomic.
        auto removed = std::make_shared<QAtomicInt>(0);
        YouTubeAccountModel m(
            EngineClient(engine.runner(), QString()), m_fixture.settings.get(),
            [unlocked, removed](const QString &) {
                unlocked->acquire();
                removed->storeRelease(1);
            },
            &m_registry, m_fixture.keychain);
        // If the removal ran on this thread, the call would never return, because the permit is
        // released further down.
        m.disconnect(only.id);
        QCOMPARE(m.stateKind(), YouTubeAccountModel::StateKind::Disconnecting);
        QCOMPARE(m.messageText(), u"Waiting for the desktop keyring; answer its prompt if it shows one…"_s);
        // The event loop turns while the keyring holds on.
        QTimer turned;
        turned.setSingleShot(true);
        QSignalSpy turns(&turned, &QTimer::timeout);
        // A timer of 0 ms fires only when the event loop runs, so a timeout signal shows that the
        // loop is not blocked.
        turned.start(0);
        QVERIFY(turns.wait());
        QCOMPARE(removed->loadAcquire(), 0);
        // Both calls must be dropped and not queued. Just one permit is released later, so a
        // second removal would stay blocked.
        m.startConnect();
        m.disconnect(only.id);
        QCOMPARE(m.stateKind(), YouTubeAccountModel::StateKind::Disconnecting);
        QCOMPARE(publishing()->youtubeAccounts(), preferences::YouTubeAccounts{only});

        unlocked->release();
        QTRY_COMPARE(m.stateKind(), YouTubeAccountModel::StateKind::Idle);
        // Already set once the model is Idle: the token goes before the model reports that it is
        // done.
        QCOMPARE(removed->loadAcquire(), 1);
        QVERIFY(publishing()->youtubeAccounts().isEmpty());
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::nullopt);
        QVERIFY(!m.message());
    }

    void failedTokenDeletionKeepsTheChannel()
    {
        const preferences::YouTubeAccountDescriptor only = youtubeAccount(u"One"_s);
        publishing()->setYoutubeAccounts({only});
        publishing()->setSelectedYouTubeAccountId(only.id);
        FakeEngine engine("exit 1\n");
        YouTubeAccountModel m(
            EngineClient(engine.runner(), QString()), m_fixture.settings.get(),
            [](const QString &) {
                // Thrown inside the removal callback, away from the caller of disconnect(), so the
                // model has to turn it into the Failed state.
                throw KeychainError(KeychainError::Kind::unexpectedStatus, KeychainStatus::authFailed);
            },
            &m_registry, m_fixture.keychain);
        m.disconnect(only.id);
        QTRY_COMPARE(m.stateKind(), YouTubeAccountModel::StateKind::Failed);
        QCOMPARE(m.failureText(), u"The YouTube token could not be removed: %1. The channel stays connected; "
                                  "try again."_s.arg(KeychainError(KeychainError::Kind::unexpectedStatus,
                                                                   KeychainStatus::authFailed)
                                                         .description()));
        // Account and selection stay because the token may still be in the keyring. Dropping the
        // account would leave a token that nothing names and no way to try again.
        QCOMPARE(publishing()->youtubeAccounts(), preferences::YouTubeAccounts{only});
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(only.id));
    }

    void markTokenInvalidFlagsOnlyThatAccount()
    {
        const preferences::YouTubeAccountDescriptor first = youtubeAccount(u"One"_s);
        const preferences::YouTubeAccountDescriptor second = youtubeAccount(u"Two"_s);
        publishing()->setYoutubeAccounts({first, second});
        YouTubeAccountModel::markTokenInvalid(*publishing(), QUuid::createUuid());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(publishing()->youtubeAccounts(), (preferences::YouTubeAccounts{first, second}));
        YouTubeAccountModel::markTokenInvalid(*publishing(), second.id);
        QCOMPARE(publishing()->youtubeAccounts().at(1).tokenInvalid, std::optional<bool>(true));
        // The flag was false from the start, so this shows that marking one account leaves its
        // neighbour alone.
        QCOMPARE(publishing()->youtubeAccounts().at(0).tokenInvalid, std::optional<bool>(false));
    }

    void tokenRefreshFailure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("grant") << u"400: invalid_grant (expired)"_s << true;
        // The error code is matched with its case, unlike the refresh phrase in the next row,
        // which is found in mixed case.
        QTest::newRow("grant upper") << u"INVALID_GRANT"_s << false;
        QTest::newRow("refresh mixed case") << u"Token Refresh FAILED"_s << true;
        // Compared without the user's locale: a Turkish dotless ı never matches.
        QTest::newRow("dotless i") << u"refresh fa\u0131led"_s << false;
        QTest::newRow("other") << u"quota exceeded"_s << false;
        // The engine's words when the keyring held no token for the channel.
        QTest::newRow("no token stored")
            << u"No YouTube token is stored. Connect the account first."_s << true;
    }
    void tokenRefreshFailure()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(YouTubeAccountModel::isTokenRefreshFailure(text), expected);
    }

    void clientSecretFallsBackToTheDefaultCopy()
    {
        TempDir scratch;
        // Named but never written, so the chosen path points at a missing file.
        const QString gone = scratch.filePath(u"gone.json"_s);
        const QString chosen = scratch.filePath(u"chosen.json"_s);
        QVERIFY(writeFile(chosen, "{}"));
        publishing()->setYoutubeClientSecretPath(chosen);
        QCOMPARE(YouTubeAccountModel::resolveClientSecretURL(*publishing()), std::optional<QString>(chosen));
        publishing()->setYoutubeClientSecretPath(gone);
        const auto fallback = preferences::youtubeClientSecretDefaultURL();
        // The default copy depends on the machine the test runs on, so the expected value is
        // worked out here: the default path if a file is there, otherwise nothing. The optional is
        // tested before it is read.
        const bool hasDefault = fallback && QFileInfo(*fallback).isFile();
        QCOMPARE(YouTubeAccountModel::resolveClientSecretURL(*publishing()),
                 hasDefault ? fallback : std::nullopt);
        // init() does not reset this setting, so the path into the scratch folder is taken out
        // here.
        publishing()->setYoutubeClientSecretPath(std::nullopt);
        // A missing client secret blocks connecting only when the first argument is true.
        QVERIFY(!YouTubeAccountModel::canConnect(true, std::nullopt));
        QVERIFY(YouTubeAccountModel::canConnect(false, std::nullopt));
    }

private:
    // For tests that have nothing to check between start and end. It stands outside the slots
    // section, so Qt Test does not take it for a test.
    static void co_awaitless(YouTubeAccountModel &m)
    {
        m.startConnect();
        awaitSettled(m);
    }
};

LUMVARDE_TEST(YouTubeAccountTest)
#include "YouTubeAccountTest.moc"
