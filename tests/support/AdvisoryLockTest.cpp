#include "TestMain.h"

#include "support/AdvisoryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::support::AdvisoryLock;

class AdvisoryLockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A lock file in a folder from elsewhere may be anything: only a regular file is locked; a
    // link is never followed (a dangling one would otherwise create the file it points to), and
    // a pipe is refused at once instead of waited on.
    void onlyARegularFileIsLocked_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("held");
        QTest::newRow("missing") << u"missing"_s << true;
        QTest::newRow("regular file") << u"file"_s << true;
        QTest::newRow("dangling link") << u"dangling"_s << false;
        QTest::newRow("link to a file") << u"link"_s << false;
        QTest::newRow("pipe") << u"pipe"_s << false;
        QTest::newRow("folder") << u"folder"_s << false;
    }
    void onlyARegularFileIsLocked()
    {
        QFETCH(QString, shape);
        QFETCH(bool, held);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString lock = folder.filePath(u".redaction-warnings.lock"_s);
        const QString target = folder.filePath(u"autostart.desktop"_s);
        if (shape == u"file"_s) {
            QFile file(lock);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (shape == u"dangling"_s) {
            QVERIFY(QFile::link(target, lock));
        } else if (shape == u"link"_s) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(QFile::link(target, lock));
        } else if (shape == u"pipe"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        } else if (shape == u"folder"_s) {
            QVERIFY(QDir().mkdir(lock));
        }

        const AdvisoryLock taken = AdvisoryLock::acquire(lock, 1, 0);
        QCOMPARE(taken.isHeld(), held);
        QCOMPARE(taken.failure(), held ? AdvisoryLock::Failure::none : AdvisoryLock::Failure::system);
        if (shape == u"dangling"_s)
            QVERIFY(!QFileInfo::exists(target));
    }
};

LUMVARDE_TEST(AdvisoryLockTest)
#include "AdvisoryLockTest.moc"
