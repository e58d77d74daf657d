/*
 * Loads the QML ApproveBar on a real ApproveModel and checks what it shows and which buttons can
 * be used. The engine is replaced by a ScriptedRunner, which either plays prepared output lines or
 * stays open until the run is cancelled. Each test fills its own edit folder, builds the model on
 * it and then the scene, and reads the bar through object names. The lookup finds visible items
 * only, so a missing result also stands for a hidden item. The model must outlive the scene that
 * shows it.
 */
#include "CutFixtures.h"
#include "QmlWarnings.h"
#include "TestMain.h"

#include "../execution/FakeEngine.h"

#include "cut/ApproveModel.h"
#include "execution/EngineClient.h"
#include "project/CutDocument.h"
#include "project/RedactionWarningLedger.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// The approve bar of one model in an offscreen window.
class BarScene
{
public:
    // A constructor cannot report failure, so a bar that does not load leaves root() null and
    // prints the errors. Tests check root() before anything else.
    explicit BarScene(ApproveModel *model)
    {
        // Called before the component is loaded, so warnings raised while it is created count as
        // well.
        lumvarde::test::failOnQmlWarnings();
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        // The source is given inline. The URL serves as the base for relative names and error
        // messages; no such file has to exist.
        component.setData("import QtQuick\nimport Lumvarde.Cut\nApproveBar { width: 520 }",
                          QUrl::fromLocalFile(u"/scene.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{u"model"_s, QVariant::fromValue(model)}})));
        if (!m_root) {
            qWarning() << component.errors();
            return;
        }
        m_window.setColor(Qt::white);
        // Creating the item does not place it in a window; it is drawn only once it has a visual
        // parent there.
        m_root->setParentItem(m_window.contentItem());
        m_root->setPosition({12, 12});
        m_window.resize(544, 340);
        m_window.show();
    }

    [[nodiscard]] QQuickItem *root() const { return m_root.get(); }
    [[nodiscard]] QQuickWindow *window() { return &m_window; }

    [[nodiscard]] QQuickItem *find(const QString &name) const { return findIn(m_root.get(), name); }
    // A missing or hidden item yields a marker text, so a comparison fails with a readable message
    // instead of a null access.
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : u"<missing>"_s;
    }

    void save(const QString &name)
    {
        // Pictures are written only when the variable names a folder; in an ordinary run this does
        // nothing.
        const QString dir = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        m_window.grabWindow().save(dir + u'/' + name);
    }

private:
    // Searches depth first through the visual children and returns the first visible match.
    // Visibility in Qt Quick includes that of the parents, so an item inside a hidden group is not
    // found.
    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    QQmlEngine m_engine;
    QQuickWindow m_window;
    // Declared last so that it is destroyed first: the item must go before its window and before
    // the engine that created it.
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace

class ApproveBarViewTest : public QObject
{
    Q_OBJECT

    test::TempDir m_dir;

    // Builds a model for the cut in editDir. The registry, and the ledger if one is given, are
    // declared before the model in each test and so outlive it.
    std::unique_ptr<ApproveModel> makeModel(const QString &editDir,
                                            const std::shared_ptr<test::ScriptedRunner> &runner,
                                            ActiveJobRegistry &registry,
                                            RedactionWarningLedger *ledger = nullptr)
    {
        const QString edl = editDir + u"/edit.edl.json"_s;
        const auto loaded = CutDocument::readNow(support::EditFolder::holding(edl)).result();
        // Without a readable cut the model starts from an empty EDL. The warnings test relies on
        // this, as it writes no cut file.
        return std::make_unique<ApproveModel>(
            EngineClient(runner, QString()), loaded.ok() ? loaded.value() : project::EDL{},
            support::EditFolder(editDir), u"tester"_s, 0.02, registry, ledger);
    }

private Q_SLOTS:
    void showsAnUnapprovedCutAndItsFeedback()
    {
        // The temporary folder belongs to the test object and is shared by its tests, so each one
        // uses a subfolder of its own.
        const QString editDir = m_dir.filePath(u"unapproved"_s);
        QVERIFY(QDir().mkpath(editDir));
        QVERIFY(test::cuts::write(editDir + u"/edit.edl.json"_s,
                                  test::cuts::document(test::cuts::threeSegments())));
        auto runner = std::make_shared<test::ScriptedRunner>();
        ActiveJobRegistry registry;
        auto model = makeModel(editDir, runner, registry);
        BarScene scene(model.get());
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        QCOMPARE(scene.text(u"statusTitle"_s), u"Not approved yet"_s);
        QCOMPARE(scene.text(u"statusDetail"_s),
                 u"Render and export stay locked until you approve the cut."_s);
        // Waits for the button to appear, then checks its label and state without waiting.
        QTRY_VERIFY(scene.find(u"approveButton"_s));
        QCOMPARE(scene.text(u"approveButton"_s), u"Approve"_s);
        QVERIFY(scene.find(u"approveButton"_s)->isEnabled());
        // Nothing has been typed yet, and an empty draft cannot be sent.
        QVERIFY(!scene.find(u"sendButton"_s)->isEnabled());

        // The field edits the model's draft in place, and follows it back.
        scene.find(u"feedbackField"_s)->setProperty("text", u"Tighter intro, please."_s);
        QCOMPARE(model->feedbackDraft(), u"Tighter intro, please."_s);
        QVERIFY(scene.find(u"sendButton"_s)->isEnabled());
        QVERIFY(!scene.find(u"failureNote"_s));
        scene.save(u"approve-bar-unapproved.png"_s);

        // Blanks count as no feedback: the field shows them unchanged, but sending is switched off
        // again.
        model->setFeedbackDraft(u"   "_s);
        QCOMPARE(scene.text(u"feedbackField"_s), u"   "_s);
        QVERIFY(!scene.find(u"sendButton"_s)->isEnabled());
    }

    void showsAnApprovedCutWithAFailure()
    {
        const QString editDir = m_dir.filePath(u"approved"_s);
        QVERIFY(QDir().mkpath(editDir));
        Json document = test::cuts::document(test::cuts::threeSegments());
        // An approval is written as a name plus a fingerprint of the source. The full set of
        // fields lets the cut decode with its approver.
        document["audit"]["approved_by"] = "ana";
        document["audit"]["source_fingerprint"] = Json::array({{{"role", "source"},
                                                                {"name", "talk.mov"},
                                                                {"size_bytes", 10},
                                                                {"duration_s", 30.0},
                                                                {"algorithm", "sha256"},
                                                                {"sha256", "00"}}});
        QVERIFY(test::cuts::write(editDir + u"/edit.edl.json"_s, document));
        auto runner = std::make_shared<test::ScriptedRunner>();
        // The one line the scripted engine will print: a fatal error for the approve step, which
        // has to end in the Failed state.
        runner->state->lines = {
            uR"({"event":"error","step":"approve","error":"The approval needs the source video.","fatal":true})"_s};
        ActiveJobRegistry registry;
        auto model = makeModel(editDir, runner, registry);
        BarScene scene(model.get());
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        QTRY_COMPARE(scene.text(u"statusTitle"_s), u"Approved"_s);
        // The name comes from the stamp in the cut, not from tester, the name this model was built
        // with.
        QCOMPARE(scene.text(u"statusDetail"_s), u"by ana · Render & Export unlocked"_s);
        QTRY_COMPARE(scene.text(u"approveButton"_s), u"Re-approve"_s);

        QMetaObject::invokeMethod(scene.find(u"approveButton"_s), "clicked");
        QTRY_COMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        // One click starts the engine exactly once.
        QCOMPARE(runner->state->requests.size(), 1);
        QTRY_VERIFY(scene.find(u"failureNote"_s));
        QCOMPARE(scene.text(u"failureHeadline"_s), u"The approval failed."_s);
        // A failure does not lock the bar; the user can try again.
        QVERIFY(scene.find(u"approveButton"_s)->isEnabled());
        scene.save(u"approve-bar-approved-failed.png"_s);
    }

    void anApprovalWithoutANameInTheCutShowsNoApprover()
    {
        const QString editDir = m_dir.filePath(u"nameless"_s);
        QVERIFY(QDir().mkpath(editDir));
        Json document = test::cuts::document(test::cuts::threeSegments());
        document["audit"]["approved_by"] = "ana";
        // This fingerprint has only role and name, without the size, duration and hash of the test
        // above.
        document["audit"]["source_fingerprint"] = Json::array({{{"role", "source"}, {"name", "talk.mov"}}});
        QVERIFY(test::cuts::write(editDir + u"/edit.edl.json"_s, document));
        auto runner = std::make_shared<test::ScriptedRunner>();
        ActiveJobRegistry registry;
        // The cut in memory carries no approval (the stamp on disk does not decode as a cut).
        ApproveModel model(EngineClient(runner, QString()), project::EDL{}, support::EditFolder(editDir),
                           u"tester"_s, 0.02, registry);
        BarScene scene(&model);
        QVERIFY(scene.root());
        // The model was given an empty EDL, so the approved state can only come from the file in
        // the edit folder.
        QTRY_COMPARE(scene.text(u"statusTitle"_s), u"Approved"_s);
        // With no name in the decoded cut, the line below the title disappears instead of showing
        // an empty name.
        QVERIFY(!scene.find(u"statusDetail"_s));
        QCOMPARE(scene.text(u"approveButton"_s), u"Re-approve"_s);
    }

    void showsProgressWhileAStepRuns()
    {
        const QString editDir = m_dir.filePath(u"running"_s);
        QVERIFY(QDir().mkpath(editDir));
        QVERIFY(test::cuts::write(editDir + u"/edit.edl.json"_s,
                                  test::cuts::document(test::cuts::threeSegments())));
        auto runner = std::make_shared<test::ScriptedRunner>();
        // The run stays unfinished until it is cancelled, which gives the test time to look at the
        // progress display.
        runner->state->staysOpen = true;
        ActiveJobRegistry registry;
        auto model = makeModel(editDir, runner, registry);
        BarScene scene(model.get());
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        // The task is held and not awaited here, since it cannot end while the runner stays open.
        auto approving = model->approve(std::nullopt, false);
        QTRY_VERIFY(scene.find(u"approveProgress"_s));
        QCOMPARE(scene.text(u"approveProgress"_s), u"Saving approval…"_s);
        // The progress text takes the button's place. The feedback controls stay visible but
        // disabled, so a second step cannot be started meanwhile.
        QVERIFY(!scene.find(u"approveButton"_s));
        QVERIFY(!scene.find(u"feedbackField"_s)->isEnabled());
        QVERIFY(!scene.find(u"sendButton"_s)->isEnabled());
        scene.save(u"approve-bar-approving.png"_s);
        // Cancel comes before the await, which would otherwise wait for a run that never ends by
        // itself.
        model->cancel();
        test::await(std::move(approving));
        QVERIFY(scene.find(u"approveButton"_s)->isEnabled());

        model->setFeedbackDraft(u"More b-roll."_s);
        auto sending = model->submitFeedback(model->feedbackDraft());
        QTRY_VERIFY(scene.find(u"feedbackProgress"_s));
        QCOMPARE(scene.text(u"feedbackProgress"_s), u"Saving feedback…"_s);
        QVERIFY(!scene.find(u"sendButton"_s));
        // While feedback is being saved the roles are swapped: the send button is gone, and the
        // approve button is shown but disabled.
        QVERIFY(scene.find(u"approveButton"_s) && !scene.find(u"approveButton"_s)->isEnabled());
        QVERIFY(!scene.find(u"feedbackField"_s)->isEnabled());
        model->cancel();
        test::await(std::move(sending));
        // A cancelled step returns to Idle and is not treated as a failure.
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QVERIFY(scene.find(u"feedbackField"_s)->isEnabled());
    }

    void openWarningsDisableApprove()
    {
        const QString editDir = m_dir.filePath(u"warned"_s);
        QVERIFY(QDir().mkpath(editDir));
        RedactionWarningLedger ledger(editDir);
        // Recorded before the model is built, so the bar starts with an open warning.
        test::await(ledger.record({EngineNotice{u"legacy_redactions_not_carried"_s, u"display"_s,
                                                u"engine text"_s, std::nullopt}}));
        auto runner = std::make_shared<test::ScriptedRunner>();
        ActiveJobRegistry registry;
        auto model = makeModel(editDir, runner, registry, &ledger);
        BarScene scene(model.get());
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_VERIFY(scene.find(u"approveButton"_s));
        // The button is still there, only disabled: an open warning blocks approval without hiding
        // it.
        QVERIFY(!scene.find(u"approveButton"_s)->isEnabled());
        scene.save(u"approve-bar-warnings-open.png"_s);

        // Acknowledging all recorded notices through the ledger alone must enable the button;
        // neither model nor scene is built again.
        QVERIFY(test::await(ledger.acknowledge(ledger.notices(), false)));
        QTRY_VERIFY(scene.find(u"approveButton"_s)->isEnabled());
    }
};

LUMVARDE_TEST(ApproveBarViewTest)
#include "ApproveBarViewTest.moc"
