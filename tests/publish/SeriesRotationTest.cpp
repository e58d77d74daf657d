/*
 * Exercises the write-back that puts a picked thumbnail into the user's series manifest.
 * SeriesRotation::request turns an edit folder and a manifest lookup into an engine command line,
 * or into nothing when a file it needs is absent, and PublishModel::persistSeriesRotation runs the
 * step as a coroutine. The earlier tests look only at the request; the last two run a model, once
 * against a scripted engine that fails and once against the engine in the resources. All of them
 * share one temporary root, in which the edit folder is built anew for each test.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/SeriesRotation.h"

#include "../execution/FakeEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class SeriesRotationTest : public QObject
{
    Q_OBJECT

    TempDir m_root;
    // Declared after m_root because its initializer already asks m_root for a path, and members
    // are built in declaration order.
    preferences::Settings m_settings{UserDefaults::atPath(m_root.filePath(u"settings.json"_s)),
                                     [] { return false; }};
    project::ProjectStore m_projects;

    // The setup is handed the addresses of m_settings and m_projects, so both have to outlive a
    // model made from it. As members of the test object they do.
    [[nodiscard]] PublishModel::Setup setupFor(const QString &edit)
    {
        PublishModel::Setup setup;
        setup.folder = support::EditFolder(edit);
        setup.isApproved = [] { return true; };
        setup.settings = &m_settings;
        // Finds no secret whatever name is asked for, so the result does not depend on the
        // machine's keychain.
        setup.keychainRead = [](const QString &) { return std::optional<QString>(); };
        setup.youtubeTokenKeychain = std::make_shared<MemoryTokenKeychain>();
        setup.projectStore = &m_projects;
        return setup;
    }

    // An edit folder "ep4" with the files the write-back needs, and a lookup whose home has no
    // manifest of its own.
    QString editFolder(bool withCut = true)
    {
        const QString edit = m_root.filePath(u"ep4"_s);
        QDir().mkpath(edit);
        writeFile(edit + u"/thumbnail.json"_s, "{}");
        writeFile(edit + u"/transcript.clean.json"_s, "{}");
        if (withCut)
            writeFile(edit + u"/edit.edl.json"_s, "{}");
        else
            writeFile(edit + u"/edl.json"_s, "{}");
        return edit;
    }
    SeriesManifest::Lookup lookup(const std::optional<QString> &series)
    {
        // Starts empty instead of from the system environment, so a LUMVARDE_SERIES set on the
        // machine cannot reach the lookup.
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, m_root.filePath(u"home"_s));
        if (series)
            environment.insert(u"LUMVARDE_SERIES"_s, *series);
        const QString bundled = m_root.filePath(u"template.json"_s);
        writeFile(bundled, "{}");
        return {environment, m_root.filePath(u"home"_s), bundled};
    }

private Q_SLOTS:
    // QTest calls this before each test function and each data row. Without it an edit.edl.json
    // from an earlier row would still lie beside the edl.json of the row that wants only the older
    // name. Files directly in the root, such as series.json, stay.
    void init() { QDir(m_root.filePath(u"ep4"_s)).removeRecursively(); }

    void argumentsNameEveryFileInOrder()
    {
        const QString edit = editFolder();
        const QString series = m_root.filePath(u"series.json"_s);
        QVERIFY(writeFile(series, "{}"));
        const auto writeBack = SeriesRotation::request(edit, lookup(series));
        QVERIFY(writeBack);
        const QStringList arguments = writeBack->request().arguments;
        // The episode number 4 comes from the folder name ep4; the JSON files written here are
        // empty objects and hold no number.
        const QStringList expected{u"--edl"_s,
                                   edit + u"/edit.edl.json"_s,
                                   u"--transcript"_s,
                                   edit + u"/transcript.clean.json"_s,
                                   u"--series"_s,
                                   series,
                                   u"--episode"_s,
                                   u"4"_s,
                                   u"--persist-rotation-from"_s,
                                   edit + u"/thumbnail.json"_s};
        // Only the first ten arguments are fixed. An eleventh may follow, and then it has to be
        // the output language option.
        QCOMPARE(arguments.mid(0, expected.size()), expected);
        if (arguments.size() > expected.size())
            QCOMPARE(arguments.at(expected.size()), u"--output-language"_s);
    }

    void stopsWithoutAManifestOfTheUsersOwn_data()
    {
        QTest::addColumn<bool>("setSeries");
        QTest::addColumn<bool>("seriesExists");
        QTest::addColumn<bool>("withCut");
        // In this row LUMVARDE_SERIES is not set and the home has no manifest, so just
        // template.json is left, and that one must not be written to.
        QTest::newRow("only the bundled template") << false << false << true;
        QTest::newRow("named file missing") << true << false << true;
        QTest::newRow("only the older cut name") << true << true << false;
    }
    void stopsWithoutAManifestOfTheUsersOwn()
    {
        QFETCH(bool, setSeries);
        QFETCH(bool, seriesExists);
        QFETCH(bool, withCut);
        const QString edit = editFolder(withCut);
        // No test creates missing.json, so the path stays dead although series.json may be left
        // from an earlier test.
        const QString series = m_root.filePath(seriesExists ? u"series.json"_s : u"missing.json"_s);
        if (seriesExists)
            QVERIFY(writeFile(series, "{}"));
        QVERIFY(!SeriesRotation::request(edit,
                                         lookup(setSeries ? std::optional<QString>(series) : std::nullopt)));
    }

    void aFailedWriteBackIsOnlyLogged()
    {
        const QString edit = editFolder();
        const QString series = m_root.filePath(u"series.json"_s);
        QVERIFY(writeFile(series, "{}"));
        const QString log = m_root.filePath(u"argv"_s);
        // The script saves its arguments, reports a fatal error event and exits with 1. The log
        // path is in single quotes so that a space in it does not split the redirect.
        FakeEngine engine("echo \"$@\" > '" + log.toUtf8() +
                          "'\necho '{\"event\":\"error\",\"step\":\"youtube_assets\",\"fatal\":true,"
                          "\"error\":\"manifest locked\"}'\nexit 1\n");
        const PublishModel::Setup setup = setupFor(edit);
        PublishModel model(EngineClient(engine.runner(), QString()), setup);
        // QTest also fails the test if this message never comes, so the line checks that the
        // failure is logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"series rotation write-back skipped"_s));
        bool ended = false;
        // The lambda takes parameters instead of captures because a coroutine keeps its parameters
        // in its own frame, while captures would die with the temporary lambda at the end of this
        // statement.
        [](PublishModel &m, SeriesManifest::Lookup l, bool &flag) -> QCoro::Task<> {
            QCoro::Task<> running = m.persistSeriesRotation(std::move(l));
            co_await std::move(running);
            flag = true;
        }(model, lookup(series), ended);
        // The flag is set only after the co_await returns normally. An exception out of the failed
        // write-back would leave it false and run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QVERIFY(QString::fromUtf8(readFile(log)).contains(u"helpers.youtube_assets --edl"_s));
    }

    // The write-back through the stand-in engine laid out in the resources: the picked picture lands
    // under episode 4 and in the series' rotation, and what the step does not own stays.
    void theStandInEngineRecordsThePickedThumbnail()
    {
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        const QString edit = editFolder();
        QVERIFY(writeFile(
            edit + u"/thumbnail.json"_s,
            R"({"file": "thumbnail.png", "quality_tier": "ai", "composition": {"layout": "left"}})"));
        const QString series = m_root.filePath(u"series.json"_s);
        // Episode 3 is there and episode 4 is not, so the step has to add an entry: the list goes
        // from [3] to [3, 4].
        QVERIFY(
            writeFile(series, R"({"series": {"name": "Talks"}, "episodes": [{"nr": 3, "title": "kept"}]})"));
        const PublishModel::Setup setup = setupFor(edit);
        PublishModel model(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            setup);
        bool ended = false;
        [](PublishModel &m, SeriesManifest::Lookup l, bool &flag) -> QCoro::Task<> {
            QCoro::Task<> running = m.persistSeriesRotation(std::move(l));
            co_await std::move(running);
            flag = true;
        }(model, lookup(series), ended);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);

        const QJsonObject written = QJsonDocument::fromJson(readFile(series)).object();
        QCOMPARE(written.value(u"series"_s).toObject().value(u"name"_s).toString(), u"Talks"_s);
        const QJsonArray episodes = written.value(u"episodes"_s).toArray();
        QCOMPARE(episodes.size(), 2);
        QCOMPARE(episodes.at(0).toObject().value(u"title"_s).toString(), u"kept"_s);
        const QJsonObject fourth = episodes.at(1).toObject();
        QCOMPARE(fourth.value(u"nr"_s).toInt(), 4);
        QCOMPARE(fourth.value(u"thumbnail"_s).toObject().value(u"file"_s).toString(), u"thumbnail.png"_s);
        // The rotation is kept inside the series object, not beside the episodes. Its entry takes
        // the layout "left" from the composition in thumbnail.json.
        const QJsonArray rotation =
            written.value(u"series"_s).toObject().value(u"thumbnail_rotation"_s).toArray();
        QCOMPARE(rotation.size(), 1);
        QCOMPARE(rotation.at(0).toObject().value(u"episode"_s).toInt(), 4);
        QCOMPARE(rotation.at(0).toObject().value(u"layout"_s).toString(), u"left"_s);
    }
};

LUMVARDE_TEST(SeriesRotationTest)
#include "SeriesRotationTest.moc"
