#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"

#include "project/CutRegistry.h"
#include "support/EditFolder.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <QAbstractItemModel>

using namespace Qt::StringLiterals;
using namespace lumvarde::test;

namespace {

// The review of a freshly imported clip with its Copilot panel open, as the toolbar opens it.
struct OpenPanel
{
    QQuickItem *panel = nullptr;
    QObject *copilot = nullptr;
    QQuickItem *list = nullptr;
};

bool openCopilot(TestApp &app, QQuickWindow *window, OpenPanel &open)
{
    // The cut is the test's own: no automatic run replaces it.
    app.settings()->autoCut()->setAutoCutOnImport(false);
    const QString clip = makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
    await(app.store()->importForCutting({clip}));
    const QString id = app.store()->state()->selectedProjectID().text();
    if (!cuts::write(id + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())))
        return false;
    await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
    QQuickItem *toggle = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (toggle = findShownItem(window, u"copilotToggle"_s)) && isShown(toggle); }, 30000))
        return false;
    click(toggle);
    if (!QTest::qWaitFor([&] { return (open.panel = findShownItem(window, u"copilotPanel"_s)) != nullptr; }))
        return false;
    open.copilot = open.panel->property("copilot").value<QObject *>();
    open.list = findItem(open.panel, u"messageList"_s);
    return open.copilot && open.list;
}

void say(QObject *copilot, int i)
{
    // Voice turns reach the chat without an assistant to answer them.
    QVERIFY(QMetaObject::invokeMethod(copilot, "appendVoiceTurn", Q_ARG(QString, u"user"_s),
                                      Q_ARG(QString, u"Turn %1 about the cut and its pauses."_s.arg(i))));
}

qreal contentY(QQuickItem *list)
{
    return list->property("contentY").toReal();
}

// Whether the bottom of the list's last message is in its view.
bool lastInView(QQuickItem *list)
{
    QQuickItem *last = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                              Q_ARG(int, list->property("count").toInt() - 1));
    if (!last)
        return false;
    const qreal bottom = last->mapToItem(list, QPointF(0, last->height())).y();
    return bottom > 0 && bottom <= list->height();
}

// Every place a list scrolls to, in order.
class YTrace : public QObject
{
    Q_OBJECT

public:
    explicit YTrace(QQuickItem *list) : m_list(list)
    {
        const QMetaObject *meta = list->metaObject();
        QMetaObject::connect(list,
                             meta->property(meta->indexOfProperty("contentY")).notifySignal().methodIndex(),
                             this, staticMetaObject.indexOfSlot("sample()"));
    }
    QList<qreal> seen;

public Q_SLOTS:
    void sample() { seen << contentY(m_list); }

private:
    QQuickItem *m_list;
};

// The words the engine reads: one in each stretch of content.
constexpr const char *kTranscript = R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                                                  {"word": "there", "start": 2.2, "end": 2.8},
                                                  {"word": "again", "start": 4.3, "end": 5.0}]})";

bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

class CopilotChatJourneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A reader who scrolled back up is not thrown to the top of the chat when a message arrives:
    // the list holds where it is while the row is added, and eases from there to the new message.
    void aMessageArrivingLeavesTheReadPlaceWhereItIs()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1400, 900);
        OpenPanel open;
        QVERIFY(openCopilot(app, window, open));
        QQuickItem *list = open.list;

        for (int i = 0; i < 40; ++i)
            say(open.copilot, i);
        QTRY_COMPARE(list->property("count").toInt(), 40);
        QTRY_VERIFY(lastInView(list));
        QVERIFY(list->property("contentHeight").toReal() > 2 * list->height());

        // The user scrolls back up to the middle of the conversation.
        const qreal middle = (list->property("contentHeight").toReal() - list->height()) / 2;
        list->setProperty("contentY", middle);
        const qreal held = contentY(list);
        const qreal top = list->property("originY").toReal() - list->property("topMargin").toReal();
        QVERIFY2(held > top + 100 && !lastInView(list),
                 qPrintable(u"read place %1, top %2"_s.arg(held).arg(top)));
        // The message the reader has in the middle of the view.
        int reading = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, reading),
                                  Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, held + list->height() / 2));
        QVERIFY(reading > 0 && reading < 39);
        QQuickItem *rowBefore = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowBefore),
                                  Q_ARG(int, reading));
        QVERIFY(rowBefore);
        const qreal rowPlace = rowBefore->y();
        YTrace trace(list);

        say(open.copilot, 40);
        QCOMPARE(list->property("count").toInt(), 41);
        QCOMPARE(contentY(list), held);
        QQuickItem *sameRow = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, sameRow),
                                  Q_ARG(int, reading));
        QCOMPARE(sameRow, rowBefore);
        QCOMPARE(sameRow->y(), rowPlace);
        saveScreenshot(window, u"copilot-chat-arriving.png"_s);

        // Then the new message comes into view, moved to from the read place, not from the top.
        QTRY_VERIFY(lastInView(list));
        QVERIFY(!trace.seen.isEmpty());
        QVERIFY2(*std::min_element(trace.seen.cbegin(), trace.seen.cend()) >= held,
                 qPrintable(
                     u"went up to %1 from %2"_s.arg(*std::min_element(trace.seen.cbegin(), trace.seen.cend()))
                         .arg(held)));
    }

    // A proposal that arrives while the cut level's run holds the cut waits for it: the card says
    // so and Apply is locked; once the run has let go of the cut, Apply can be pressed.
    void aProposalWhileACutLevelRunHoldsTheCutWaits()
    {
        // The local assistant at the edge: a loopback stand-in that proposes a cut level.
        const lumvarde::test::FakeAssistant fake({u"--set-grade"_s, u"aggressive"_s});
        QVERIFY(fake.port() > 0);

        TestApp app(TestApp::configured());
        fake.choose(*app.settings());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1400, 900);
        OpenPanel open;
        QVERIFY(openCopilot(app, window, open));
        const QString id = app.store()->state()->selectedProjectID().text();
        if (QQuickItem *allow = nullptr; QTest::qWaitFor(
                [&] { return (allow = findShownItem(window, u"consentAllow"_s)) != nullptr; }, 2000))
            press(allow);
        QTRY_VERIFY_WITH_TIMEOUT(findShownItem(window, u"bubbleText"_s), 30000);

        // The cut level's run takes the cut, as its engine step does.
        std::optional<lumvarde::project::CutLease> held = await(lumvarde::project::CutRegistry::lease(
            lumvarde::support::EditFolder(id), lumvarde::project::CutOwner::surface(),
            {u"cutGrade"_s, u"the cut level"_s}));
        QVERIFY(held);

        QQuickItem *input = findShownItem(open.panel, u"copilotInput"_s);
        QVERIFY(input);
        press(input);
        for (const QChar c : u"Could the cut be more aggressive?"_s)
            QTest::keyClick(window, c.toLatin1());
        QQuickItem *send = findShownItem(open.panel, u"sendButton"_s);
        QVERIFY(send);
        QTRY_VERIFY(send->isEnabled());
        press(send);
        QQuickItem *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = findShownItem(window, u"proposalCard"_s)), 30000);
        QQuickItem *apply = findItem(card, u"proposalApply"_s);
        QVERIFY(apply);
        QQuickItem *refusal = findItem(card, u"proposalRefusal"_s);
        QVERIFY(refusal);
        QTRY_VERIFY(isShown(refusal));
        QCOMPARE(refusal->property("text").toString(), u"Waits until the cut level is done."_s);
        QVERIFY(!apply->isEnabled());
        saveScreenshot(window, u"copilot-proposal-held.png"_s);

        held.reset();
        QTRY_VERIFY(apply->isEnabled());
        QVERIFY(!isShown(refusal));
    }

    // A cut changed through the Copilot, then the cockpit's "Go: approve and export" with
    // "Generate YouTube assets" in its plan: the run makes youtube.md again for the new cut, as it
    // does after a change of the cut level.
    void goAfterACopilotChangeMakesTheCopyAgain()
    {
        // The local assistant at the edge: it proposes to keep the pause from 1 to 2 s and writes
        // the publishing copy.
        const lumvarde::test::FakeAssistant fake({u"--keep-pause"_s, u"1000-2000"_s});
        QVERIFY(fake.port() > 0);
        TestApp::Options options = TestApp::configured();
        options.bundledEngine = false;
        options.engineRepo = lumvarde::support::paths::bundledEngineDir();
        TestApp app(options);
        fake.choose(*app.settings());
        app.settings()->autoCut()->setAutoCutOnImport(false);
        app.settings()->autoCut()->setAutoCutAutoApprove(true);
        app.settings()->autoCut()->setAutoCutSkipJudge(true);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1400, 900);

        // A six-second talk whose cut removed the silences 1-2 s and 3-4 s; its youtube.md was
        // made after that cut.
        const QString clip = makeTestClip(app.path(QString()), u"Talk.mov"_s, 6);
        QVERIFY(!clip.isEmpty());
        await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        const lumvarde::support::EditFolder folder(id);
        QVERIFY(writeFile(folder.cleanTranscript(), kTranscript));
        QVERIFY(cuts::write(folder.cut(), cuts::twoSilencesCut()));
        const QDateTime cutAt = QDateTime::currentDateTimeUtc().addSecs(-120);
        QVERIFY(setModified(folder.cut(), cutAt));
        QVERIFY(writeFile(folder.youtubeMd(), "TITLE\nAn earlier talk\nDESCRIPTION\nBefore.\nTAGS\ntalk\n"));
        QVERIFY(setModified(folder.youtubeMd(), cutAt.addSecs(30)));
        await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));

        OpenPanel open;
        QQuickItem *toggle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((toggle = findShownItem(window, u"copilotToggle"_s)) && isShown(toggle),
                                 30000);
        click(toggle);
        QTRY_VERIFY((open.panel = findShownItem(window, u"copilotPanel"_s)));
        if (QQuickItem *allow = nullptr; QTest::qWaitFor(
                [&] { return (allow = findShownItem(window, u"consentAllow"_s)) != nullptr; }, 2000))
            press(allow);
        QTRY_VERIFY_WITH_TIMEOUT(findShownItem(window, u"bubbleText"_s), 30000);

        // The Copilot keeps the pause: the cut changes.
        QQuickItem *input = findShownItem(open.panel, u"copilotInput"_s);
        QVERIFY(input);
        press(input);
        for (const QChar c : u"Should the pause after the second sentence stay?"_s)
            QTest::keyClick(window, c.toLatin1());
        QQuickItem *send = findShownItem(open.panel, u"sendButton"_s);
        QTRY_VERIFY(send && send->isEnabled());
        press(send);
        QQuickItem *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = findShownItem(window, u"proposalCard"_s)), 30000);
        QQuickItem *apply = findItem(card, u"proposalApply"_s);
        QTRY_VERIFY(apply && apply->isEnabled());
        press(apply);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.cut()).lastModified() > cutAt.addSecs(60), 30000);

        // Go: approve and export.
        QQuickItem *go = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((go = findShownItem(window, u"cockpit.primary"_s)) &&
                                     go->property("text").toString() == u"Go: approve and export"_s,
                                 30000);
        press(go);
        const lumvarde::project::ProjectId project = lumvarde::project::ProjectId::fromText(id);
        QTRY_VERIFY_WITH_TIMEOUT(app.store()->autoCut()->run(project) &&
                                     app.store()->autoCut()->run(project)->isFinished(),
                                 240000);
        QCOMPARE(app.store()->autoCut()->run(project)->outcomeName(), u"rendered"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(folder.youtubeMd()).lastModified() > QFileInfo(folder.cut()).lastModified(), 120000);
        QVERIFY(readFile(folder.youtubeMd()) !=
                QByteArray("TITLE\nAn earlier talk\nDESCRIPTION\nBefore.\nTAGS\ntalk\n"));
        saveScreenshot(window, u"copilot-go-made-the-copy.png"_s);
    }
};

LUMVARDE_TEST(CopilotChatJourneyTest)
#include "CopilotChatJourneyTest.moc"
