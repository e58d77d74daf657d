/*
 * Runs revealInFiles against a made-up desktop and checks what it asks for and what the user is
 * told. The file manager is tried first, then the folder opener, and if both refuse, RevealNotice
 * carries a text naming the folder. The desktop is set for the whole process, so the test has to
 * take it back when it ends.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/RevealInFiles.h"

#include <QScopeGuard>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::ui;
using namespace Qt::StringLiterals;

// "Show in Files" on a desktop with a file manager, with only a folder opener, and with neither.
class RevealInFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatCannotBeShownIsSaidWithTheFolder_data()
    {
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<bool>("folderOpener");
        QTest::addColumn<bool>("folderAsked");
        QTest::addColumn<bool>("told");
        QTest::newRow("a file manager shows it") << true << false << false << false;
        QTest::newRow("the folder opens") << false << true << true << false;
        QTest::newRow("nothing can show it") << false << false << true << true;
    }

    void whatCannotBeShownIsSaidWithTheFolder()
    {
        QFETCH(bool, fileManager);
        QFETCH(bool, folderOpener);
        QFETCH(bool, folderAsked);
        QFETCH(bool, told);
        test::TempDir dir;
        const QString file = dir.filePath(u"render.mp4"_s);
        QVERIFY(test::writeFile(file, "movie"));
        QList<QUrl> shown;
        QList<QUrl> opened;
        RevealNotice::setDesktop(
            RevealNotice::Desktop{[&](const QUrl &item, std::function<void(bool)> answer) {
                                      shown << item;
                                      answer(fileManager);
                                  },
                                  [&](const QUrl &folder) {
                                      opened << folder;
                                      return folderOpener;
                                  }});
        // The functions above hold references to local variables. Declared after them, the guard
        // runs before they are destroyed, also when a check fails.
        const auto restore = qScopeGuard([] { RevealNotice::setDesktop(std::nullopt); });
        RevealNotice *notice = RevealNotice::instance();

        revealInFiles(file);
        QCOMPARE(shown, QList<QUrl>{QUrl::fromLocalFile(file)});
        // The folder is asked for just when the file manager has refused; asking for both would
        // open two windows on a full desktop.
        QCOMPARE(opened.isEmpty(), !folderAsked);
        if (folderAsked)
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
        QCOMPARE(!notice->text().isEmpty(), told);
        if (!told)
            return;
        QCOMPARE(notice->text(),
                 u"No file manager was found to show the file. It is in the folder "_s + dir.path());

        // Closed by the user, or gone as the next "Show in Files" starts.
        notice->dismiss();
        QVERIFY(notice->text().isEmpty());
        // Dismissing hides the current text but does not silence the next failure.
        revealInFiles(file);
        QVERIFY(!notice->text().isEmpty());
        // The file manager function holds this variable by reference, so from here on the same
        // desktop can show the file, and the old text must go.
        fileManager = true;
        revealInFiles(file);
        QVERIFY(notice->text().isEmpty());
    }
};

LUMVARDE_TEST(RevealInFilesTest)
#include "RevealInFilesTest.moc"
