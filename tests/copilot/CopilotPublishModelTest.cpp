/*
 * Runs the copilot's publish phase against a temporary edit folder, with real settings and a real
 * publishing model. In most tests FakeAssets takes the place of the youtube.md step and a lambda
 * takes the place of the thumbnail run. A run passes the skip, approval and consent checks,
 * produces youtube.md, hands it to the publishing form, and then, if there is a portrait, looks
 * for a thumbnail that is applied or offered for confirmation. Tests set the fixture's members
 * first, build a model with makeModel and await start; the lambdas read those members when called.
 * The last test uses the real steps with a shell script as engine.
 */
#include "../execution/FakeEngine.h"
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "copilot/CopilotPublishModel.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "project/ProjectStore.h"
#include "publish/YouTubeTokenStore.h"
#include "support/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

#include <memory>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

using CopilotPublishModelPhase = CopilotPublishModel::PhaseKind;
using Assets = CopilotPublishModel::AssetsStateKind;

namespace {

// The youtube.md model at the edge: each run ends with the outcome set beforehand, at once or when
// released; cancel() ends a held run as the real model does.
class FakeAssets : public QObject
{
    Q_OBJECT

public:
    // Read through the driver by value each time it is asked for, so a test may still change it
    // after the model has been built.
    CopilotPublishModel::AssetsOutcome outcome{Assets::Done, std::nullopt, std::nullopt, {}};
    bool hold = false;
    int runs = 0;
    int cancels = 0;
    // Called inside the run before any waiting, which lets a test change settings after the phase
    // has passed its first checks.
    std::function<void()> whileRunning;

    // The three functions keep a bare pointer to this object, so it must outlive each model that
    // uses the driver. The tests hold their models as locals, and the fixture holds the fake.
    CopilotPublishModel::AssetsDriver driver()
    {
        return {[this](CancellationToken) { return run(); },
                [this] {
                    ++cancels;
                    // Wakes a held run. With no run waiting the signal has no effect, since
                    // nothing remembers it for a later wait.
                    Q_EMIT released();
                },
                [this] { return outcome; }};
    }

Q_SIGNALS:
    void released();
    void started();

private:
    QCoro::Task<> run()
    {
        // Counted before the hold, so a run that is still waiting is already included.
        ++runs;
        if (whileRunning)
            whileRunning();
        if (hold) {
            // Sent before the wait begins. A slot that cancelled directly from this signal would
            // send released too early and leave the run waiting, so tests must react after control
            // has returned.
            Q_EMIT started();
            co_await qCoro(this, &FakeAssets::released);
        }
    }
};

// The resolver gets no configured path, a home folder that does not exist and a short search path,
// so the result does not depend on tools installed in the home of whoever runs the tests.
EngineClient offlineEngine(const QString &root)
{
    PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s, u"/usr/bin:/bin"_s,
                          &PathResolver::defaultFileIsExecutable, root);
    return EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, resolver), QString());
}

// Starts with a blank and ends with an open bracket: a test puts its base message before it and
// the warnings with the closing bracket after it.
const QString kDegraded =
    u" Warning: “youtube.md” is degraded: check the title/description before you upload. ("_s;

} // namespace

class CopilotPublishModelTest : public QObject
{
    Q_OBJECT

private:
    // The pointers are filled by init and released by cleanup, because one test object serves all
    // the slots and rows.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;
    // Not rebuilt between tests, unlike the pointers around it. The publishing models receive its
    // address, so it has to live as long as they do.
    project::ProjectStore m_projects;
    std::unique_ptr<PublishModel> m_publish;
    std::unique_ptr<FakeAssets> m_assets;
    PublishCopyRoute m_route;
    // Without a portrait the thumbnail run is not started at all.
    std::optional<QString> m_portrait;
    // One entry for each thumbnail run, with the portrait and episode it was given; an empty list
    // proves that none took place.
    QList<std::pair<QString, std::optional<int>>> m_faceGateCalls;
    // What the thumbnail run leaves on the publishing model.
    QStringList m_candidates;
    // Keep this in step with m_candidates, one score for each picture. Tests that want no
    // candidate clear both lists.
    QList<double> m_scores;
    QStringList m_thumbnailWarnings;
    PublishModel::ThumbnailState m_thumbnailEnd{PublishModel::ThumbnailStepKind::Ready};

    [[nodiscard]] QString edit() const { return m_dir->filePath(u"talk/edit"_s); }
    [[nodiscard]] QString file(const QString &name) const { return edit() + u'/' + name; }

    // Times are counted from one hour ago: offset 0 is an hour back and 60 is 59 minutes back, so
    // neither lies in the future. Only the order of the cut and the copy matters, and a minute's
    // difference outweighs the time that passes between two calls.
    bool setModified(const QString &name, qint64 offsetSeconds)
    {
        QFile f(file(name));
        // The file must be open before its time can be set. Read and write mode keeps the content,
        // where write mode alone would empty it.
        return f.open(QIODevice::ReadWrite) &&
               f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(offsetSeconds - 3600),
                             QFileDevice::FileModificationTime);
    }

    // Builds a phase that is approved and wired to the fixture. When linked it works on m_publish;
    // otherwise it gets the parts from which it makes a publishing model of its own.
    std::unique_ptr<CopilotPublishModel> makeModel(bool linked = true)
    {
        CopilotPublishModel::Setup setup;
        setup.folder = support::EditFolder(edit());
        setup.isApproved = [] { return true; };
        setup.copyRoute = [this] { return m_route; };
        setup.settings = m_settings.get();
        setup.assets = m_assets->driver();
        // Finishes without suspending, having left the prepared pictures, scores and warnings on
        // the publishing model. The end state is settled last, when the lists are already in
        // place.
        setup.faceGateRun = [this](PublishModel &model, QString portrait,
                                   std::optional<int> episode) -> QCoro::Task<> {
            m_faceGateCalls.append({portrait, episode});
            model.thumbnails()->setCandidates(m_candidates);
            model.thumbnails()->setScores(m_scores);
            model.thumbnails()->setWarnings(m_thumbnailWarnings);
            model.thumbnails()->settle(m_thumbnailEnd);
            co_return;
        };
        if (linked) {
            setup.publishModel = m_publish.get();
        } else {
            // Reports that no key is stored, so the result does not hang on what the machine's
            // keychain holds.
            setup.keychainRead = [](const QString &) { return std::optional<QString>(); };
            setup.youtubeTokenKeychain = std::make_shared<RealYouTubeTokenKeychain>(true);
            setup.projectStore = &m_projects;
        }
        setup.portraitLookup = [this] { return m_portrait; };
        // The fixed number 7 for any folder lets a test recognise the episode when it arrives at
        // the thumbnail run.
        setup.episodeLookup = [](const QString &) { return std::optional<int>(7); };
        return std::make_unique<CopilotPublishModel>(offlineEngine(m_dir->path()), std::move(setup));
    }

    void setModes(preferences::PublishPhaseMode mode, preferences::AutonomyLevel autonomy)
    {
        m_settings->publishing()->setPublishPhaseMode(mode);
        m_settings->autoCut()->setAutonomyLevel(autonomy);
    }

private Q_SLOTS:
    // Qt Test calls this before each slot and each table row, so whatever a test changes in the
    // members must be set back here. The settings come first because the publishing model is given
    // a pointer to them.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        QVERIFY(QDir().mkpath(edit()));
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)));
        PublishModel::Setup setup;
        setup.folder = support::EditFolder(edit());
        setup.isApproved = [] { return true; };
        setup.keychainRead = [](const QString &) { return std::optional<QString>(); };
        setup.youtubeTokenKeychain = std::make_shared<RealYouTubeTokenKeychain>(true);
        setup.projectStore = &m_projects;
        setup.settings = m_settings.get();
        m_publish = std::make_unique<PublishModel>(offlineEngine(m_dir->path()), setup);
        m_assets = std::make_unique<FakeAssets>();
        m_route = PublishCopyRoute::none();
        m_portrait.reset();
        m_faceGateCalls.clear();
        m_candidates = {file(u"cand_1.png"_s)};
        m_scores = {0.95};
        m_thumbnailWarnings.clear();
        m_thumbnailEnd = PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Ready);
        // The cut gets offset 0 and the copy 60, so by default youtube.md is one minute newer than
        // the cut it describes.
        QVERIFY(cuts::write(file(u"edit.edl.json"_s), cuts::document(cuts::threeSegments())));
        QVERIFY(setModified(u"edit.edl.json"_s, 0));
        // Written after the publishing model was built. A title that later shows on the form was
        // therefore taken over during the run.
        QVERIFY(writeFile(file(u"youtube.md"_s), "TITEL\nUmzug\n"));
        QVERIFY(setModified(u"youtube.md"_s, 60));
        m_assets->outcome.producedFile = file(u"youtube.md"_s);
    }
    void cleanup()
    {
        // The publishing model goes before the settings because it was given a bare pointer to
        // them.
        m_publish.reset();
        m_settings.reset();
        // The folder goes only after the settings file is written.
        UserDefaults::waitForPendingWrites();
        m_dir.reset();
    }

    // Follows the confirm path to its end: the run stops with a candidate, the user's choice lands
    // on the form, and the record on disk is rewritten.
    void confirmedCandidateBecomesTheUploadThumbnail()
    {
        setModes(preferences::PublishPhaseMode::confirm, preferences::AutonomyLevel::automatic);
        m_portrait = file(u"me.jpg"_s);
        QVERIFY(writeFile(file(u"cand_1.png"_s), "png"));
        // An earlier record that names another picture and carries a hash, so that both changes
        // made by the confirmation can be seen.
        QVERIFY(writeFile(
            file(u"thumbnail.json"_s),
            R"({"file":"thumbnail.png","edl_sha256":"aa","candidates":[{"file":"cand_1.png","score":0.95}]})"));
        auto model = makeModel();

        await(model->start());
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::AwaitingImageConfirm);
        QCOMPARE(model->message(), std::optional(u"Thumbnail candidate ready: please confirm."_s));
        QCOMPARE(model->thumbnailCandidates(), m_candidates);
        // Exactly one run, with the portrait from portraitLookup and the 7 from episodeLookup.
        QCOMPARE(m_faceGateCalls, (QList<std::pair<QString, std::optional<int>>>{{*m_portrait, 7}}));
        QCOMPARE(model->youtubeMarkdownPreview(), std::optional(u"TITEL\nUmzug\n"_s));
        // The form took the new copy.
        QCOMPARE(m_publish->title(), u"Umzug"_s);

        await(model->confirmImage(file(u"cand_1.png"_s)));
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        QCOMPARE(model->message(), std::optional(u"youtube.md + thumbnail created."_s));
        QCOMPARE(model->savedThumbnailURL(), std::optional(file(u"cand_1.png"_s)));
        QCOMPARE(m_publish->thumbnailURL(), std::optional(file(u"cand_1.png"_s)));
        // The choice is recorded on the form's worker.
        QTRY_COMPARE(
            QString::fromStdString(cuts::fileJson(file(u"thumbnail.json"_s)).value("file", std::string())),
            u"cand_1.png"_s);
        const cuts::Json record = cuts::fileJson(file(u"thumbnail.json"_s));
        // The hash of the earlier record must not be carried over. This is checked after the wait
        // above, since until the worker has written, the old record with its hash is still there.
        QVERIFY(!record.contains("edl_sha256"));
    }

    void automaticPick_data()
    {
        QTest::addColumn<preferences::PublishPhaseMode>("mode");
        QTest::addColumn<double>("score");
        QTest::addColumn<CopilotPublishModelPhase>("phase");
        QTest::addColumn<QString>("message");
        // The limit is inclusive: 0.6 is applied, while 0.59 in the next row goes to the user. In
        // confirm mode even 0.99 does not skip the question, although the autonomy level is
        // automatic in all three rows.
        QTest::newRow("full autonomy at the threshold")
            << preferences::PublishPhaseMode::automatic << 0.6 << CopilotPublishModelPhase::Done
            << u"youtube.md + thumbnail created (applied automatically)."_s;
        QTest::newRow("full autonomy below it")
            << preferences::PublishPhaseMode::automatic << 0.59
            << CopilotPublishModelPhase::AwaitingImageConfirm
            << u"The face check is not confident enough to pick a thumbnail automatically: please choose one "
               u"yourself."_s;
        QTest::newRow("confirm whatever the score") << preferences::PublishPhaseMode::confirm << 0.99
                                                    << CopilotPublishModelPhase::AwaitingImageConfirm
                                                    << u"Thumbnail candidate ready: please confirm."_s;
    }
    void automaticPick()
    {
        QFETCH(preferences::PublishPhaseMode, mode);
        QFETCH(double, score);
        QFETCH(CopilotPublishModelPhase, phase);
        QFETCH(QString, message);
        setModes(mode, preferences::AutonomyLevel::automatic);
        m_portrait = file(u"me.jpg"_s);
        m_scores = {score};
        auto model = makeModel();
        await(model->start());
        QCOMPARE(model->phaseKind(), phase);
        QCOMPARE(model->messageText(), message);
        // The form may hold a thumbnail only when the phase has picked one; while it waits for the
        // user the form stays empty. The picture is not written to disk here, so the pick does not
        // depend on the file.
        QCOMPARE(m_publish->thumbnailURL().has_value(), phase == CopilotPublishModelPhase::Done);
    }

    void withoutPortrait_data()
    {
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("message");
        const QString base = u"youtube.md created (no thumbnail candidate: the prompt is in youtube.md)."_s;
        QTest::newRow("clean") << QStringList{} << base;
        QTest::newRow("one warning") << QStringList{u"w1"_s} << base + kDegraded + u"w1)"_s;
        // Several warnings share one bracket and are parted by a blank, so w1 and w2 become (w1
        // w2).
        QTest::newRow("two warnings") << QStringList{u"w1"_s, u"w2"_s} << base + kDegraded + u"w1 w2)"_s;
    }
    void withoutPortrait()
    {
        QFETCH(QStringList, warnings);
        QFETCH(QString, message);
        // Warnings do not fail the phase. It still ends as done, with the warnings added to the
        // message and available as a list.
        m_assets->outcome.warnings = warnings;
        auto model = makeModel();
        await(model->start());
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        QCOMPARE(model->messageText(), message);
        QCOMPARE(model->copyWarnings(), warnings);
        QVERIFY(m_faceGateCalls.isEmpty());
        QCOMPARE(model->producedYoutubeMD(), std::optional(file(u"youtube.md"_s)));
    }

    void consentHintJoinsTheMessage()
    {
        m_portrait = file(u"me.jpg"_s);
        // The prepared run would offer cand_1.png, yet the phase must end without candidates and
        // give the hint as its reason.
        m_publish->thumbnails()->setNeedsImages(true);
        auto model = makeModel();
        await(model->start());
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        QVERIFY(model->thumbnailCandidates().isEmpty());
        QCOMPARE(model->messageText(),
                 u"youtube.md created (no thumbnail candidate: the prompt is in youtube.md). "_s +
                     PublishModel::thumbnailNeedsImagesHint());
    }

    void aThumbnailRunWithoutCandidateSaysWhy_data()
    {
        // The kind travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("note");
        const QString refused =
            u"No image endpoint made a picture, so a fallback thumbnail was composed from "
            u"the portrait: The image endpoint refused the request: HTTP 404 (not_found)."_s;
        // A skipped run explains itself through its warnings, a failed one through its error. The
        // test feeds the note in by the matching way, and both must end up after the same base
        // message.
        QTest::newRow("fallback picture") << int(PublishModel::ThumbnailStepKind::Skipped) << refused;
        QTest::newRow("failed") << int(PublishModel::ThumbnailStepKind::Failed)
                                << u"The thumbnail run failed: no portrait"_s;
    }
    void aThumbnailRunWithoutCandidateSaysWhy()
    {
        QFETCH(int, end);
        QFETCH(QString, note);
        m_portrait = file(u"me.jpg"_s);
        m_candidates.clear();
        m_scores.clear();
        const auto kind = PublishModel::ThumbnailStepKind(end);
        if (kind == PublishModel::ThumbnailStepKind::Failed) {
            // Only the detail of this error reaches the message; the helper's name does not.
            m_thumbnailEnd = PublishModel::ThumbnailState::failed(
                EngineError::launchFailed(u"helpers.thumbnail"_s, u"no portrait"_s));
        } else {
            m_thumbnailEnd = PublishModel::ThumbnailState(kind);
            m_thumbnailWarnings = {note};
        }
        auto model = makeModel();
        await(model->start());
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        QCOMPARE(model->messageText(),
                 u"youtube.md created (no thumbnail candidate: the prompt is in youtube.md). "_s + note);
    }

    void assetsOutcome_data()
    {
        QTest::addColumn<int>("state");
        // The column holds the whole phase state, so the comparison covers the error as well as
        // the kind.
        QTest::addColumn<CopilotPublishModel::PublishPhaseState>("phase");
        const EngineError error = EngineError::helper(u"youtube_assets"_s, u"boom"_s, true);
        // A run that returns while still idle has reached no end. It must not pass for a success,
        // so the phase fails with an error that says so.
        QTest::newRow("no final state")
            << int(Assets::Idle)
            << CopilotPublishModel::PublishPhaseState::failed(EngineError::launchFailed(
                   u"helpers.youtube_assets"_s, u"youtube_assets reached no final state"_s));
        QTest::newRow("not approved")
            << int(Assets::NotApproved)
            << CopilotPublishModel::PublishPhaseState(CopilotPublishModelPhase::NotApproved);
        QTest::newRow("failed") << int(Assets::Failed)
                                << CopilotPublishModel::PublishPhaseState::failed(error);
    }
    void assetsOutcome()
    {
        QFETCH(int, state);
        QFETCH(CopilotPublishModel::PublishPhaseState, phase);
        m_assets->outcome.state = Assets(state);
        m_assets->outcome.error = phase.error();
        // Has to be announced before the run, and the test fails if the line does not come. The
        // logged text carries a placeholder instead of the error's detail.
        if (Assets(state) == Assets::Failed)
            QTest::ignoreMessage(QtCriticalMsg, "copilot publish: youtube.md failed: <private>");
        auto model = makeModel();
        await(model->start());
        QCOMPARE(model->phase(), phase);
        // The progress text stays, and nothing of the run is read.
        QCOMPARE(model->message(), std::optional(u"Creating youtube.md…"_s));
        QCOMPARE(model->youtubeMarkdownPreview(), std::optional<QString>());
    }

    // Three separate refusals, by mode, approval and consent. The run counter of the shared fake
    // stays at 0 throughout, which shows that each check comes before generation.
    void refusedBeforeGenerating()
    {
        setModes(preferences::PublishPhaseMode::skip, preferences::AutonomyLevel::standard);
        auto skipped = makeModel();
        await(skipped->start());
        QCOMPARE(skipped->phaseKind(), CopilotPublishModelPhase::Skipped);
        QCOMPARE(skipped->message(), std::optional(u"Publish phase skipped."_s));
        QCOMPARE(m_assets->runs, 0);

        setModes(preferences::PublishPhaseMode::confirm, preferences::AutonomyLevel::standard);
        // Set up by hand because makeModel builds only approved phases.
        CopilotPublishModel::Setup setup;
        setup.folder = support::EditFolder(edit());
        setup.isApproved = [] { return false; };
        setup.settings = m_settings.get();
        setup.assets = m_assets->driver();
        setup.publishModel = m_publish.get();
        CopilotPublishModel unapproved(offlineEngine(m_dir->path()), std::move(setup));
        await(unapproved.start());
        QCOMPARE(unapproved.phaseKind(), CopilotPublishModelPhase::NotApproved);
        QCOMPARE(m_assets->runs, 0);

        // A cloud route without consent: idle, silently.
        m_route = PublishCopyRoute::engineEndpoint(u"https://copy.example.org/v1"_s, u"m"_s, std::nullopt);
        auto unconsented = makeModel();
        await(unconsented->start());
        QCOMPARE(unconsented->phaseKind(), CopilotPublishModelPhase::Idle);
        QCOMPARE(unconsented->message(), std::optional<QString>());
        QCOMPARE(m_assets->runs, 0);
    }

    void consentWithdrawnWhileGenerating()
    {
        m_route = PublishCopyRoute::engineEndpoint(u"https://copy.example.org/v1"_s, u"m"_s, std::nullopt);
        // Consent is stored per destination, as a list of keys. Entering this route's own key lets
        // the run begin.
        const QString entry = m_route.consentDestination()->key();
        m_settings->assistant()->setCopilotCloudConsent({entry});
        // Takes the consent back in the middle of the run, after the check at the start has
        // passed. The phase has to check again afterwards.
        m_assets->whileRunning = [this] { m_settings->assistant()->setCopilotCloudConsent({}); };
        auto model = makeModel();
        await(model->start());
        QCOMPARE(m_assets->runs, 1);
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Idle);
        // A youtube.md does exist in the folder, so an empty preview shows that the result was not
        // read once the consent was gone.
        QCOMPARE(model->youtubeMarkdownPreview(), std::optional<QString>());
    }

    void cancelWhileGenerating_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<qint64>("copyAge"); // seconds after the cut
        QTest::addColumn<CopilotPublishModelPhase>("phase");
        // The folder holds a copy newer than the cut, but this model did not produce it, so
        // cancelling goes back to idle. Done needs both an earlier run of the same model and a
        // copy that is newer than the cut.
        QTest::newRow("never produced") << false << qint64(60) << CopilotPublishModelPhase::Idle;
        QTest::newRow("earlier copy still newer than the cut")
            << true << qint64(60) << CopilotPublishModelPhase::Done;
        QTest::newRow("earlier copy older than the cut")
            << true << qint64(-60) << CopilotPublishModelPhase::Idle;
    }
    void cancelWhileGenerating()
    {
        QFETCH(bool, earlierRun);
        QFETCH(qint64, copyAge);
        QFETCH(CopilotPublishModelPhase, phase);
        auto model = makeModel();
        // This run is not held and has no portrait, so it goes straight to done. The hold is set
        // only afterwards.
        if (earlierRun) {
            await(model->start());
            QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        }
        QVERIFY(setModified(u"youtube.md"_s, copyAge));
        m_assets->hold = true;
        // Must exist before the start, because the held run sends its signal while start is still
        // being called.
        QSignalSpy started(m_assets.get(), &FakeAssets::started);
        bool ended = false;
        // The lambda has no captures and takes references instead: captures would vanish with the
        // temporary lambda while the coroutine is still suspended. The model and the flag live on
        // in the test, which waits for the flag before it returns.
        [](CopilotPublishModel &m, bool &flag) -> QCoro::Task<> {
            QCoro::Task<> running = m.start();
            co_await std::move(running);
            flag = true;
        }(*model, ended);
        QTRY_COMPARE(started.count(), 1);
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Generating);
        // A second start while generating changes nothing.
        await(model->start());
        // Only the earlier run, if there was one, and the held run are counted.
        QCOMPARE(m_assets->runs, earlierRun ? 2 : 1);

        model->cancel();
        // Checked before the event loop runs again: cancel sets the phase itself and does not
        // leave that to the stopped run.
        QCOMPARE(model->phaseKind(), phase);
        QCOMPARE(model->message(), std::optional<QString>());
        QTRY_VERIFY(ended);
        // The late end of the stopped run changed nothing.
        QCOMPARE(model->phaseKind(), phase);
    }

    void confirmOutsideWaitingDoesNothing()
    {
        auto model = makeModel();
        // No run has taken place, so there is no open question that the picture could answer.
        await(model->confirmImage(file(u"cand_1.png"_s)));
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Idle);
        QCOMPARE(m_publish->thumbnailURL(), std::optional<QString>());
    }

    void skipAndReset()
    {
        m_portrait = file(u"me.jpg"_s);
        auto model = makeModel();
        await(model->start());
        // With the default settings a score of 0.95 still leads to a question, so there is
        // something to skip.
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::AwaitingImageConfirm);
        model->skip();
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Skipped);
        QCOMPARE(model->message(), std::optional(u"Publish phase skipped."_s));

        model->reset();
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Idle);
        QVERIFY(model->thumbnailCandidates().isEmpty());
        // Reset also forgets what the run found, not just its phase: the produced file, the
        // portrait and the episode.
        QCOMPARE(model->producedYoutubeMD(), std::optional<QString>());
        QCOMPARE(model->referencePortrait(), std::optional<QString>());
        QCOMPARE(model->episode(), std::optional<int>());

        // A new run starts clean: no pictures of the earlier one.
        m_portrait.reset();
        // The portrait is looked up anew for the retry. With none left the phase ends on
        // youtube.md alone and shows no candidates.
        await(model->retry());
        QCOMPARE(model->phaseKind(), CopilotPublishModelPhase::Done);
        QVERIFY(model->thumbnailCandidates().isEmpty());
    }

    void makesItsOwnPublishingModelOnlyWithoutALinkedOne()
    {
        auto linked = makeModel(true);
        QCOMPARE(linked->publishModel(), m_publish.get());
        auto own = makeModel(false);
        QVERIFY(own->publishModel());
        QVERIFY(own->publishModel() != m_publish.get());
        // The phase is the parent of the model it makes, so Qt deletes the two together. A linked
        // model stays with its owner.
        QCOMPARE(own->publishModel()->parent(), own.get());
        QCOMPARE(own->publishModel()->folder().path(), QDir::cleanPath(edit()));
    }

    // Without a driver of its own the phase runs the real youtube.md step and the publishing
    // model's own thumbnail run.
    void withoutDriversTheRealModelsDoTheWork()
    {
        setModes(preferences::PublishPhaseMode::confirm, preferences::AutonomyLevel::automatic);
        // Removes the prepared copy, so a youtube.md found later can only come from the script.
        QVERIFY(QFile::remove(file(u"youtube.md"_s)));
        QVERIFY(writeFile(file(u"transcript.clean.json"_s), R"({"words":[]})"));
        // The second argument names the module. After the shift, the second of the remaining
        // arguments is a path whose folder receives youtube.md. Other modules exit with success
        // and produce nothing.
        FakeEngine engine(R"SH(module=$2
shift 2
echo "$module $*" >> "$(dirname "$0")/calls"
if [ "$module" = helpers.youtube_assets ]; then
  printf 'TITLE\nNew title\n' > "$(dirname "$2")/youtube.md"
fi
exit 0
)SH");
        // Declared before the model, which is given a pointer to it: locals are destroyed in
        // reverse order, so the registry outlives the model.
        ActiveJobRegistry registry;
        CopilotPublishModel::Setup setup;
        setup.folder = support::EditFolder(edit());
        setup.transcript = file(u"transcript.clean.json"_s);
        setup.isApproved = [] { return true; };
        setup.copyRoute = [this] { return m_route; };
        setup.settings = m_settings.get();
        setup.publishModel = m_publish.get();
        setup.registry = &registry;
        setup.pollInterval = 0.02;
        setup.portraitLookup = [this] { return m_portrait; };
        setup.episodeLookup = [](const QString &) { return std::optional<int>(7); };
        CopilotPublishModel model(EngineClient(engine.runner(30, 2), QString()), std::move(setup));
        QVERIFY(model.assetsModel());
        QVERIFY(registry.models().contains(model.assetsModel()));
        // Set after the model was built, which works because the lookup reads the member when it
        // is called.
        m_portrait = file(u"me.jpg"_s);

        await(model.start());
        QCOMPARE(model.producedYoutubeMD(), std::optional(file(u"youtube.md"_s)));
        QCOMPARE(model.youtubeMarkdownPreview(), std::optional(u"TITLE\nNew title\n"_s));
        // The form reads the title under the heading TITLE just as it does under TITEL in the
        // other tests.
        QCOMPARE(m_publish->title(), u"New title"_s);
        // The publishing model's own run was asked and refused: the image service has no consent.
        QVERIFY(m_publish->thumbnailConsentNeeded().has_value());
        // A refused thumbnail run does not fail the phase: the new youtube.md is enough for done.
        QCOMPARE(model.phaseKind(), CopilotPublishModelPhase::Done);
    }
};

LUMVARDE_TEST(CopilotPublishModelTest)
#include "CopilotPublishModelTest.moc"
