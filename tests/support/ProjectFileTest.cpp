/*
 * Checks a file reader that takes a size cap and a rule for symbolic links and answers with bytes,
 * a refusal or "missing". One set of entries is made in a temporary folder before the first test:
 * regular files, a pipe, links and a folder. Each row reads one of them, and the outcome is
 * compared with the separate judgement made from the file's status, so the two ways cannot drift
 * apart unnoticed.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using projectfile::Refusal;

// Lets QVariant carry the two enumerations, which the test table needs to use them as column
// types. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(projectfile::Refusal)
Q_DECLARE_METATYPE(projectfile::Links)

class ProjectFileTest : public QObject
{
    Q_OBJECT

    TempDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls this once before the other test functions. The rows share these entries and
    // only read them, so their order does not matter.
    void initTestCase()
    {
        QVERIFY(writeFile(path(u"a.md"_s), "TITLE\nHello\n"));
        QCOMPARE(::mkfifo(QFile::encodeName(path(u"pipe"_s)).constData(), 0600), 0);
        QVERIFY(QFile::link(u"/dev/zero"_s, path(u"zero"_s)));
        QVERIFY(QFile::link(path(u"a.md"_s), path(u"link"_s)));
        // 64 * 1024 + 1 is 65537 bytes, one more than the cap of 65536 used below: the smallest
        // size that must be refused.
        QVERIFY(writeFile(path(u"big"_s), QByteArray(64 * 1024 + 1, 'x')));
        QVERIFY(QDir().mkpath(path(u"folder"_s)));
    }

    // Nothing that is not a regular file is opened for long or read: a pipe without a writer
    // would hold the caller for ever, /dev/zero would fill the memory.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<projectfile::Links>("links");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QByteArray>("bytes");
        const auto follow = projectfile::Links::follow;
        const auto refuse = projectfile::Links::refuse;
        QTest::newRow("a regular file")
            << u"a.md"_s << follow << Refusal::none << QByteArray("TITLE\nHello\n");
        QTest::newRow("a pipe") << u"pipe"_s << follow << Refusal::notRegular << QByteArray();
        QTest::newRow("a link to /dev/zero") << u"zero"_s << follow << Refusal::notRegular << QByteArray();
        // The same entry gives another refusal than in the row above. With links refused, the link
        // itself is the reason; when it is followed, the device behind it is.
        QTest::newRow("a link to /dev/zero, links refused")
            << u"zero"_s << refuse << Refusal::link << QByteArray();
        QTest::newRow("a link to a regular file")
            << u"link"_s << follow << Refusal::none << QByteArray("TITLE\nHello\n");
        QTest::newRow("a link to a regular file, links refused")
            << u"link"_s << refuse << Refusal::link << QByteArray();
        QTest::newRow("larger than the cap") << u"big"_s << follow << Refusal::tooLarge << QByteArray();
        QTest::newRow("a folder") << u"folder"_s << follow << Refusal::notRegular << QByteArray();
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, name);
        QFETCH(projectfile::Links, links);
        QFETCH(Refusal, refusal);
        QFETCH(QByteArray, bytes);
        const projectfile::Read read = projectfile::read(path(name), {64 * 1024, links});
        QCOMPARE(read.refusal, refusal);
        // For entries that exist, bytes are there exactly when nothing was refused. A missing file
        // has neither bytes nor a refusal, as the last test shows.
        QCOMPARE(read.bytes.has_value(), refusal == Refusal::none);
        // The message opens with the bare file name, not the whole path: "pipe was not read: " for
        // the pipe.
        if (read.bytes)
            QCOMPARE(*read.bytes, bytes);
        else
            QVERIFY2(read.message(path(name)).startsWith(name + u" was not read: "_s),
                     qPrintable(read.message(path(name))));
        QVERIFY(!read.isMissing());
        // Judged from the status alone, the same refusal in the same words.
        QCOMPARE(projectfile::refusalByStatus(path(name), {64 * 1024, links}), read.message(path(name)));
    }

    // Refusal::none alone does not mean that the file was read. A caller has to look at the bytes,
    // or ask isMissing(), to tell the two cases apart.
    void aMissingFileIsMissingAndNotARefusal()
    {
        const projectfile::Read read = projectfile::read(path(u"none"_s), projectfile::text);
        QVERIFY(read.isMissing());
        QCOMPARE(read.refusal, Refusal::none);
        QVERIFY(read.message(path(u"none"_s)).startsWith(u"none was not read: "_s));
        // The judgement by status stays empty for a missing file, although read() has a message
        // for it.
        QCOMPARE(projectfile::refusalByStatus(path(u"none"_s), projectfile::text), QString());
    }
};

LUMVARDE_TEST(ProjectFileTest)
#include "ProjectFileTest.moc"
