/*
 * Exercises a settings store that keeps its values as JSON in one file, mostly through files in
 * temporary folders. A change can be read back at once through any handle of the same file, while
 * the disk follows later, so tests that look at the file itself wait for pending writes first.
 * Other tests put a prepared file in place before opening the store, to see how it treats damaged,
 * oversized or loosely typed content.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

class UserDefaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRemovedFolderIsNotMadeAgain()
    {
        test::TempDir dir;
        const QString folder = dir.filePath(u"config/Lumvarde"_s);
        // Neither "config" nor "Lumvarde" exists yet, so the first write has to make both levels.
        auto store = UserDefaults::atPath(folder + u"/suite.json"_s);
        // A folder that never existed is made by the first write.
        store->setBool(u"first", true);
        // Setting a value does not wait for the disk; without this the file might not be there
        // yet.
        UserDefaults::waitForPendingWrites();
        QVERIFY(QFileInfo::exists(folder + u"/suite.json"_s));

        QVERIFY(QDir(dir.filePath(u"config"_s)).removeRecursively());
        // The folder existed once and was then removed, so this write has to leave the disk alone.
        // The value is still readable from the store afterwards.
        store->setBool(u"second", true);
        UserDefaults::waitForPendingWrites();
        QVERIFY(!QFileInfo::exists(dir.filePath(u"config"_s)));
        QCOMPARE(store->storedBool(u"second"), std::optional<bool>(true));
    }

    void valuesKeepTheirTypeOnDisk()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        // The milliseconds are deliberate: a date stored to the second would fail the comparison
        // after reopening.
        const QDateTime when = QDateTime::fromString(u"2024-05-06T07:08:09.123Z"_s, Qt::ISODateWithMs);
        {
            // The scope gives up the first handle before the file is opened again below.
            auto store = UserDefaults::atPath(path);
            store->setBool(u"flag", false);
            store->setInteger(u"count", 5);
            // A whole number set as a double: it must come back as a float, and the count of 5 as
            // an integer, so 5.0 may not be shortened to 5 in the file.
            store->setDouble(u"factor", 5.0);
            store->setString(u"text", u"ünïcode / path"_s);
            store->setStringList(u"list", {u"a"_s, u"b"_s});
            // The length is given because the first byte is zero; taken as a C string, the array
            // would be empty. The six bytes are 00, FF, a space and "raw".
            store->setData(u"bytes", QByteArray("\x00\xff raw", 6));
            store->setDate(u"when", when);
        }
        auto reopened = UserDefaults::atPath(path);
        // A stored false is still a stored value, unlike the missing key checked below.
        QVERIFY(reopened->contains(u"flag"));
        QCOMPARE(reopened->storedBool(u"flag"), std::optional<bool>(false));
        QVERIFY(!reopened->contains(u"missing"));
        QCOMPARE(reopened->storedInteger(u"count"), std::optional<qint64>(5));
        QVERIFY(reopened->object(u"count")->is_number_integer());
        QVERIFY(reopened->object(u"factor")->is_number_float());
        QCOMPARE(reopened->string(u"text"), std::optional<QString>(u"ünïcode / path"_s));
        QCOMPARE(reopened->stringList(u"list"), std::optional<QStringList>({u"a"_s, u"b"_s}));
        QCOMPARE(reopened->data(u"bytes"), std::optional<QByteArray>(QByteArray("\x00\xff raw", 6)));
        QCOMPARE(reopened->date(u"when"), std::optional<QDateTime>(when));
        // A value read in another form than it was stored gives nothing.
        QVERIFY(!reopened->string(u"flag"));
        QVERIFY(!reopened->data(u"text"));
        QVERIFY(!reopened->stringList(u"text"));
        // Keeps only the two read bits for group and others, and expects neither to be set.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void handlesOfOneFileShareTheirValues()
    {
        test::TempDir dir;
        auto a = UserDefaults::atPath(dir.filePath(u"suite.json"_s));
        // Another spelling of the same path. Sharing has to go by the file meant, not by the text
        // passed in.
        auto b = UserDefaults::atPath(dir.filePath(u"./suite.json"_s));
        a->setString(u"k", u"v"_s);
        QCOMPARE(b->string(u"k"), std::optional<QString>(u"v"_s));
        b->remove(u"k");
        QVERIFY(!a->contains(u"k"));
    }

    void suiteNamesStayInsideTheSettingsFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"org.lumvarde.Lumvarde.uitests.run1"_s << true;
        // Begins like the valid name above, so a check of the prefix alone would let it through;
        // ".." has no slash and needs a check of its own.
        QTest::newRow("slash") << u"org.lumvarde.Lumvarde.uitests./../../x"_s << false;
        QTest::newRow("dotdot") << u".."_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void suiteNamesStayInsideTheSettingsFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        auto store = UserDefaults::suite(name);
        QCOMPARE(bool(store), valid);
        // A refused name gives no store, so there is no path to look at. The expected folder is
        // built from XDG_CONFIG_HOME, which has to be set for this test.
        if (store)
            QCOMPARE(QFileInfo(store->filePath()).absolutePath(),
                     QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Lumvarde"_s));
    }

    void unreadableFileIsMovedAsideBeforeANewOneIsWritten()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        QVERIFY(test::writeFile(path, "{ not json"));
        // The expected warning has to be announced before the store is opened, and the test fails
        // if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings file could not be read"_s));
        auto store = UserDefaults::atPath(path);
        QVERIFY(store->keys().isEmpty());
        store->setBool(u"flag", true);

        // The end of the new name varies, hence the pattern. Exactly one such file may appear,
        // holding the old bytes unchanged.
        const QStringList aside = QDir(dir.path()).entryList({u"suite.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(dir.filePath(aside.first())), QByteArray("{ not json"));
        QCOMPARE(UserDefaults::atPath(path)->storedBool(u"flag"), std::optional<bool>(true));
    }

    void aFileNestedTooDeeplyIsMovedAside()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        // Correct JSON, unlike the test above: 100000 lists, one inside the other, under one key.
        // Only the depth can be the reason to set it aside; code that calls itself once per level
        // could run out of stack here.
        const QByteArray deep = "{\"a\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        QVERIFY(test::writeFile(path, deep));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings file could not be read"_s));
        auto store = UserDefaults::atPath(path);
        QVERIFY(store->keys().isEmpty());
        // Nothing was set on this store, so the file must have been moved by opening it, not by a
        // later write.
        const QStringList aside = QDir(dir.path()).entryList({u"suite.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(dir.filePath(aside.first())), deep);
    }

    // A settings file far larger than any we write is not read whole on the window's thread.
    void aHugeFileIsMovedAsideUnread()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        // Also correct JSON, so only its size speaks against it: 20971520 letters and 9 bytes
        // around them.
        const QByteArray huge = "{\"a\": \"" + QByteArray(20 * 1024 * 1024, 'x') + "\"}";
        QVERIFY(test::writeFile(path, huge));
        // Two warnings are expected from one opening: the first names the size, the second is the
        // general one for an unreadable file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings file is larger than"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings file could not be read"_s));
        auto store = UserDefaults::atPath(path);
        QVERIFY(store->keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({u"suite.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(dir.filePath(aside.first())).size(), huge.size());
    }

    // Changes reach the disk from the writer thread; a burst of them ends as the last value.
    void aBurstOfChangesEndsOnDiskAsTheLastOne()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        auto store = UserDefaults::atPath(path);
        // How many of the 500 changes are written on their own is left open; only the final state
        // of the file counts.
        for (int i = 1; i <= 500; ++i)
            store->setInteger(u"count", i);
        UserDefaults::waitForPendingWrites();
        const QByteArray bytes = test::readFile(path);
        // Compares the text of the file, so it also depends on the single space the writer puts
        // after the colon.
        QVERIFY2(bytes.contains("\"count\": 500"), bytes.constData());
        // Hidden entries are asked for because entryList() leaves them out by default, and a
        // leftover temporary file could have a name that starts with a dot.
        QVERIFY(QDir(dir.path()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void looseReadsFollowThePlatformConversions_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<bool>("wholeNumber");
        // The first column is pasted into the file as JSON: 4 in quotes is a text there, 6 without
        // them a number.
        QTest::newRow("integer") << QByteArray("6") << true << qint64(6) << true;
        // A float without a fraction also counts as a whole number, so storedInteger() gives a
        // value here. For 2.5 it gives none, while integerValue() cuts the fraction off and gives
        // 2.
        QTest::newRow("integral float") << QByteArray("3.0") << true << qint64(3) << true;
        QTest::newRow("fraction") << QByteArray("2.5") << true << qint64(2) << false;
        QTest::newRow("text number") << QByteArray("\"4\"") << true << qint64(4) << false;
        // The two loose reads judge apart: this text is true as a bool, yet 0 as an integer.
        QTest::newRow("text yes") << QByteArray("\"YES\"") << true << qint64(0) << false;
        QTest::newRow("false") << QByteArray("false") << false << qint64(0) << false;
        QTest::newRow("list") << QByteArray("[1]") << false << qint64(0) << false;
    }

    void looseReadsFollowThePlatformConversions()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asBool);
        QFETCH(qint64, asInteger);
        QFETCH(bool, wholeNumber);
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"suite.json"_s), "{\"k\": " + stored + "}"));
        auto store = UserDefaults::atPath(dir.filePath(u"suite.json"_s));
        QCOMPARE(store->boolValue(u"k"), asBool);
        QCOMPARE(store->integerValue(u"k"), asInteger);
        // The strict read is only asked whether it has a value; the loose reads above convert or
        // fall back to false and 0.
        QCOMPARE(store->storedInteger(u"k").has_value(), wholeNumber);
    }

    void clearEmptiesTheWholeSuite()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"suite.json"_s);
        {
            auto store = UserDefaults::atPath(path);
            store->setBool(u"a", true);
            store->setString(u"b", u"x"_s);
            // Follows the two changes without a wait between them, so neither may reach the file
            // after the clearing and bring its key back.
            store->clear();
        }
        QVERIFY(UserDefaults::atPath(path)->keys().isEmpty());
    }
};

LUMVARDE_TEST(UserDefaultsTest)
#include "UserDefaultsTest.moc"
