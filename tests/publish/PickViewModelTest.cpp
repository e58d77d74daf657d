/*
 * Checks the model behind the thumbnail pick, from the user's choice to the files in the edit
 * folder and the arguments the engine gets. Some tests put the thumbnail step into a state
 * directly with settle(), others let the fake engine run and read its "calls" file. Engine runs,
 * folder reads and pool copies end later through the event loop, so their results are waited for,
 * and a signal spy is made before the action it watches. A later run of the application is played
 * by a second model and pick over the same folder.
 */
#include "PickFixture.h"
#include "TestMain.h"

#include "publish/PortraitPoolFiles.h"
#include "publish/ThumbnailRecord.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using Kind = PublishModel::ThumbnailStepKind;

namespace {

// Leaves out the temporary folder, whose path differs from run to run, and keeps the order of the
// list.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QFileInfo(path).fileName());
    return out;
}

// A failure needs an error to show, so it cannot be made from the kind alone; the other kinds
// convert to a state as they are.
PublishModel::ThumbnailState stateOf(Kind kind)
{
    if (kind == Kind::Failed)
        return PublishModel::ThumbnailState::failed(EngineError::appRefusal(u"thumbnail"_s, u"It broke."_s));
    return kind;
}

} // namespace

// The fixture gives each test its own folder, settings and engine. The environment belongs to the
// whole process, so init() and cleanup() set and restore it around each test and each data row.
class PickViewModelTest : public QObject
{
    Q_OBJECT

    TempDir m_config;
    std::unique_ptr<EnvironmentOverride> m_configHome;
    std::unique_ptr<EnvironmentOverride> m_series;

private Q_SLOTS:
    // No series file anywhere unless a test names one.
    void init()
    {
        // Points at a temporary folder, so the configuration of whoever runs the tests has no say
        // in the results.
        m_configHome = std::make_unique<EnvironmentOverride>("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_series = std::make_unique<EnvironmentOverride>("LUMVARDE_SERIES", QByteArray());
    }
    // Qt Test calls this after a failed test as well. The overrides are undone in the reverse
    // order of their making.
    void cleanup()
    {
        m_series.reset();
        m_configHome.reset();
    }

    // Candidates alone do not bring up their row: with Idle they stay unseen, and Ready without
    // any shows no row either.
    void runRow_data()
    {
        QTest::addColumn<Kind>("state");
        QTest::addColumn<bool>("withCandidates");
        QTest::addColumn<PickResults::RunRow>("row");
        QTest::newRow("idle") << Kind::Idle << true << PickResults::RunRow::None;
        QTest::newRow("running") << Kind::Running << false << PickResults::RunRow::Running;
        QTest::newRow("ready with candidates") << Kind::Ready << true << PickResults::RunRow::Candidates;
        QTest::newRow("ready without candidates") << Kind::Ready << false << PickResults::RunRow::None;
        QTest::newRow("skipped") << Kind::Skipped << false << PickResults::RunRow::Skipped;
        QTest::newRow("failed") << Kind::Failed << false << PickResults::RunRow::Failed;
    }
    void runRow()
    {
        QFETCH(Kind, state);
        QFETCH(bool, withCandidates);
        QFETCH(PickResults::RunRow, row);
        PickFixture f;
        if (withCandidates)
            f.model->thumbnails()->setCandidates({f.fixture.file(u"candidate_1.png"_s)});
        // Brings the step into the state without an engine, so even Running can be checked with no
        // process behind it.
        f.model->thumbnails()->settle(stateOf(state));
        QCOMPARE(f.pick->results()->runRow(), row);
        // The error's own text reaches the row for a failure, and no text is left over in other
        // states.
        QCOMPARE(f.pick->results()->failedText(), state == Kind::Failed ? u"It broke."_s : QString());
        // The emergency fallback belongs to a run that did not give a usable picture.
        QCOMPARE(f.pick->emergencyRowVisible(), state == Kind::Failed || state == Kind::Skipped);
        // No portrait was chosen in this fixture, which keeps this action off in every state; the
        // AI run depends only on no other run going on.
        QCOMPARE(f.pick->realPortraitEnabled(), false);
        QCOMPARE(f.pick->aiEnabled(), state != Kind::Running);
    }

    // Both rows end in the same kind, Skipped; the missing key hint alone decides which headline
    // is shown.
    void skippedTexts_data()
    {
        QTest::addColumn<bool>("noKey");
        QTest::addColumn<QString>("headline");
        QTest::newRow("no key") << true << u"OPENROUTER_API_KEY missing: image generation skipped"_s;
        QTest::newRow("dependencies") << false << u"Face gate skipped: dependencies missing"_s;
    }
    void skippedTexts()
    {
        QFETCH(bool, noKey);
        QFETCH(QString, headline);
        PickFixture f;
        f.model->thumbnails()->setNoKeyHint(noKey);
        f.model->thumbnails()->settle(Kind::Skipped);
        QCOMPARE(f.pick->results()->skippedHeadline(), headline);
        // The closing advice is a sentence of its own in one text and the end of a longer one in
        // the other, so either first letter is accepted.
        QVERIFY(f.pick->results()->skippedDetail().endsWith(u"Or use safe mode for zero drift."_s) ||
                f.pick->results()->skippedDetail().endsWith(u"or use safe mode for zero drift."_s));
    }

    // The warning looks at the raw score and the caption at the rounded one. So 0.599 reads 60%
    // and is weak all the same, because it is below 0.6.
    void captions_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("caption"); // empty: the file name stands
        QTest::addColumn<bool>("weak");
        QTest::newRow("0.6 is not weak") << 0.6 << u"Similarity 60%"_s << false;
        QTest::newRow("0.59") << 0.59 << u"Similarity 59%"_s << true;
        QTest::newRow("0.599 rounds up, still weak") << 0.599 << u"Similarity 60%"_s << true;
        QTest::newRow("0.875 rounds away from zero") << 0.875 << u"Similarity 88%"_s << false;
        // 12.5 becomes 13; rounding halves to the even number would give 12.
        QTest::newRow("0.125") << 0.125 << u"Similarity 13%"_s << true;
        // A value that is not finite counts as no score at all: no percentage, and no warning
        // either.
        QTest::newRow("not a number") << std::nan("") << QString() << false;
        QTest::newRow("infinite") << HUGE_VAL << QString() << false;
    }
    void captions()
    {
        QFETCH(double, score);
        QFETCH(QString, caption);
        QFETCH(bool, weak);
        PickFixture f;
        const QString scored = f.fixture.file(u"candidate_1.png"_s);
        const QString unscored = f.fixture.file(u"candidate_2.png"_s);
        f.model->thumbnails()->setCandidates({scored, unscored});
        // One score for two candidates: scores belong to candidates by position, so the second is
        // left without one.
        f.model->thumbnails()->setScores({score});
        f.model->thumbnails()->settle(Kind::Ready);
        const QVariantList cells = f.pick->results()->candidates();
        QCOMPARE(cells.size(), 2);
        const QVariantMap first = cells[0].toMap();
        QCOMPARE(first[u"scored"_s].toBool(), !caption.isEmpty());
        QCOMPARE(first[u"similarity"_s].toString(), caption);
        QCOMPARE(first[u"weak"_s].toBool(), weak);
        QCOMPARE(first[u"fileName"_s].toString(), u"candidate_1.png"_s);
        // The notice and the percentage exclude each other, so a cell shows just one of them.
        QCOMPARE(first[u"unchecked"_s].toString(), caption.isEmpty() ? u"Face not checked"_s : QString());
        // A candidate without a score is shown by its name, and says that its face was not checked.
        QVERIFY(!cells[1].toMap()[u"scored"_s].toBool());
        QCOMPARE(cells[1].toMap()[u"fileName"_s].toString(), u"candidate_2.png"_s);
        QCOMPARE(cells[1].toMap()[u"unchecked"_s].toString(), u"Face not checked"_s);
    }

    // The candidate cells are rows of a list model: scores arriving for shown candidates change
    // those rows in place, and a new run's candidates replace them, so the row keeps its cells.
    void candidateRowsChangeInPlace()
    {
        PickFixture f;
        ui::RecordListModel *rows = f.pick->results()->candidateList();
        // Watches the model for the rest of the test and fails it when the signals do not fit the
        // rows.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString first = f.fixture.file(u"candidate_1.png"_s);
        const QString second = f.fixture.file(u"candidate_2.png"_s);
        f.model->thumbnails()->setCandidates({first, second});
        f.model->thumbnails()->settle(Kind::Running);
        QCOMPARE(rows->rowCount(), 2);
        QVERIFY(!rows->get(0)[u"scored"_s].toBool());

        // The spies start after the first fill, so they count only what the arriving scores cause.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        f.model->thumbnails()->setScores({0.875, 0.125});
        f.model->thumbnails()->settle(Kind::Ready);
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 0);
        // With no reset and no insertion, dataChanged is the one sign by which a view learns of
        // the scores.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(rows->get(0)[u"similarity"_s].toString(), u"Similarity 88%"_s);
        QVERIFY(rows->get(1)[u"weak"_s].toBool());

        // An emptied list has to take its rows away too, or the old pictures would stay on show.
        f.model->thumbnails()->setCandidates({});
        QCOMPARE(rows->rowCount(), 0);
    }

    // A pick made during a run is shown like any other, but the record in the folder is left as it
    // was.
    void pickingRecordsTheCandidateOnlyOutsideARun_data()
    {
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("after the run") << false;
        QTest::newRow("during a run") << true;
    }
    void pickingRecordsTheCandidateOnlyOutsideARun()
    {
        QFETCH(bool, duringRun);
        PickFixture f;
        // The record's own cut is "old" and each candidate has another, so the test can see whose
        // values end up on top: picking the second has to turn "old" into "bbb".
        const QByteArray record =
            R"({"file": "thumbnail.png", "edl_sha256": "old", "candidates": [)"
            R"({"file": "candidate_1.png", "edl_sha256": "aaa", "quality_tier": "series"},)"
            R"({"file": "candidate_2.png", "edl_sha256": "bbb", "quality_tier": "series"}]})";
        QVERIFY(f.fixture.put(u"thumbnail.json"_s, record));
        const QString second = f.fixture.file(u"candidate_2.png"_s);
        QVERIFY(f.fixture.put(u"candidate_2.png"_s, readFile(astronaut)));
        f.model->thumbnails()->setCandidates({f.fixture.file(u"candidate_1.png"_s), second});
        f.model->thumbnails()->settle(duringRun ? Kind::Running : Kind::Ready);
        QSignalSpy restarted(f.pick.get(), &ThumbnailPickViewModel::restarted);

        f.pick->pickPicture(second);

        // The picture is chosen at once in both rows; only the writing of the record depends on
        // the run.
        QCOMPARE(f.model->thumbnailURL(), std::optional<QString>(second));
        QVERIFY(f.pick->chosen());
        QCOMPARE(restarted.size(), 1);
        if (duringRun) {
            QCOMPARE(readFile(f.fixture.file(u"thumbnail.json"_s)), record);
        } else {
            // The record is written after pickPicture() has returned, so the test waits until its
            // bytes differ before parsing it.
            QTRY_VERIFY(readFile(f.fixture.file(u"thumbnail.json"_s)) != record);
            const nlohmann::json json = jsonread::parse(readFile(f.fixture.file(u"thumbnail.json"_s)));
            QCOMPARE(json.at("file").get<std::string>(), "candidate_2.png");
            QCOMPARE(json.at("edl_sha256").get<std::string>(), "bbb");
        }
    }

    void portraitPool()
    {
        PickFixture f;
        // Empty: the header asks for a portrait, nothing is chosen.
        f.pick->portraitSectionShown();
        // Showing the section is what creates the folder; nothing before this line made it.
        QVERIFY(QFileInfo(f.pool()).isDir());
        QVERIFY(f.pick->portraitPool().isEmpty());
        QCOMPARE(f.pick->referencePortraitText(),
                 u"Pick a portrait from the pool (guards against face drift)"_s);
        QVERIFY(f.pick->portraitHintVisible());

        // One portrait is chosen when the section shows.
        QVERIFY(writeFile(f.pool() + u"/face.PNG"_s, readFile(astronaut)));
        f.pick->portraitSectionShown();
        // The extension in capitals counts as a picture too.
        QCOMPARE(names(f.pick->portraitPool()), QStringList{u"face.PNG"_s});
        // With a single portrait there is nothing to decide, so it is taken without a click.
        QCOMPARE(f.pick->referencePortrait(), f.pool() + u"/face.PNG"_s);
        QCOMPARE(f.pick->referencePortraitText(), u"face.PNG"_s);
        QVERIFY(f.pick->realPortraitEnabled());
    }

    void poolOrderAndExtensions()
    {
        PickFixture f;
        TempDir picked;
        // All four files hold the same picture bytes, so differences in the outcome come from the
        // name alone.
        for (const QString &name : {u"a.png"_s, u"B.png"_s, u"face.heic"_s, u"c.webp"_s})
            QVERIFY(writeFile(picked.filePath(name), readFile(chelsea)));
        QSignalSpy updated(f.pick.get(), &ThumbnailPickViewModel::poolUpdated);
        f.pick->addPathsToPortraitPool({picked.filePath(u"a.png"_s), picked.filePath(u"B.png"_s),
                                        picked.filePath(u"face.heic"_s), picked.filePath(u"c.webp"_s)});
        // The whole batch is announced by one signal, not one for each file.
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 30000);
        // Capitals sort before small letters, so B.png precedes a.png. The heic file is missing
        // from the list although it was copied, as the next line checks.
        QCOMPARE(names(f.pick->portraitPool()), (QStringList{u"B.png"_s, u"a.png"_s, u"c.webp"_s}));
        QVERIFY(QFileInfo::exists(f.pool() + u"/face.heic"_s));
        QCOMPARE(f.pick->portraitPoolError(), QString());
        // Two or more: nothing is chosen for the user.
        f.pick->portraitSectionShown();
        QCOMPARE(f.pick->referencePortrait(), QString());
    }

    // Adding the pool's own file again leaves it whole; a copy that fails leaves the old portrait of
    // that name, and the other files are still copied.
    void addingNeverLosesAPortrait()
    {
        PickFixture f;
        QVERIFY(QDir().mkpath(f.pool()));
        const QString own = f.pool() + u"/me.png"_s;
        QVERIFY(writeFile(own, readFile(astronaut)));
        QSignalSpy updated(f.pick.get(), &ThumbnailPickViewModel::poolUpdated);
        // Source and target are the same file here. A copy that opened its target for writing
        // first would empty the portrait before reading it.
        f.pick->addPathsToPortraitPool({own});
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 30000);
        QCOMPARE(readFile(own), readFile(astronaut));
        QCOMPARE(f.pick->portraitPoolError(), QString());

        TempDir picked;
        // A folder where a picture was expected cannot be read as one.
        QVERIFY(QDir().mkpath(picked.filePath(u"me.png"_s)));
        QVERIFY(writeFile(picked.filePath(u"new.jpg"_s), readFile(chelsea)));
        f.pick->addPathsToPortraitPool({picked.filePath(u"me.png"_s), picked.filePath(u"new.jpg"_s)});
        // The spy has counted the first addition already, so this batch brings it to 2.
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 2, 30000);
        QCOMPARE(readFile(own), readFile(astronaut));
        QCOMPARE(names(f.pick->portraitPool()), (QStringList{u"me.png"_s, u"new.jpg"_s}));
        // The message begins with the name of the file that failed, so the user can tell it from
        // those that were copied.
        QVERIFY2(f.pick->portraitPoolError().startsWith(u"Copying failed: me.png: "_s),
                 qPrintable(f.pick->portraitPoolError()));
        QVERIFY(!f.pick->portraitPoolError().contains(u"new.jpg"_s));
        // Hidden files are listed as well, so a partial copy left under a temporary name would be
        // found.
        const QStringList leftovers = QDir(f.pool()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, (QStringList{u"me.png"_s, u"new.jpg"_s}));
    }

    void poolFolderErrors()
    {
        PickFixture f;
        // With no location there is no path to try, so the message differs from that of a folder
        // that cannot be made.
        f.pick->setPoolLocation(std::nullopt);
        QVERIFY(!f.pick->preparePoolFolder());
        QCOMPARE(f.pick->portraitPoolError(), u"Lumvarde's data folder is not available."_s);

        const QString blocked = f.scratch.filePath(u"file"_s);
        QVERIFY(writeFile(blocked, "x"));
        // A folder cannot be made beneath a plain file. This holds whatever rights the user
        // running the test has, which a write-protected folder would not ensure.
        f.pick->setPoolLocation(blocked + u"/portraits"_s);
        f.pick->portraitSectionShown();
        QVERIFY(f.pick->portraitPoolError().startsWith(u"Pool folder could not be created: "_s));
    }

    void actionsWithoutPortrait()
    {
        PickFixture f;
        QVERIFY(!f.pick->realPortraitEnabled());
        QVERIFY(!f.pick->backgroundEnabled());
        QVERIFY(f.pick->aiEnabled());
        QCOMPARE(f.pick->backgroundButtonText(), u"Choose background…"_s);
        // The three actions are called directly, as if a button had been pressed in spite of its
        // state, and none of them may start a run.
        f.pick->runAi();
        f.pick->runSafeMode();
        f.pick->chooseBackground(chelsea);
        QCOMPARE(f.model->thumbnails()->kind(), Kind::Idle);
        // A refused background is not kept either, so it cannot turn up in a later run.
        QCOMPARE(f.pick->safeModeBackground(), QString());
        // The engine's script creates this file with its first call, so its absence means that no
        // call was made.
        QVERIFY(!QFileInfo::exists(f.calls()));
    }

    // Choosing a background is itself a start of the safe mode. The second run names no picture
    // and has to use the one chosen before.
    void backgroundStartsSafeModeAndStays()
    {
        PickFixture f;
        f.pick->chooseReferencePortrait(astronaut);
        f.pick->chooseBackground(chelsea);
        QCOMPARE(f.pick->backgroundButtonText(), u"Change background…"_s);
        QCOMPARE(f.pick->safeModeBackground(), chelsea);
        QTRY_COMPARE_WITH_TIMEOUT(f.callLines().size(), 1, 60000);
        // The call is noted at the start of the engine's script, so a line in the file does not
        // mean the run is over; the next start waits for its end.
        f.waitWhileRunning();
        f.pick->runSafeMode();
        QTRY_COMPARE_WITH_TIMEOUT(f.callLines().size(), 2, 60000);
        f.waitWhileRunning();
        for (const QString &call : f.callLines()) {
            // The script's echo joins the arguments with single spaces, so an option and its value
            // can be searched for as one piece of text.
            QVERIFY2(call.contains(u"--safe-mode"_s) && call.contains(u"--background "_s + chelsea) &&
                         call.contains(u"--quality-tier safe"_s),
                     qPrintable(call));
        }
    }

    void emergencyFallbackHasNoBackground()
    {
        PickFixture f;
        f.pick->chooseReferencePortrait(astronaut);
        f.pick->runEmergencyFallback(); // not offered in the idle state
        QVERIFY(!QFileInfo::exists(f.calls()));
        // The fallback is offered after a skipped or failed run, so the state is set by hand to
        // make the same call count this time.
        f.model->thumbnails()->settle(Kind::Skipped);
        QVERIFY(f.pick->emergencyFallbackEnabled());
        f.pick->runEmergencyFallback();
        QTRY_COMPARE_WITH_TIMEOUT(f.callLines().size(), 1, 60000);
        f.waitWhileRunning();
        const QString call = f.callLines().first();
        // The engine is told to find a background itself, and the tier differs from the "safe" one
        // of the normal safe mode.
        QVERIFY2(call.contains(u"--background auto"_s) && call.contains(u"--quality-tier emergency"_s),
                 qPrintable(call));
    }

    void consentAlert_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("allow starts the AI run") << true;
        QTest::newRow("cancel starts nothing") << false;
    }
    void consentAlert()
    {
        QFETCH(bool, allow);
        PickFixture f;
        f.settings->assistant()->setCopilotSendsFrames(true);
        f.pick->chooseReferencePortrait(astronaut);
        // Taken from the settings in use, so the consent is given for the very destination the run
        // would send to.
        const AssistantDestination destination = f.settings->assistant()->imageGenDestination();
        // Raises the question without a run before it; the alert follows the state of the
        // publishing model.
        f.model->thumbnails()->setConsentNeeded(destination);
        QVERIFY(f.pick->alert()->presented());
        QVERIFY(f.pick->alert()->title().startsWith(u"Allow requests to "_s));
        if (allow)
            f.pick->alert()->allow();
        else
            f.pick->alert()->cancel();
        QVERIFY(!f.pick->alert()->presented());
        // Either answer clears the question, so it is not put again for the same request.
        QCOMPARE(f.model->thumbnailConsentNeeded(), std::nullopt);
        // The answer starts the run at once or not at all.
        QCOMPARE(f.model->thumbnails()->kind() == PublishModel::ThumbnailStepKind::Running, allow);
        if (allow) {
            // The permission is written into the settings, not just used for this one run.
            QVERIFY(f.settings->assistant()->assistantConsentDestinations().contains(destination));
            QTRY_COMPARE_WITH_TIMEOUT(f.callLines().size(), 1, 60000);
            QVERIFY(f.callLines().first().contains(u"--face-gate"_s));
            f.waitWhileRunning();
        } else {
            // A refusal must not reach the engine at all, and the missing file shows that it did
            // not.
            QVERIFY(!QFileInfo::exists(f.calls()));
        }
    }

    void episodeField()
    {
        PickFixture f;
        const QString series = f.scratch.filePath(u"series.json"_s);
        QVERIFY(writeFile(series,
                          R"({"series": {"episode_badge": "Folge {nr}"},)"
                          R"( "episodes": [{"nr": 40, "video_id": "a"}, {"nr": 41, "video_id": "b"}]})"));
        // Replaces the override of init() for this test; it is undone at the end of the function,
        // before cleanup() restores the outer one.
        EnvironmentOverride seriesFile("LUMVARDE_SERIES", series.toUtf8());
        f.pick->episodeSectionShown();
        // The suggestion is one more than the highest number in the series file: 41 gives 42.
        QTRY_COMPARE(f.pick->episodePlaceholder(), u"Suggestion: 42"_s);
        QCOMPARE(f.pick->episodeText(), QString());
        // A suggestion is only a placeholder, so nothing is written until the user enters a
        // number.
        QVERIFY(!QFileInfo::exists(f.fixture.file(u"episode.json"_s)));

        f.pick->editEpisodeText(u"7"_s);
        // The number goes into the series file's pattern, "Folge {nr}", and gives "Folge 7".
        QTRY_COMPARE(f.pick->overlayBadge(), u"Folge 7"_s);
        QCOMPARE(jsonread::parse(readFile(f.fixture.file(u"episode.json"_s))).at("episode_nr").get<int>(), 7);
        // Entering 0 keeps the file; clearing deletes it and leaves the badge.
        f.pick->editEpisodeText(u"0"_s);
        f.pick->editEpisodeText(QString());
        QTRY_VERIFY(!QFileInfo::exists(f.fixture.file(u"episode.json"_s)));
        QCOMPARE(f.pick->overlayBadge(), u"Folge 7"_s);
    }

    void episodeFromTheFolderName()
    {
        TempDir root;
        // The number is taken from the end of the folder's name: "ep12" gives 12.
        const QString edit = root.filePath(u"ep12"_s);
        QVERIFY(QDir().mkpath(edit));
        PickFixture f;
        PublishModel::Setup setup = f.fixture.setup();
        setup.folder = support::EditFolder(edit);
        setup.settings = f.settings.get();
        PublishModel model(EngineClient(f.engine->runner(), QString()), setup);
        f.pick->setModel(&model);
        f.pick->episodeSectionShown();
        QTRY_COMPARE(f.pick->episodeText(), u"12"_s);
        // No series file is set here, so the badge has the built-in form, a hash sign and the
        // number.
        QTRY_COMPARE(f.pick->overlayBadge(), u"#12"_s);
        // Unlike a mere suggestion, a number found in the folder's name is saved.
        QVERIFY(QFileInfo::exists(edit + u"/episode.json"_s));
        // The pick belongs to the fixture and outlives this local model, so it has to let go of it
        // first.
        f.pick->setModel(nullptr);
    }

    void references()
    {
        PickFixture f;
        const QString series = f.scratch.filePath(u"series.json"_s);
        QVERIFY(writeFile(series,
                          R"({"episodes": [{"nr": 1, "video_id": "vid1"}, {"nr": 2, "video_id": "vid2"},)"
                          R"( {"nr": 3, "video_id": "vid3"}]})"));
        EnvironmentOverride seriesFile("LUMVARDE_SERIES", series.toUtf8());
        const QString cache = f.scratch.filePath(u"reference-cache"_s);
        // Two of the three episodes are in the cache, which leaves vid1 as the one still to be
        // loaded.
        QVERIFY(writeFile(cache + u"/vid3.jpg"_s, readFile(chelsea)));
        QVERIFY(writeFile(cache + u"/vid2.jpg"_s, readFile(chelsea)));
        QSignalSpy changed(f.pick.get(), &ThumbnailPickViewModel::referencesChanged);
        f.pick->referenceStripShown();
        // The cached pictures are shown without any request; the load button stays as long as one
        // is missing.
        QTRY_COMPARE_WITH_TIMEOUT(f.pick->references().size(), 2, 30000);
        QVERIFY(f.pick->loadReferencesVisible());

        QStringList asked;
        // Takes the place of the network: it notes each address asked for and answers with a
        // picture at once.
        f.pick->setReferenceFetch([&asked](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            asked.append(url.toString());
            co_return readFile(chelsea);
        });
        QSignalSpy loaded(f.pick.get(), &ThumbnailPickViewModel::referencesLoaded);
        f.pick->loadPublishedThumbnails();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
        // Pictures already in the cache are not fetched again.
        QCOMPARE(asked, QStringList{u"https://i.ytimg.com/vi/vid1/maxresdefault.jpg"_s});
        QCOMPARE(f.pick->references().size(), 3);
        // The strip starts with the newest episode, so the one just loaded, number 1, does not
        // come first.
        QCOMPARE(f.pick->references().first().toMap()[u"episode"_s].toInt(), 3);
        QVERIFY(!f.pick->loadReferencesVisible());
    }

    void noSeriesFileNoStrip()
    {
        PickFixture f;
        f.pick->referenceStripShown();
        f.pick->loadPublishedThumbnails();
        // No series file means no episodes, so neither call has anything to show or to offer for
        // loading.
        QCOMPARE(f.pick->references().size(), 0);
        QVERIFY(!f.pick->loadReferencesVisible());
    }

    // The headline darkens and covers its half of the picture: a side that covers the face says so.
    void sideWarnings_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("warning");
        const QString coversRight =
            u"The text on the right covers the face in this picture. Choose Left to keep "
            u"the face clear."_s;
        const QString coversLeft =
            u"The text on the left covers the face in this picture. Choose Right to keep "
            u"the face clear."_s;
        const QString middle =
            u"The face fills the middle of this picture: the text covers part of it on either "
            u"side."_s;
        QTest::newRow("face right, text right") << 0.6 << 0.85 << u"right"_s << coversRight;
        QTest::newRow("face right, text left") << 0.6 << 0.85 << u"left"_s << QString();
        QTest::newRow("face left, text left") << 0.1 << 0.3 << u"left"_s << coversLeft;
        // The face reaches only 0.05 past the middle into the left half, too little for a warning.
        QTest::newRow("face a little over the middle") << 0.45 << 0.75 << u"left"_s << QString();
        // The face reaches 0.1 to both sides of the middle, so the warning cannot name a better
        // side.
        QTest::newRow("face in the middle") << 0.4 << 0.6 << u"right"_s << middle;
        // Two equal edges stand for no face, as the test makes a span only when right is greater
        // than left.
        QTest::newRow("no face") << 0.0 << 0.0 << u"right"_s << QString();
    }
    void sideWarnings()
    {
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(QString, side);
        QFETCH(QString, warning);
        const std::optional<thumbnails::FaceSpan> face =
            right > left ? std::optional(thumbnails::FaceSpan{left, right}) : std::nullopt;
        QCOMPARE(PickOverlayForm::sideWarningFor(side, face), warning);
    }

    // The face of the chosen picture is found on its own: the portrait on the right of a
    // thumbnail, as the safe mode places it, makes "Right" warn and "Left" not.
    void theChosenPicturesFaceDecidesTheWarning()
    {
        PickFixture f;
        QImage canvas(1280, 720, QImage::Format_RGB888);
        canvas.fill(QColor(38, 46, 62));
        QPainter painter(&canvas);
        // The portrait is as wide as it is high, so at a height of 720 it covers 520 to 1240, with
        // 40 left free at the right edge.
        painter.drawImage(1280 - 720 - 40, 0,
                          QImage(astronaut).scaledToHeight(720, Qt::SmoothTransformation));
        // Ends the painting before the canvas is saved.
        painter.end();
        QVERIFY(canvas.save(f.fixture.file(u"thumbnail.png"_s), "PNG"));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        PickOverlayForm *form = f.pick->overlayForm();
        QCOMPARE(form->side(), u"left"_s);
        form->setSide(u"right"_s);
        // The face is looked for in the background, so the first warning is waited for. Once it is
        // known, changing the side gives the answer at once, as the last check expects.
        QTRY_VERIFY(form->sideWarning().startsWith(u"The text on the right covers the face"_s));
        form->setSide(u"left"_s);
        QCOMPARE(form->sideWarning(), QString());
    }

    void emergencyConfirmation()
    {
        PickFixture f;
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut)));
        // The record's tier is what asks for the confirmation; the picture itself is an ordinary
        // one.
        QVERIFY(
            f.fixture.put(u"thumbnail.json"_s, R"({"file": "thumbnail.png", "quality_tier": "emergency"})"));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        QTRY_VERIFY(f.pick->emergencyConfirmationNeeded());
        f.pick->confirmEmergency();
        QTRY_VERIFY(!f.pick->emergencyConfirmationNeeded());
        // The gate is asked by the edit folder and without the pick, which shows that the
        // confirmation was stored and is not only a state of the view.
        QVERIFY(thumbnails::ThumbnailPublishGate::isConfirmed(f.fixture.edit()));
        // The confirmation is kept apart from the pick, so the test takes back what it stored.
        thumbnails::ThumbnailPublishGate::withdrawConfirmation(f.fixture.edit());
    }

    // A headline typed for another cut is proposed anew before anything is composed.
    // The portrait and the side the user chose come back from the folder in a later run, also into
    // a pick that showed before the folder was read; what the user chose there first stands.
    void inputsComeBackFromTheFolder()
    {
        PickFixture f;
        QVERIFY(writeFile(f.pool() + u"/a.png"_s, readFile(astronaut)));
        QVERIFY(writeFile(f.pool() + u"/b.png"_s, readFile(chelsea)));
        f.pick->portraitSectionShown();
        // Two portraits are in the pool, so nothing is preselected and a later choice can only
        // come from the user or the record.
        QCOMPARE(f.pick->referencePortrait(), QString());
        f.pick->chooseReferencePortrait(f.pool() + u"/b.png"_s);
        f.pick->setOverlaySide(u"right"_s);
        QTRY_COMPARE(ThumbnailRecord::recordedInputs(f.fixture.edit()).overlaySide, u"right"_s);
        QCOMPARE(ThumbnailRecord::recordedInputs(f.fixture.edit()).referencePortrait, f.pool() + u"/b.png"_s);

        // The first pass takes b.png from the record. In the second the user picks a.png before
        // the folder is read, and the reading must not overwrite it.
        for (const bool choosesFirst : {false, true}) {
            auto model = f.makeModel();
            auto pick = f.makePick(model.get());
            pick->portraitSectionShown();
            QCOMPARE(pick->referencePortrait(), QString());
            if (choosesFirst)
                pick->chooseReferencePortrait(f.pool() + u"/a.png"_s);
            QSignalSpy read(model.get(), &PublishModel::folderRead);
            // The pick is attached and on show by now, so the recorded values have to reach a view
            // that is already open.
            model->load();
            QVERIFY(test::awaitSignal(read));
            QCOMPARE(QFileInfo(pick->referencePortrait()).fileName(), choosesFirst ? u"a.png"_s : u"b.png"_s);
            // The early choice covered the portrait alone, so the side still comes from the record
            // in both passes.
            QCOMPARE(pick->overlaySide(), u"right"_s);
        }
    }

    // The badge comes back with the form it was typed in, also after a new cut: no cut changes the
    // episode. The texts typed for an earlier cut are proposed anew, and the form says so.
    void theKeptBadgeFollowsTheCut_data()
    {
        QTest::addColumn<bool>("cutChanged");
        QTest::newRow("same cut") << false;
        QTest::newRow("cut changed since") << true;
    }
    void theKeptBadgeFollowsTheCut()
    {
        QFETCH(bool, cutChanged);
        PickFixture f;
        QVERIFY(f.fixture.putCut(PublishFixture::t()));
        // Dated after the cut, so the picture counts as made for it.
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut), PublishFixture::t(5)));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        QSignalSpy proposed(f.pick.get(), &ThumbnailPickViewModel::overlayProposed);
        f.pick->composeSectionShown();
        // The proposal has to be there before the badge is typed, or it could fill the field
        // later.
        QVERIFY(test::awaitSignal(proposed));
        f.pick->setOverlayBadge(u"#9 LIVE"_s);
        // The badge is saved together with the stamp of the cut it was typed for, which the
        // changed row reads back.
        QTRY_COMPARE(ThumbnailRecord::recordedInputs(f.fixture.edit()).overlayBadge, u"#9 LIVE"_s);
        if (cutChanged) {
            // A new cut, and a picture made for it; the badge was typed for the one before.
            const QString typedFor = *ThumbnailRecord::recordedInputs(f.fixture.edit()).overlayCut;
            QVERIFY(f.fixture.putCut(PublishFixture::t(1), true));
            const QString stamp =
                *PublishModel::cutStamp(support::EditFolder::holding(f.fixture.file(u"edit.edl.json"_s)));
            QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut), PublishFixture::t(6)));
            // The picture carries the new cut's stamp and the badge the old one's. So the picture
            // is up to date and only the typed texts belong to an earlier cut.
            nlohmann::json record = {{"file", "thumbnail.png"},
                                     {"edl_sha256", stamp.toStdString()},
                                     {"overlay_badge", "#9 LIVE"},
                                     {"overlay_edl_sha256", typedFor.toStdString()}};
            QVERIFY(f.fixture.put(u"thumbnail.json"_s, QByteArray::fromStdString(record.dump())));
        }

        auto model = f.makeModel();
        QSignalSpy read(model.get(), &PublishModel::folderRead);
        model->load();
        // Here the folder is read before the pick exists, the other order from that in
        // inputsComeBackFromTheFolder().
        QVERIFY(test::awaitSignal(read));
        QVERIFY(model->thumbnailURL());
        auto pick = f.makePick(model.get());
        QSignalSpy shown(pick.get(), &ThumbnailPickViewModel::overlayProposed);
        pick->composeSectionShown();
        QVERIFY(test::awaitSignal(shown));
        QCOMPARE(pick->overlayBadge(), u"#9 LIVE"_s);
        // The badge survives in both rows; the notice appears only where the texts were proposed
        // anew.
        QCOMPARE(pick->overlayResetNotice().isEmpty(), !cutChanged);
    }

    void applyAfterTheCutChanged()
    {
        // The engine reports its start and then stays busy, so the form remains Running until it
        // is cancelled. With exec the sleep takes the shell's place and leaves no child process
        // behind it.
        PickFixture f("echo '{\"event\":\"start\",\"step\":\"thumbnail_compose\"}'\nexec sleep 60\n");
        QVERIFY(f.fixture.putCut(PublishFixture::t()));
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut), PublishFixture::t(5)));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        QSignalSpy proposed(f.pick.get(), &ThumbnailPickViewModel::overlayProposed);
        f.pick->composeSectionShown();
        QVERIFY(test::awaitSignal(proposed));
        QCOMPARE(f.pick->overlaySide(), u"left"_s);
        f.pick->setOverlayMain(u"MY OWN\nWORDS"_s);
        // The form was filled for the cut before this one, and nothing tells it of the change
        // until it is applied.
        QVERIFY(f.fixture.putCut(PublishFixture::t(1), true));
        // The picture records the new cut, so only the form is out of date.
        const QString stamp =
            *PublishModel::cutStamp(support::EditFolder::holding(f.fixture.file(u"edit.edl.json"_s)));
        QVERIFY(f.fixture.put(u"thumbnail.json"_s,
                              R"({"file": "thumbnail.png", "edl_sha256": ")" + stamp.toUtf8() + R"("})"));

        f.pick->applyOverlay();
        // The first press only resets the form: the user sees the notice and no picture is
        // composed with words meant for another cut.
        QTRY_VERIFY(!f.pick->overlayResetNotice().isEmpty());
        // The folder has no youtube.md, so there is no title to propose and the field ends up
        // empty.
        QCOMPARE(f.pick->overlayMain(), QString());
        QCOMPARE(f.pick->overlayForm()->status(), PickOverlayForm::Status::Idle);
        QVERIFY(!QFileInfo::exists(f.calls()));

        // Spaces and line breaks alone do not make a headline, so the button stays off.
        f.pick->setOverlayMain(u"  \n "_s);
        QVERIFY(!f.pick->applyEnabled());
        f.pick->setOverlayMain(u"TWO\nLINES"_s);
        f.pick->setOverlaySide(u"right"_s);
        QVERIFY(f.pick->applyEnabled());
        f.pick->applyOverlay();
        // The reset stamped the form with the present cut, so this second press goes through to
        // the engine.
        QTRY_COMPARE_WITH_TIMEOUT(f.pick->overlayForm()->status(), PickOverlayForm::Status::Running, 30000);
        QCOMPARE(f.pick->overlayResetNotice(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(f.callLines().size(), 1, 60000);
        QVERIFY2(f.callLines().first().contains(u"--side right"_s), qPrintable(f.callLines().first()));
        // The engine would go on sleeping, so the run is stopped and its end awaited before the
        // fixture is taken down.
        f.pick->cancelCompose();
        QTRY_VERIFY_WITH_TIMEOUT(f.pick->overlayForm()->status() != PickOverlayForm::Status::Running, 60000);
    }
};

LUMVARDE_TEST(PickViewModelTest)
#include "PickViewModelTest.moc"
