/*
 * Checks where the portrait pool lives and which files in a folder belong to it. Each test fills a
 * temporary folder with small dummy files and compares the full paths that come back. A folder
 * with exactly one picture also has a sole reference.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "thumbnails/PortraitPool.h"

#include <QDir>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class PortraitPoolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void directoryIsBelowTheDataHome()
    {
        TempDir home;
        const EnvironmentOverride data("XDG_DATA_HOME", home.path().toUtf8());
        QCOMPARE(thumbnails::PortraitPool::directory(), home.filePath(u"Lumvarde/portraits"_s));
    }

    void pool_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("pool");
        QTest::addColumn<QString>("sole");
        // The ending is matched without regard to case and must be the last one, so me.jpg.bak is
        // out. A bare .jpg has no name before the ending and is out too.
        QTest::newRow("one picture among other files")
            << QStringList{u"me.JPG"_s, u"notes.txt"_s, u".jpg"_s, u"me.jpg.bak"_s}
            << QStringList{u"me.JPG"_s} << u"me.JPG"_s;
        QTest::newRow("two: none chosen, upper case first")
            << QStringList{u"smile.webp"_s, u"Neutral.png"_s}
            << QStringList{u"Neutral.png"_s, u"smile.webp"_s} << QString();
        QTest::newRow("hidden pictures count")
            << QStringList{u".focused.jpeg"_s} << QStringList{u".focused.jpeg"_s} << u".focused.jpeg"_s;
        QTest::newRow("empty") << QStringList{} << QStringList{} << QString();
    }
    // The rows hold bare names, which become full paths here. An empty sole stands for no
    // reference, as with two pictures or none.
    void pool()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, pool);
        QFETCH(QString, sole);
        TempDir folder;
        for (const QString &name : std::as_const(files))
            QVERIFY(writeFile(folder.filePath(name), "x"));
        QStringList expected;
        for (const QString &name : std::as_const(pool))
            expected.append(folder.filePath(name));
        QCOMPARE(thumbnails::PortraitPool::pictures(folder.path()), std::optional(expected));
        QCOMPARE(thumbnails::PortraitPool::soleReference(folder.path()),
                 sole.isEmpty() ? std::optional<QString>() : std::optional(folder.filePath(sole)));
    }

    // A missing folder gives no list at all, whereas an empty one gives an empty list; callers can
    // tell the two apart.
    void missingFolderHasNoPool()
    {
        TempDir folder;
        QCOMPARE(thumbnails::PortraitPool::pictures(folder.filePath(u"portraits"_s)),
                 std::optional<QStringList>());
        QCOMPARE(thumbnails::PortraitPool::soleReference(folder.filePath(u"portraits"_s)),
                 std::optional<QString>());
    }
};

LUMVARDE_TEST(PortraitPoolTest)
#include "PortraitPoolTest.moc"
