/*
 * Checks how a key is read from the .env.local file of a folder. Each row writes its bytes to that
 * file in a fresh temporary folder and compares the key read back; a missing folder name and a
 * folder without the file must give no result.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/EnvLocal.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

class EnvLocalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readKey_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key"); // empty: none

        QTest::newRow("plain") << QByteArray("OPENROUTER_API_KEY=sk-1\n") << u"sk-1"_s;
        // Both layers go, the double quotes outside and the single ones inside.
        QTest::newRow("quotes of both kinds") << QByteArray("OPENROUTER_API_KEY=\"'sk-2'\"\n") << u"sk-2"_s;
        QTest::newRow("indented with tabs") << QByteArray("\t  OPENROUTER_API_KEY=sk-3  \n") << u"sk-3"_s;
        QTest::newRow("a comment never counts") << QByteArray("# OPENROUTER_API_KEY=sk-4\n") << QString();
        // A bare sign and a pair of quotes around nothing both count as empty, so the third line
        // gives "a" and the fourth is not used.
        QTest::newRow("the first non-empty value wins")
            << QByteArray(
                   "OPENROUTER_API_KEY=\nOPENROUTER_API_KEY=''\nOPENROUTER_API_KEY=a\nOPENROUTER_API_KEY=b")
            << u"a"_s;
        QTest::newRow("spaces around the sign") << QByteArray("OPENROUTER_API_KEY = sk\n") << QString();
        QTest::newRow("export") << QByteArray("export OPENROUTER_API_KEY=sk\n") << QString();
        QTest::newRow("a space after the sign stays")
            << QByteArray("OPENROUTER_API_KEY= sk # note\n") << u" sk # note"_s;
        QTest::newRow("Windows line endings")
            << QByteArray("A=1\r\nOPENROUTER_API_KEY=sk-5\r\n") << u"sk-5"_s;
        // The byte 0xff occurs nowhere in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("OPENROUTER_API_KEY=sk\xff\n") << QString();
    }
    void readKey()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        test::TempDir repo;
        QVERIFY(test::writeFile(repo.filePath(u".env.local"_s), file));
        const auto found = envlocal::readEnvLocal(repo.path());
        // An empty expected key is met by no result as well as by a result whose key is empty.
        QCOMPARE(found ? found->key : QString(), key);
        if (found)
            QCOMPARE(found->source, u".env.local"_s);
    }

    void noFolderNoFile()
    {
        QVERIFY(!envlocal::readEnvLocal(QString()));
        test::TempDir repo;
        QVERIFY(!envlocal::readEnvLocal(repo.path()));
    }
};

LUMVARDE_TEST(EnvLocalTest)
#include "EnvLocalTest.moc"
