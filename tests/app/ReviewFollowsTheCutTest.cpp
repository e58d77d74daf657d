#include "AppTestSupport.h"
#include "TestMain.h"

#include "CutFixtures.h"
#include "app/AppStore.h"
#include "review/CutPhase.h"
#include "review/ReviewScreenModel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using lumvarde::test::TestApp;
namespace cuts = lumvarde::test::cuts;

namespace {

cuts::Json levelled(cuts::Json cut)
{
    cut["audit"]["cut_grade"] = "standard";
    cut["audit"]["content_profile"] = "talking-head";
    return cut;
}

// The cut as the automatic run leaves it once it approved it for the imported clip.
cuts::Json approvedFor(cuts::Json cut, const QString &clip)
{
    cut["audit"]["approved_by"] = "lumvarde-auto";
    cut["audit"]["source_fingerprint"] = cuts::Json::array({{{"role", "source"},
                                                             {"name", clip.toStdString()},
                                                             {"size_bytes", 11},
                                                             {"duration_s", 30.0},
                                                             {"algorithm", "sha256"},
                                                             {"sha256", std::string(64, 'a')}}});
    return cut;
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The text of the named item where the window shows it; empty while it does not.
QString textOf(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = test::findShownItem(window, name);
    return item ? item->property("text").toString() : QString();
}

QJsonObject sidecarOf(const QString &editDir)
{
    return QJsonDocument::fromJson(test::readFile(editDir + u"/project.app.json"_s)).object();
}

// The window follows files another writer changed through reads on worker threads; on a busy
// machine that takes longer than the usual few seconds.
constexpr int kFollowMs = 60000;

} // namespace

// The review of a project stays open while something else rewrites its cut and renders it (the
// automatic cut, another window, a script): the window follows the files without reselection.
class ReviewFollowsTheCutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theOpenReviewFollowsAnApprovalARenderAndARecut()
    {
        TestApp app(TestApp::configured());
        const QString movie = test::makeTestClip(app.path(QString()), u"talk.mov"_s, 1);
        // Imported without an automatic cut of its own: the cut is written here, as another writer would.
        QVERIFY(test::await(app.store()->importMedia(movie, true)));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(!id.isEmpty());
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s, levelled(cuts::document(cuts::threeSegments()))));
        test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(test::findShownItem(window, u"cockpit.stepCounter"_s), kFollowMs);
        const QString publishStep = review::CockpitTexts::stepCounter(review::CutPhase::publish);
        QVERIFY(textOf(window, u"cockpit.stepCounter"_s) != publishStep);

        // The run approves the cut, then renders it.
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s,
                            approvedFor(levelled(cuts::document(cuts::threeSegments())), u"talk.mov"_s)));
        QVERIFY(test::writeFile(id + u"/render.mp4"_s, "frames"));
        setModified(id + u"/render.mp4"_s, QDateTime::currentDateTimeUtc().addSecs(60));

        QTRY_COMPARE_WITH_TIMEOUT(textOf(window, u"cockpit.stepCounter"_s), publishStep, kFollowMs);
        QQuickItem *row = test::findItem(window, u"library.projectRow."_s + id);
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(test::visibleTexts(row).contains(u"rendered"_s), kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(sidecarOf(id).value(u"approved"_s).toBool(), kFollowMs);
        QCOMPARE(sidecarOf(id).value(u"status"_s).toString(), u"rendered"_s);

        // An export of it failed once; then the cut is made anew (not approved yet).
        auto failing =
            project::ProjectStore::shared().mutate(id, std::nullopt, [](project::ProjectState &state) {
                project::RenderErrorInfo failure;
                failure.step = u"render"_s;
                failure.stderrTail = u"encoder crashed\n"_s;
                failure.timestamp = QDateTime::currentDateTimeUtc().addSecs(-120);
                state.lastRenderError = failure;
            });
        failing.waitForFinished();
        QVERIFY(QFile::remove(id + u"/render.mp4"_s));
        test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QTRY_VERIFY_WITH_TIMEOUT(test::visibleTexts(row).contains(u"export failed"_s), kFollowMs);

        cuts::Json recut = levelled(cuts::document(
            cuts::Json::array({cuts::segment(true, 0, 12, {0, 11}), cuts::segment(false, 12, 20, nullptr),
                               cuts::segment(true, 20, 30, {12, 19})})));
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s, recut));
        QTRY_VERIFY_WITH_TIMEOUT(!test::visibleTexts(row).contains(u"export failed"_s), kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!sidecarOf(id).contains(u"lastRenderError"_s), kFollowMs);
        QVERIFY(!sidecarOf(id).value(u"approved"_s).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(textOf(window, u"cockpit.stepCounter"_s) != publishStep, kFollowMs);
    }
};

LUMVARDE_TEST(ReviewFollowsTheCutTest)
#include "ReviewFollowsTheCutTest.moc"
