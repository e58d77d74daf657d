/*
 * Checks how a series manifest file is found, read and turned into values, with neutral values
 * standing in when there is nothing usable. The lookup tests build a fake home, account home and
 * template inside a temporary folder and pass them in with a hand-made environment, so the real
 * user's settings play no part. The reading tests write JSON text to a file and load it by path. A
 * last test takes an episode number from a folder name with the manifest's prefixes.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/SeriesManifest.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using Source = SeriesManifest::Source;

namespace {

// Qt Test compares an expected message with the whole logged text, so this must match the logged
// line character for character, including the literal <private>.
const char *unreadableLine = "series manifest unreadable, using neutral defaults: <private>";

// A lookup in a folder of its own: home, a template, and the given variables.
struct Place
{
    test::TempDir root;

    [[nodiscard]] QString home() const { return root.filePath(u"home"_s); }
    [[nodiscard]] QString templatePath() const { return root.filePath(u"template.json"_s); }
    [[nodiscard]] QString userFile() const { return home() + u"/.config/lumvarde/series.json"_s; }

    // The environment starts empty, so variables of the running process don't leak in. The extra
    // variables go in after HOME and can therefore replace it. The account home differs from HOME
    // so that a result shows which of the two was used.
    [[nodiscard]] SeriesManifest::Lookup lookup(const QList<QPair<QString, QString>> &variables = {}) const
    {
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home());
        for (const auto &[name, value] : variables)
            environment.insert(name, value);
        return {environment, root.filePath(u"account-home"_s), templatePath()};
    }
};

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with its rows by name, as reading_data
// with reading. Every test makes its own temporary folder, so none depends on what another left
// behind.
class SeriesManifestTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolution()
    {
        Place place;
        // No file anywhere and no template: nothing, no log line.
        QCOMPARE(SeriesManifest::resolve(std::nullopt, place.lookup()), std::nullopt);
        QCOMPARE(SeriesManifest::load(std::nullopt, place.lookup()), SeriesManifest::neutral());

        // The steps from here build on each other: the template stays in place while the user's
        // file is added, so each later result also shows which source wins over those already
        // present.
        QVERIFY(test::writeFile(place.templatePath(), R"({"series": {"channel": "template"}})"));
        QCOMPARE(SeriesManifest::resolve(std::nullopt, place.lookup())->source, Source::bundledTemplate);

        // A folder at the user's path is skipped.
        QVERIFY(QDir().mkpath(place.userFile()));
        QCOMPARE(SeriesManifest::resolve(std::nullopt, place.lookup())->source, Source::bundledTemplate);
        // The folder has to go before a file can be written at the same path.
        QVERIFY(QDir().rmdir(place.userFile()));

        QVERIFY(test::writeFile(place.userFile(), R"({"series": {"channel": "mine"}})"));
        QCOMPARE(*SeriesManifest::resolve(std::nullopt, place.lookup()),
                 (SeriesManifest::Resolution{place.userFile(), Source::userConfig}));
        QCOMPARE(SeriesManifest::load(std::nullopt, place.lookup()).channel, u"mine"_s);

        // Blanks in LUMVARDE_SERIES are no path.
        QCOMPARE(
            SeriesManifest::resolve(std::nullopt, place.lookup({{u"LUMVARDE_SERIES"_s, u" \n"_s}}))->source,
            Source::userConfig);
        // The explicit path wins although both the user's file and the template exist. Nothing
        // here creates it, so resolving reports the path without requiring the file.
        QCOMPARE(*SeriesManifest::resolve(u"/x/series.json"_s, place.lookup()),
                 (SeriesManifest::Resolution{u"/x/series.json"_s, Source::explicitPath}));
    }

    void environmentPath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("homeVariable");
        QTest::addColumn<QString>("expected"); // below the place's root

        // The blanks around the value are dropped and the tilde becomes the home folder, so "
        // ~/shows/series.json " ends up as home/shows/series.json below the root.
        QTest::newRow("tilde with HOME") << u" ~/shows/series.json "_s << true << u"home/shows/series.json"_s;
        QTest::newRow("tilde without HOME") << u"~/s.json"_s << false << u"account-home/s.json"_s;
        QTest::newRow("tilde alone") << u"~"_s << true << u"home"_s;
    }
    void environmentPath()
    {
        QFETCH(QString, value);
        QFETCH(bool, homeVariable);
        QFETCH(QString, expected);
        Place place;
        SeriesManifest::Lookup lookup = place.lookup({{u"LUMVARDE_SERIES"_s, value}});
        // HOME is set to blanks rather than removed, so this also shows that a blank HOME counts
        // as none and the account home takes over.
        if (!homeVariable)
            lookup.environment.insert(u"HOME"_s, u"  "_s);
        const auto found = SeriesManifest::resolve(std::nullopt, lookup);
        // Stops the test before an empty result is dereferenced below.
        QVERIFY(found);
        QCOMPARE(found->source, Source::environment);
        QCOMPARE(found->path, place.root.filePath(expected));
    }

    // A named file that is missing is not replaced by the user's own.
    void missingNamedFileGivesNeutralValues()
    {
        Place place;
        QVERIFY(test::writeFile(place.userFile(), R"({"series": {"channel": "mine"}})"));
        // Has to be registered before the load. The test also fails if the message never arrives,
        // so this checks the logging too.
        QTest::ignoreMessage(QtCriticalMsg, unreadableLine);
        const SeriesManifest manifest = SeriesManifest::load(
            std::nullopt, place.lookup({{u"LUMVARDE_SERIES"_s, place.root.filePath(u"no.json"_s)}}));
        QCOMPARE(manifest, SeriesManifest::neutral());
    }

    void relativeConfigHomeIsIgnored()
    {
        Place place;
        QCOMPARE(SeriesManifest::userConfigPath(place.lookup({{u"XDG_CONFIG_HOME"_s, u"relative/dir"_s}})),
                 place.userFile());
        // An absolute value is used, and its trailing slash doesn't end up doubled in the path.
        QCOMPARE(SeriesManifest::userConfigPath(place.lookup({{u"XDG_CONFIG_HOME"_s, u"/etc/xdg/"_s}})),
                 u"/etc/xdg/lumvarde/series.json"_s);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("text");
        // An empty text means that the row expects no particular message.
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QStringList>("prefixes");

        const QString notObject = u"series manifest is not a JSON object, using neutral defaults"_s;
        const QString unreadable = QString::fromLatin1(unreadableLine);
        QTest::newRow("top-level array")
            << QByteArray("[1, 2]") << notObject << u"#{nr}"_s << QString() << QStringList();
        QTest::newRow("empty file") << QByteArray() << unreadable << u"#{nr}"_s << QString() << QStringList();
        QTest::newRow("a bare string")
            << QByteArray("\"x\"") << unreadable << u"#{nr}"_s << QString() << QStringList();
        QTest::newRow("series is a string")
            << QByteArray(R"({"series": "x"})") << QString() << u"#{nr}"_s << QString() << QStringList();
        // Values that don't fit fall back one by one and without an expected message: the empty
        // badge becomes #{nr} and the number 4 becomes an empty channel.
        QTest::newRow("empty badge, number channel")
            << QByteArray(R"({"series": {"episode_badge": "", "channel": 4}})") << QString() << u"#{nr}"_s
            << QString() << QStringList();
        QTest::newRow("blank badge stays")
            << QByteArray(R"({"series": {"episode_badge": "  ", "channel": "Lab"}})") << QString() << u"  "_s
            << u"Lab"_s << QStringList();
        // One entry that isn't a string discards the whole list, so ["xyz", 3] gives no prefixes
        // rather than just xyz.
        QTest::newRow("a number among the prefixes")
            << QByteArray(R"({"series": {"episode_prefixes": ["xyz", 3]}})") << QString() << u"#{nr}"_s
            << QString() << QStringList();
        QTest::newRow("prefixes")
            << QByteArray(R"({"series": {"episode_badge": "E{nr}", "episode_prefixes": ["xyz"]}})")
            << QString() << u"E{nr}"_s << QString() << QStringList{u"xyz"_s};
    }
    void reading()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, logged);
        QFETCH(QString, badge);
        QFETCH(QString, channel);
        QFETCH(QStringList, prefixes);
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"series.json"_s), text));
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(logged));
        const SeriesManifest manifest = SeriesManifest::loadFrom(dir.filePath(u"series.json"_s));
        QCOMPARE(manifest.episodeBadge, badge);
        QCOMPARE(manifest.channel, channel);
        // No row sets this value, so it must stay empty whatever else the file holds.
        QCOMPARE(manifest.nameLocked, QString());
        QCOMPARE(manifest.episodePrefixes, prefixes);
    }

    void theBundledTemplateIsNeutral()
    {
        const auto path = SeriesManifest::bundledTemplatePath();
        QVERIFY(path);
        // Unreadable files also load as neutral values, so without this check a missing template
        // could pass the comparison below.
        QVERIFY2(QFileInfo::exists(*path), qPrintable(*path));
        QCOMPARE(SeriesManifest::loadFrom(*path), SeriesManifest::neutral());
    }

    // The manifest's prefixes count for the folder's name, and only there.
    void episodeNumberWithTheManifest()
    {
        test::TempDir root;
        const QString edit = root.filePath(u"xyz12"_s);
        QVERIFY(QDir().mkpath(edit));
        SeriesManifest manifest;
        QCOMPARE(SeriesManifest::episodeNumber(edit, manifest), std::nullopt);
        // Blanks and letter case in a prefix don't matter: " XYZ " matches the folder xyz12 and
        // leaves 12. With no prefixes the same folder gave no number.
        manifest.episodePrefixes = {u" XYZ "_s};
        QCOMPARE(SeriesManifest::episodeNumber(edit, manifest), 12);
    }
};

// Q_OBJECT is used in a source file here, so the generated moc code is included below, after the
// class is defined.
LUMVARDE_TEST(SeriesManifestTest)
#include "SeriesManifestTest.moc"
