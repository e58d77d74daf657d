/*
 * Checks the storing and reading of secrets through KeychainHelper, against a fake store and
 * against the desktop's Secret Service, which is used only in a run with a private keyring. A test
 * picks its store first, makes a fresh account name, acts, and compares values and errors as text.
 * Failures are set on the fake directly, while the real keyring is locked over D-Bus and has to be
 * unlocked again before reading back. What depends on the process environment is asked of a child
 * program started with a chosen one. After each test the accounts are removed and the default back
 * end returns.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeKeychain.h"
#include "support/AppInfo.h"
#include "support/KeychainHelper.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::support;

namespace {

// The data rows carry these two names. useStore() takes anything but the first one for the real
// store.
const QString kFake = u"fake"_s;
const QString kSecretService = u"secret-service"_s;

// Only the exact value 1 counts. The same question guards cleanup(), so without a private keyring
// no item of a real one is touched there.
bool secretServiceUnderTest()
{
    return qEnvironmentVariable("LUMVARDE_SECRET_SERVICE") == u"1"_s;
}

// A secret in the form the Secret Service passes it over the bus.
struct WireSecret
{
    // The order of the fields is the order on the bus: session path, parameters, value, content
    // type. Both operators below have to keep to it.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const WireSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WireSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro has to stand outside any namespace, which is why the unnamed one is closed before it
// and opened again after it.
Q_DECLARE_METATYPE(WireSecret)

namespace {

// Locks and unlocks the private test keyring behind the store's back, the way a user's session
// does. Unlocking goes through gnome-keyring's own master-password call, as there is no one to
// answer a prompt.
class TestKeyring
{
public:
    // Waits up to ten seconds for the answer. A failure comes back as a message of another type
    // than ReplyMessage, not as an exception, so callers check the type.
    static QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments,
                             const QString &path = u"/org/freedesktop/secrets"_s)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, path, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }

    // The collection behind the alias "default". If the call fails there is no usable argument and
    // the path comes out empty.
    static QDBusObjectPath defaultCollection()
    {
        const QDBusMessage reply = call(u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s, {u"default"_s});
        return reply.arguments().value(0).value<QDBusObjectPath>();
    }

    static bool lock()
    {
        // Lock takes a list of paths, so the single collection is wrapped in one.
        const QList<QDBusObjectPath> collections{defaultCollection()};
        const QDBusMessage reply =
            call(u"org.freedesktop.Secret.Service"_s, u"Lock"_s, {QVariant::fromValue(collections)});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    static bool unlock()
    {
        // Has to come before a WireSecret is sent, as Qt cannot put an unregistered type on the
        // bus. Registering it again on a later call does no harm.
        qDBusRegisterMetaType<WireSecret>();
        // A "plain" session carries secrets unencrypted, so its input is just an empty string. The
        // reply holds the output first and the session's path second, hence value(1) below.
        const QDBusMessage opened = call(u"org.freedesktop.Secret.Service"_s, u"OpenSession"_s,
                                         {u"plain"_s, QVariant::fromValue(QDBusVariant(QString()))});
        if (opened.type() != QDBusMessage::ReplyMessage)
            return false;
        const auto session = opened.arguments().value(1).value<QDBusObjectPath>();
        // The secret names the session it is sent in, and the parameters stay empty because
        // nothing is encrypted.
        const WireSecret password{session, {}, qgetenv("LUMVARDE_KEYRING_PASSWORD"), u"text/plain"_s};
        const QDBusMessage reply = call(
            u"org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"_s, u"UnlockWithMasterPassword"_s,
            {QVariant::fromValue(defaultCollection()), QVariant::fromValue(password)});
        // The session is closed whether or not unlocking worked; the result still comes from the
        // unlock reply.
        call(u"org.freedesktop.Secret.Session"_s, u"Close"_s, {}, session.path());
        return reply.type() == QDBusMessage::ReplyMessage;
    }
};

// Filled by recordMessage(); a test clears it before the part it wants to watch.
QStringList g_keychainMessages;
// recordMessage() calls this for each message, so it has to hold the replaced handler while
// recordMessage() is installed.
QtMessageHandler g_previousHandler = nullptr;

// Passes each message on after noting it. The test framework's own handler comes next, and without
// it a message announced with ignoreMessage() would count as never received.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_keychainMessages << message;
    g_previousHandler(type, context, message);
}

// Keeps an empty secret apart from a missing one: the first gives "value:", the second "none".
QString shown(const std::optional<QString> &value)
{
    return value ? u"value:"_s + *value : u"none"_s;
}

// The description of the KeychainError a call throws, "no error" when it throws none.
template <typename Call> QString errorOf(Call call)
{
    try {
        call();
    } catch (const KeychainError &error) {
        // Only KeychainError is turned into text; an exception of another type leaves this
        // function.
        return error.description();
    }
    return u"no error"_s;
}

// An exit code of -1 stands for a child that crashed, did not start or did not finish in time.
struct ChildRun
{
    int exitCode = -1;
    QStringList lines;
};

ChildRun runChild(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    // A child that reads its input meets the end at once instead of waiting.
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QStringLiteral(SUPPORT_CHILD), arguments);
    // False after a minute, and also when the program could not be started. The second wait lets
    // the killed process end before `child` is destroyed.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit. Skipping empty parts drops the piece
    // after the last line break, and any blank line with it.
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

// The environment of this test without anything that says it is a test host or an automation run.
QProcessEnvironment plainEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit them: this test itself runs as a test host, and the child
    // would then never answer as the plain application.
    for (const auto *name : {"LUMVARDE_TEST_HOST", "XCTestConfigurationFilePath", "LUMVARDE_UI_TESTING",
                             "LUMVARDE_UI_TEST_SUITE"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

// Switches the test to the named store; the real one only where the suite runs with a keyring.
#define USE_STORE(store)                                                                                     \
    do {                                                                                                     \
        if ((store) == kSecretService && !secretServiceUnderTest())                                          \
            QSKIP("no private Secret Service session (run through tests/common/with-keyring)");              \
        useStore(store);                                                                                     \
    } while (false)

class KeychainHelperTest : public QObject
{
    Q_OBJECT

private:
    // Set only while the fake is in use, so tests also ask it which store they run on.
    // KeychainHelper holds the same object, which is how a failure set here reaches its next call.
    std::shared_ptr<test::FakeKeychain> m_fake;
    // The names made by the current test, kept so that cleanup() can remove their items.
    QStringList m_accounts;

    void useStore(const QString &store)
    {
        if (store == kFake) {
            m_fake = std::make_shared<test::FakeKeychain>();
            KeychainHelper::setBackend(m_fake);
        } else {
            m_fake.reset();
            // No back end of the test's own means the default one, the real store.
            KeychainHelper::setBackend(nullptr);
        }
    }

    // A fresh account name per test, so runs never see each other's items.
    QString account(const QString &name)
    {
        const QString unique = u"test.%1.%2"_s.arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_accounts << unique;
        return unique;
    }

    // Shared by the tests that run once on each store. The second row is always added and is
    // skipped inside the test when no keyring is there.
    static void addStoreRows()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("fake") << kFake;
        QTest::newRow("secret-service") << kSecretService;
    }

private Q_SLOTS:
    // The framework calls this after each test and each data row, also after a failed one, so no
    // item or back end is carried over.
    void cleanup()
    {
        // Items of the real store are removed through the back end itself, past KeychainHelper.
        if (secretServiceUnderTest()) {
            // The fake may still be set here. Without this line backend() would hand out the fake
            // and the items in the real keyring would stay.
            KeychainHelper::setBackend(nullptr);
            for (const QString &name : std::as_const(m_accounts))
                KeychainHelper::backend()->remove(KeychainHelper::service(), name);
        }
        m_accounts.clear();
        m_fake.reset();
        KeychainHelper::setBackend(nullptr);
    }

    void testsRunAsATestHostWithTheirOwnService()
    {
        QVERIFY(KeychainHelper::isXCTestHost());
        // A service name apart from the application's keeps the items written here from mixing
        // with a user's own.
        QCOMPARE(KeychainHelper::service(), u"org.lumvarde.Lumvarde.xctest"_s);
    }

    void unknownAccountGivesNone_data() { addStoreRows(); }

    void unknownAccountGivesNone()
    {
        QFETCH(QString, store);
        // A macro and not a function, because QSKIP has to return from the test itself.
        USE_STORE(store);
        QCOMPARE(shown(KeychainHelper::get(account(u"unknown"_s))), u"none"_s);
    }

    void valueRoundTrips_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("value");
        // An empty text must come back as a value and not as "none". The byte-order mark must
        // survive, though decoders often drop one at the start, and the last value is 8192
        // characters long.
        const QList<std::pair<const char *, QString>> values{
            {"plain", u"sk-test-0123456789"_s},  {"unicode", u"Schlüssel 🔑 ключ"_s},
            {"empty", QString(u""_s)},           {"leading byte-order mark", u"\uFEFFtoken"_s},
            {"long token", QString(8192, u'x')},
        };
        // Two stores with five values each give ten rows.
        for (const QString &store : {kFake, kSecretService}) {
            for (const auto &[name, value] : values)
                QTest::addRow("%s, %s", qPrintable(store), name) << store << value;
        }
    }

    void valueRoundTrips()
    {
        QFETCH(QString, store);
        QFETCH(QString, value);
        USE_STORE(store);
        const QString name = account(u"roundtrip"_s);
        KeychainHelper::set(value, name);
        QCOMPARE(shown(KeychainHelper::get(name)), u"value:"_s + value);
    }

    void settingTwiceKeepsTheSecondValue_data() { addStoreRows(); }

    void settingTwiceKeepsTheSecondValue()
    {
        QFETCH(QString, store);
        USE_STORE(store);
        const QString name = account(u"twice"_s);
        KeychainHelper::set(u"first"_s, name);
        // The item exists by now, so this call has to replace it and not fail as a duplicate.
        KeychainHelper::set(u"second"_s, name);
        QCOMPARE(shown(KeychainHelper::get(name)), u"value:second"_s);
    }

    void failedWriteKeepsTheFirstValue_data() { addStoreRows(); }

    void failedWriteKeepsTheFirstValue()
    {
        QFETCH(QString, store);
        USE_STORE(store);
        const QString name = account(u"failed-write"_s);
        KeychainHelper::set(u"first-secret"_s, name);

        // The fake is told to refuse the next write. The real keyring is locked instead, and there
        // an error message is expected in the log as well.
        if (m_fake) {
            m_fake->failNextWrite = KeychainStatus::authFailed;
        } else {
            QVERIFY(TestKeyring::lock());
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Keychain write failed for account"_s));
        }
        // Set only around the write, so the search for the secret in the messages is made with
        // this setting on.
        qputenv("LUMVARDE_LOG_PRIVATE", "1");
        g_keychainMessages.clear();
        g_previousHandler = qInstallMessageHandler(recordMessage);
        // errorOf() catches the KeychainError, so the lines that put back the handler and the
        // environment are reached.
        const QString failure = errorOf([&] { KeychainHelper::set(u"second-secret"_s, name); });
        qInstallMessageHandler(g_previousHandler);
        qunsetenv("LUMVARDE_LOG_PRIVATE");
        // Unlocked before anything is compared, since the check further down reads the value back
        // and a locked keyring would refuse that.
        if (!m_fake)
            QVERIFY(TestKeyring::unlock());

        // Both stores have to end in the same error, though one refused by order and the other
        // because it was locked.
        QCOMPARE(failure, u"unexpectedStatus(-25293)"_s);
        QCOMPARE(shown(KeychainHelper::get(name)), u"value:first-secret"_s);
        // The secret of the failed write must not show in any message logged during it.
        for (const QString &message : std::as_const(g_keychainMessages))
            QVERIFY2(!message.contains(u"second-secret"_s), qPrintable(message));
    }

    void lockedKeyringIsAnErrorNotAMissingItem()
    {
        USE_STORE(kSecretService);
        const QString name = account(u"locked"_s);
        KeychainHelper::set(u"kept"_s, name);
        QVERIFY(TestKeyring::lock());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Keychain read failed for account"_s));
        // The error is only noted while the keyring is locked and compared after unlocking. A
        // failed comparison leaves the test at once and would leave the keyring locked for the
        // tests after it.
        const QString failure = errorOf([&] { (void)KeychainHelper::get(name); });
        QVERIFY(TestKeyring::unlock());
        QCOMPARE(failure, u"unexpectedStatus(-25293)"_s);
        QCOMPARE(shown(KeychainHelper::get(name)), u"value:kept"_s);
    }

    void storeStatusBecomesTheError_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        // A duplicate that cannot be replaced has an error kind of its own; the other statuses
        // share one kind and keep their number.
        QTest::newRow("write, duplicate item")
            << true << KeychainStatus::duplicateItem << u"existingItemNotRemovable(-25299)"_s;
        QTest::newRow("write, access denied")
            << true << KeychainStatus::authFailed << u"unexpectedStatus(-25293)"_s;
        QTest::newRow("write, no store")
            << true << KeychainStatus::notAvailable << u"unexpectedStatus(-25291)"_s;
        QTest::newRow("read, access denied")
            << false << KeychainStatus::authFailed << u"unexpectedStatus(-25293)"_s;
        QTest::newRow("read, no store")
            << false << KeychainStatus::notAvailable << u"unexpectedStatus(-25291)"_s;
    }

    void storeStatusBecomesTheError()
    {
        QFETCH(bool, writing);
        QFETCH(int, status);
        QFETCH(QString, description);
        USE_STORE(kFake);
        const QString name = account(u"status"_s);
        // Stored before a failure is set, so this write succeeds and the failing call meets an
        // existing item. A failed read can then not be confused with a missing one.
        KeychainHelper::set(u"value"_s, name);
        const QString thrown = errorOf([&] {
            if (writing) {
                m_fake->failNextWrite = status;
                KeychainHelper::set(u"other"_s, name);
            } else {
                m_fake->failNextRead = status;
                (void)KeychainHelper::get(name);
            }
        });
        QCOMPARE(thrown, description);
    }

    void bytesThatAreNotUtf8FailToDecode_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("bytes");
        // Bytes 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 opens a pair whose second byte is
        // missing. 0xc0 0xaf spells the slash, 0x2f, in two bytes instead of one, and 0xed 0xa0
        // 0x80 works out to U+D800, a surrogate, which UTF-8 does not allow.
        QTest::newRow("fake, invalid bytes") << kFake << QByteArray("\xff\xfe key");
        QTest::newRow("fake, cut sequence") << kFake << QByteArray("key\xc3");
        QTest::newRow("fake, overlong slash") << kFake << QByteArray("\xc0\xaf");
        QTest::newRow("fake, encoded surrogate") << kFake << QByteArray("\xed\xa0\x80");
        QTest::newRow("secret-service, invalid bytes") << kSecretService << QByteArray("\xff\xfe key");
    }

    void bytesThatAreNotUtf8FailToDecode()
    {
        QFETCH(QString, store);
        QFETCH(QByteArray, bytes);
        USE_STORE(store);
        const QString name = account(u"garbled"_s);
        if (m_fake) {
            // Written to the fake itself, because KeychainHelper::set() takes text and could not
            // carry such bytes.
            m_fake->write(KeychainHelper::service(), name, bytes);
        } else {
            // Another program put the item there: the keyring's own tool stores the bytes as given.
            QProcess tool;
            // The attributes have to be those the back end looks an item up by. With others the
            // read would find nothing and report no error at all.
            tool.start(u"secret-tool"_s,
                       {u"store"_s, u"--label=garbled"_s, u"xdg:schema"_s, u"org.qt.keychain"_s, u"user"_s,
                        name, u"server"_s, KeychainHelper::service(), u"type"_s, u"plaintext"_s});
            QVERIFY(tool.waitForStarted());
            tool.write(bytes);
            // The tool reads the secret up to the end of its input, so it would wait on without
            // this.
            tool.closeWriteChannel();
            QVERIFY(tool.waitForFinished(30000));
            QCOMPARE(tool.exitCode(), 0);
        }
        QCOMPARE(errorOf([&] { (void)KeychainHelper::get(name); }), u"dataDecodingFailed"_s);
    }

    void textWithANulCharacterIsRefusedByTheSecretService()
    {
        USE_STORE(kSecretService);
        const QString name = account(u"nul"_s);
        KeychainHelper::set(u"first"_s, name);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Keychain write failed for account"_s));
        // The _s literal keeps its full length, so seven characters with the NUL in the middle
        // arrive. The write must be refused and not cut down to "abc", and the first value stays.
        QCOMPARE(errorOf([&] { KeychainHelper::set(u"abc\0def"_s, name); }), u"unexpectedStatus(-50)"_s);
        QCOMPARE(shown(KeychainHelper::get(name)), u"value:first"_s);
    }

    void readOrNoneReadsEveryFailureAsNone()
    {
        USE_STORE(kFake);
        const QString good = account(u"good"_s);
        const QString garbled = account(u"garbled"_s);
        KeychainHelper::set(u"sk-live"_s, good);
        m_fake->write(KeychainHelper::service(), garbled, "\xff\xfe");
        QCOMPARE(shown(KeychainHelper::readOrNone(good)), u"value:sk-live"_s);
        QCOMPARE(shown(KeychainHelper::readOrNone(garbled)), u"none"_s);
        QCOMPARE(shown(KeychainHelper::readOrNone(account(u"missing"_s))), u"none"_s);
        // The same account was read well above, so "none" can only come from this failure.
        m_fake->failNextRead = KeychainStatus::authFailed;
        QCOMPARE(shown(KeychainHelper::readOrNone(good)), u"none"_s);
    }

    void automationSuiteName_data()
    {
        QTest::addColumn<QString>("testing");
        QTest::addColumn<QString>("suite");
        QTest::addColumn<QString>("expected");
        const QString prefix = u"org.lumvarde.Lumvarde.uitests."_s;
        // The whole name is returned, prefix included. The rows after it show that something must
        // follow the prefix, that case matters, and that automation counts as on only with the
        // exact value 1.
        QTest::newRow("suite of its own") << u"1"_s << prefix + u"fresh"_s << prefix + u"fresh"_s;
        QTest::newRow("prefix only") << u"1"_s << prefix << QString();
        QTest::newRow("without the prefix") << u"1"_s << u"fresh"_s << QString();
        QTest::newRow("prefix in another case")
            << u"1"_s << u"ORG.lumvarde.Lumvarde.uitests.fresh"_s << QString();
        QTest::newRow("automation off") << u"0"_s << prefix + u"fresh"_s << QString();
        QTest::newRow("automation not exactly 1") << u"true"_s << prefix + u"fresh"_s << QString();
        QTest::newRow("no suite") << u"1"_s << QString() << QString();
    }

    void automationSuiteName()
    {
        QFETCH(QString, testing);
        QFETCH(QString, suite);
        QFETCH(QString, expected);
        // Starts empty, so nothing from the environment of this test run can influence the answer.
        QProcessEnvironment environment;
        environment.insert(u"LUMVARDE_UI_TESTING"_s, testing);
        // A null suite leaves the variable unset, which is the case the last row is about.
        if (!suite.isNull())
            environment.insert(u"LUMVARDE_UI_TEST_SUITE"_s, suite);
        const auto name = KeychainHelper::uiAutomationSuiteName(environment);
        QCOMPARE(name.value_or(QString()), expected);
    }

    void processIdentity_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("expected");
        const QString suite = u"LUMVARDE_UI_TEST_SUITE=org.lumvarde.Lumvarde.uitests.fresh"_s;
        // The child prints the service name first and then "xctest" for a test host or "-" for
        // anything else.
        QTest::newRow("the application") << QStringList() << QStringList{u"org.lumvarde.Lumvarde"_s, u"-"_s};
        QTest::newRow("test host") << QStringList{u"LUMVARDE_TEST_HOST=1"_s}
                                   << QStringList{u"org.lumvarde.Lumvarde.xctest"_s, u"xctest"_s};
        // This variable counts by being there, even with an empty value, while LUMVARDE_TEST_HOST
        // has to be 1.
        QTest::newRow("test configuration") << QStringList{u"XCTestConfigurationFilePath="_s}
                                            << QStringList{u"org.lumvarde.Lumvarde.xctest"_s, u"xctest"_s};
        QTest::newRow("test host variable not 1")
            << QStringList{u"LUMVARDE_TEST_HOST=0"_s} << QStringList{u"org.lumvarde.Lumvarde"_s, u"-"_s};
        QTest::newRow("interface automation") << QStringList{u"LUMVARDE_UI_TESTING=1"_s, suite}
                                              << QStringList{u"org.lumvarde.Lumvarde.uitests"_s, u"-"_s};
        QTest::newRow("automation with a bad suite")
            << QStringList{u"LUMVARDE_UI_TESTING=1"_s,
                           u"LUMVARDE_UI_TEST_SUITE=org.lumvarde.Lumvarde.uitests."_s}
            << QStringList{u"org.lumvarde.Lumvarde"_s, u"-"_s};
        // When both are set, being a test host wins over automation.
        QTest::newRow("test host under automation")
            << QStringList{u"LUMVARDE_TEST_HOST=1"_s, u"LUMVARDE_UI_TESTING=1"_s, suite}
            << QStringList{u"org.lumvarde.Lumvarde.xctest"_s, u"xctest"_s};
    }

    void processIdentity()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, expected);
        QProcessEnvironment environment = plainEnvironment();
        // Split at the first equals sign only: "XCTestConfigurationFilePath=" gives that name with
        // an empty value, and a later sign would stay in the value.
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const ChildRun run = runChild({u"keychain-identity"_s}, environment);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines, expected);
    }

    void withoutASecretServiceCallsFailAndNothingIsWrittenInTheClear()
    {
        test::TempDir dir;
        QProcessEnvironment environment = plainEnvironment();
        environment.insert(u"LUMVARDE_TEST_HOST"_s, u"1"_s);
        // Points to a socket that does not exist in the fresh folder, so the child finds no
        // session bus. Home and configuration folders lie in the same place, so a file written
        // there as a substitute for the keyring would be found by the search below.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
        environment.insert(u"HOME"_s, dir.filePath(u"home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"home/.config"_s));
        // Without these the child cannot tell from its environment which desktop it runs under.
        for (const auto *name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            environment.remove(QString::fromLatin1(name));
        const ChildRun run =
            runChild({u"keychain-real"_s, u"settings.openAIAPIKey"_s, u"sk-clear-text"_s}, environment);
        QCOMPARE(run.exitCode, 0);
        // Writing and reading both have to fail with the status for a missing store; a read that
        // reported a missing item would hide the cause.
        QCOMPARE(run.lines,
                 (QStringList{u"set unexpectedStatus(-25291)"_s, u"get unexpectedStatus(-25291)"_s}));
        // Hidden entries are asked for because the configuration folder is `.config`, which would
        // otherwise not be entered.
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!test::readFile(file).contains("sk-clear-text"), qPrintable(file));
        }
    }

    void errorDescriptionNamesTheCase_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::newRow("unexpected status")
            << int(KeychainError::Kind::unexpectedStatus) << -25308 << u"unexpectedStatus(-25308)"_s;
        QTest::newRow("not removable") << int(KeychainError::Kind::existingItemNotRemovable) << -25299
                                       << u"existingItemNotRemovable(-25299)"_s;
        // This kind has no status to show, so its description carries no number.
        QTest::newRow("not decodable")
            << int(KeychainError::Kind::dataDecodingFailed) << 0 << u"dataDecodingFailed"_s;
    }

    void errorDescriptionNamesTheCase()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, description);
        QCOMPARE(KeychainError(KeychainError::Kind(kind), status).description(), description);
    }

    void plainWordsSayWhatHappened_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("advice");
        QTest::newRow("prompt dismissed")
            << KeychainStatus::userCanceled << u"The desktop keyring's prompt was dismissed."_s
            << u"allow access"_s;
        QTest::newRow("locked") << KeychainStatus::authFailed << u"The desktop keyring is locked."_s
                                << u"Unlock it"_s;
        QTest::newRow("no Secret Service")
            << KeychainStatus::notAvailable << u"No desktop keyring is running"_s
            << u"gnome-keyring-daemon --start --components=secrets"_s;
        QTest::newRow("no answer") << KeychainStatus::interactionNotAllowed
                                   << u"The desktop keyring did not answer in time"_s << u"unlock it"_s;
        // A status without words of its own falls back to a general sentence that names its code.
        QTest::newRow("other") << KeychainStatus::ioError
                               << u"The desktop keyring reported an error (code -36)."_s << u"Try again"_s;
    }

    void plainWordsSayWhatHappened()
    {
        QFETCH(int, status);
        QFETCH(QString, start);
        QFETCH(QString, advice);
        const QString words = KeychainError(KeychainError::Kind::unexpectedStatus, status).plainWords();
        QVERIFY2(words.startsWith(start), qPrintable(words));
        QVERIFY2(words.contains(advice), qPrintable(words));
        // The technical name belongs to description() and must not appear in words meant for a
        // user.
        QVERIFY(!words.contains(u"unexpectedStatus"_s));
    }

    void laterCallsRunOffTheCallingThread()
    {
        // Called directly and not through USE_STORE, as the fake never needs to be skipped.
        useStore(kFake);
        const QString name = account(u"later"_s);
        QThread *caller = QThread::currentThread();
        QThread *ran = nullptr;
        // `ran` is written on another thread through a reference. Waiting for the end of the call
        // before reading it keeps the two apart and the variable alive.
        QFuture<std::optional<KeychainError>> stored = KeychainHelper::runLater([&ran, name] {
            ran = QThread::currentThread();
            KeychainHelper::set(u"sk-later"_s, name);
        });
        stored.waitForFinished();
        // The future holds an optional error, and an empty one means that the call succeeded.
        QVERIFY(!stored.result());
        QVERIFY(ran && ran != caller);
        // Started only after the write has finished, so the new value must be there. The outcome
        // carries value and error side by side instead of throwing.
        QFuture<KeychainHelper::ReadOutcome> read = KeychainHelper::getLater(name);
        read.waitForFinished();
        QCOMPARE(read.result().value, std::optional<QString>(u"sk-later"_s));
        QVERIFY(!read.result().error);
    }
};

LUMVARDE_TEST(KeychainHelperTest)
#include "KeychainHelperTest.moc"
