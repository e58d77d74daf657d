/*
 * Checks the duration lookup against a generated two-second clip and against paths that hold no
 * media. The clip is made once in a temporary folder that all the tests share. Each lookup is
 * awaited and gives an optional: a value near 2.0 for the clip or a copy of it, and no value for
 * the rest.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/MediaDuration.h"

#include <QDir>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

class MediaDurationTest : public QObject
{
    Q_OBJECT

    test::TempDir m_dir;
    QString m_clip;

private Q_SLOTS:
    void initTestCase()
    {
        m_clip = test::makeTestClip(m_dir.path(), u"two.mov"_s, 2.0);
        // An empty path means the clip was not made; failing here skips the tests that would
        // measure or copy it.
        QVERIFY(!m_clip.isEmpty());
    }

    void durationOfAClip()
    {
        const auto seconds = test::await(MediaDuration::seconds(m_clip));
        QVERIFY(seconds.has_value());
        // Anything from 1.95 to 2.05 passes, since an encoded clip need not last exactly two
        // seconds.
        QVERIFY(qAbs(*seconds - 2.0) <= 0.05);
    }

    void namesThatLookLikeOptionsOrProtocolsAreFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dash x") << u"-x.mov"_s;
        // A media tool could read this as a request to join two files, a and b.mov; the whole
        // string has to count as one file name.
        QTest::newRow("concat") << u"concat:a|b.mov"_s;
    }

    void namesThatLookLikeOptionsOrProtocolsAreFiles()
    {
        QFETCH(QString, name);
        const QString copy = m_dir.filePath(name);
        // QFile::copy does not overwrite and returns false when the target exists, so a leftover
        // copy has to go first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_clip, copy));
        const auto seconds = test::await(MediaDuration::seconds(copy));
        QVERIFY(seconds.has_value());
        QVERIFY(qAbs(*seconds - 2.0) <= 0.05);
    }

    void noDurationForWhatIsNotMedia_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // Tells a path with no file from a file of zero bytes: "missing" and "empty" have the same
        // content and differ only here.
        QTest::addColumn<bool>("create");
        QTest::newRow("text file") << u"notes.txt"_s << QByteArray("hello\n") << true;
        QTest::newRow("missing") << u"missing.mov"_s << QByteArray() << false;
        QTest::newRow("named -i") << u"-i"_s << QByteArray("not media") << true;
        QTest::newRow("empty") << u"empty.mov"_s << QByteArray() << true;
    }

    void noDurationForWhatIsNotMedia()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        const QString path = m_dir.filePath(name);
        if (create)
            QVERIFY(test::writeFile(path, content));
        QVERIFY(!test::await(MediaDuration::seconds(path)).has_value());
    }

    void folderIsNotMedia()
    {
        // The path exists and ends like a clip, so neither its presence nor its suffix may be
        // taken as proof of media.
        QDir().mkpath(m_dir.filePath(u"folder.mov"_s));
        QVERIFY(!test::await(MediaDuration::seconds(m_dir.filePath(u"folder.mov"_s))).has_value());
    }
};

LUMVARDE_TEST(MediaDurationTest)
#include "MediaDurationTest.moc"
