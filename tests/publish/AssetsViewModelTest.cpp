#include "AssetsFixture.h"
#include "TestMain.h"

#include "publish/YouTubeAssetsViewModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using YouTubeAssetsModelKind = YouTubeAssetsModel::StateKind;

class AssetsViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsFromStartToDoneTwice()
    {
        AssetsFixture f;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        QSignalSpy produced(&panel, &YouTubeAssetsViewModel::produced);
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);

        panel.generate();
        QTRY_VERIFY(panel.generating());
        QTRY_COMPARE(panel.percentText(), u"100%"_s);
        QVERIFY(panel.warningsToShow().isEmpty());
        QVERIFY(!panel.showRunNote());
        f.release();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        QCOMPARE(produced.size(), 1);
        QVERIFY(panel.showResult());
        QCOMPARE(panel.resultFileName(), u"youtube.md"_s);
        QCOMPARE(panel.generateButtonTitle(), u"Create again"_s);
        // The placeholder notice of a run without copy shows once the run is done.
        QCOMPARE(panel.warningsToShow(), f.model->warnings());
        QVERIFY(!panel.warningsToShow().isEmpty());

        panel.generate();
        QTRY_VERIFY(panel.generating());
        QVERIFY(panel.warningsToShow().isEmpty());
        f.release();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        QCOMPARE(produced.size(), 2);
    }

    void aModelAlreadyDoneIsNoNews()
    {
        AssetsFixture f;
        f.release();
        f.model->startGenerate();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        YouTubeAssetsViewModel panel;
        QSignalSpy produced(&panel, &YouTubeAssetsViewModel::produced);
        panel.setModel(f.model.get());
        QCOMPARE(produced.size(), 0);
        QVERIFY(panel.showResult());
    }

    void cancelReturnsToIdle()
    {
        AssetsFixture f;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        panel.generate();
        QTRY_VERIFY(panel.generating());
        panel.cancel();
        QCOMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Idle);
        QVERIFY(!panel.generating());
        QVERIFY(panel.warningsToShow().isEmpty());
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);
    }

    // Without a run in this launch the panel follows the folder: the youtube.md it holds when the
    // model is made, one removed, one written by another hand, over the folder or in place.
    void followsTheFolder()
    {
        AssetsFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "TITLE\nMoving day\n"));
        f.model = f.makeModel();
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        QTRY_VERIFY(panel.showResult());
        QCOMPARE(panel.resultFileName(), u"youtube.md"_s);
        QCOMPARE(panel.generateButtonTitle(), u"Create again"_s);

        QVERIFY(QFile::remove(f.fixture.file(u"youtube.md"_s)));
        QTRY_VERIFY(!panel.showResult());
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);

        // An empty file is no youtube.md to publish.
        QSignalSpy looked(f.model.get(), &YouTubeAssetsModel::folderLooked);
        QVERIFY(f.fixture.put(u"youtube.md"_s, ""));
        QVERIFY(test::awaitSignal(looked));
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);
        QFile md(f.fixture.file(u"youtube.md"_s));
        QVERIFY(md.open(QIODevice::Append));
        QVERIFY(md.write("TITLE\nMoving week\n") > 0);
        md.close();
        QTRY_COMPARE(panel.generateButtonTitle(), u"Create again"_s);
        QVERIFY(panel.showResult());
    }

    void notApprovedStaysUntilTheNextRun()
    {
        AssetsFixture f;
        f.approved = false;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        f.model->startGenerate();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::NotApproved);
        QVERIFY(panel.notApprovedLine());
        QVERIFY(!panel.failure().shown());
        f.approved = true;
        QVERIFY(panel.notApprovedLine());
    }
};

LUMVARDE_TEST(AssetsViewModelTest)
#include "AssetsViewModelTest.moc"
