/*
 * Checks the parts of the engine client that need no runner: how cut grades are written, compared
 * and recovered from an existing cut, and how JSON payloads are kept in files. The payload tests
 * follow a file through its life, from being written with tight permissions, through removal when
 * its job ends, to the sweep that clears what was left behind. The sweep test sets file times by
 * hand and passes in the current time, so its age limit can be hit to the second.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/Job.h"
#include "execution/requests/ThumbnailComposeRequest.h"
#include "execution/requests/YoutubeUploadRequest.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>
#include <utime.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;
using CutGrade = EngineClient::CutGrade;

namespace {

// Sets access and modification time together, in whole seconds. Returns false when the system call
// fails, so callers must check it or the ages they rely on would be wrong.
bool setModified(const QString &path, qint64 secondsSinceEpoch)
{
    struct utimbuf times
    {
        time_t(secondsSinceEpoch), time_t(secondsSinceEpoch)
    };
    // The encoded name is a temporary that lives until the call has returned, so the pointer stays
    // valid for it.
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Sets three members and leaves the rest at their defaults. The payload test expects exactly these
// three keys, so unset members must not appear in the result.
nlohmann::json uploadFields(const QString &title, const QString &description, const QStringList &tags)
{
    requests::YoutubeUploadRequest upload;
    upload.title = title;
    upload.description = description;
    upload.tags = tags;
    return upload.fields();
}

// Supplies a payload for the removal test, which looks only at whether the file exists.
nlohmann::json composeTexts(const QString &main, const QString &accent, const QString &badge)
{
    requests::ThumbnailComposeRequest compose;
    compose.main = main;
    compose.accent = accent;
    compose.badge = badge;
    return compose.texts();
}

// Builds a name the sweep may recognise: prefix, dash, UUID without braces, ".json". The UUID is
// in capitals here; the sweep test builds a lower-case one separately to cover both spellings.
QString payloadName(const QString &prefix)
{
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
}

} // namespace

class EngineClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At most two decimals are written and trailing zeros are dropped, so 2.0 becomes "2" and 0.5
    // stays "0.5".
    void formatSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.3") << 1.3 << u"1.3"_s;
        QTest::newRow("0.45") << 0.45 << u"0.45"_s;
        QTest::newRow("0.5") << 0.5 << u"0.5"_s;
        // 0.125 is exact in binary, which makes it a true tie between 0.12 and 0.13. It has to go
        // up.
        QTest::newRow("0.125") << 0.125 << u"0.13"_s;
        QTest::newRow("2") << 2.0 << u"2"_s;
        QTest::newRow("10") << 10.0 << u"10"_s;
        // Rounds to zero and must still leave a digit, not an empty text or a bare "0.".
        QTest::newRow("0.004") << 0.004 << u"0"_s;
    }

    void formatSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(CutGrade::formatSeconds(seconds), text);
    }

    // German writes a decimal comma, so "1,25" would show that the default locale had leaked into
    // the command line.
    void formatSecondsIgnoresTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German));
        const QString text = CutGrade::formatSeconds(1.25);
        // Restored before the comparison, since a failing check returns and would leave later
        // tests with the German locale.
        QLocale::setDefault(before);
        QCOMPARE(text, u"1.25"_s);
    }

    void gradeArguments()
    {
        const QStringList gentle{u"--policy"_s, u"standard"_s,         u"--min-silence"_s,
                                 u"1.3"_s,      u"--breathing-room"_s, u"0.45"_s};
        QCOMPARE(CutGrade::gentle().arguments(), gentle);
        QCOMPARE(CutGrade::standard().arguments(),
                 (QStringList{u"--policy"_s, u"standard"_s, u"--min-silence"_s, u"1.2"_s,
                              u"--breathing-room"_s, u"0.4"_s}));
        // This grade passes its policy alone; no silence or breathing numbers follow.
        QCOMPARE(CutGrade::aggressive().arguments(), (QStringList{u"--policy"_s, u"aggressive"_s}));
        const auto custom = CutGrade::custom(1.3, 0.45);
        // The same numbers give the same arguments, yet the next check keeps the two grades apart:
        // a custom grade of 1.3 and 0.45 is not the gentle one.
        QCOMPARE(custom.arguments(), gentle);
        QVERIFY(custom != CutGrade::gentle());
        QVERIFY(custom == CutGrade::custom(1.3, 0.45));
        // Equal grades must hash alike, or lookups in hashed containers would miss them.
        QVERIFY(qHash(custom) == qHash(CutGrade::custom(1.3, 0.45)));
    }

    // A grade recorded in the audit comes first, and the policy decides when no usable grade was
    // recorded.
    void gradeOfAnExistingCut_data()
    {
        QTest::addColumn<std::optional<QString>>("audit");
        QTest::addColumn<std::optional<double>>("minSilence");
        QTest::addColumn<std::optional<double>>("breathingRoom");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<CutGrade>("grade");
        // Gives the missing value the exact type of the column; a bare nullopt has a different
        // type and would not fit.
        const std::optional<double> none;
        // The policy says aggressive, so the result shows that the recorded grade wins.
        QTest::newRow("recorded gentle")
            << std::optional(u"gentle"_s) << none << none << u"aggressive"_s << CutGrade::gentle();
        QTest::newRow("custom with both") << std::optional(u"custom"_s) << std::optional(0.9)
                                          << std::optional(0.3) << u"gentle"_s << CutGrade::custom(0.9, 0.3);
        // A custom grade needs both numbers. With 0.9 alone the result is the standard grade, even
        // though the policy text reads "gentle".
        QTest::newRow("custom with one") << std::optional(u"custom"_s) << std::optional(0.9) << none
                                         << u"gentle"_s << CutGrade::standard();
        // Grade names are matched with their case, so "Gentle" counts as unrecorded.
        QTest::newRow("capitalised falls back to the policy")
            << std::optional(u"Gentle"_s) << none << none << u"aggressive"_s << CutGrade::aggressive();
        // The policy has its own vocabulary: "conservative" leads to the gentle grade.
        QTest::newRow("conservative policy")
            << std::optional<QString>() << none << none << u"conservative"_s << CutGrade::gentle();
        QTest::newRow("auto policy") << std::optional<QString>() << none << none << u"auto"_s
                                     << CutGrade::standard();
    }

    void gradeOfAnExistingCut()
    {
        QFETCH(std::optional<QString>, audit);
        QFETCH(std::optional<double>, minSilence);
        QFETCH(std::optional<double>, breathingRoom);
        QFETCH(QString, policy);
        QFETCH(CutGrade, grade);
        QVERIFY(CutGrade::from(audit, minSilence, breathingRoom, policy) == grade);
    }

    // Ids convert in both directions, and reading one is case-sensitive: an unknown spelling gives
    // no value instead of a default.
    void contentProfiles()
    {
        QCOMPARE(enums::ContentProfile::fromId(u"talking-head"_s),
                 std::optional(EngineClient::ContentProfile::TalkingHead));
        QVERIFY(!enums::ContentProfile::fromId(u"Talking-Head"_s));
        QCOMPARE(enums::ContentProfile::id(EngineClient::ContentProfile::ScreencastDemo),
                 u"screencast-demo"_s);
    }

    // Writes two payloads and checks place, name, permissions and content.
    void payloadIsPrivate()
    {
        QString error;
        const auto path =
            EngineClient::writePrivateJSONFile(EngineClient::ProjectMdFeedback{u"Gut so."_s, {}}.toJson(),
                                               EngineClient::PayloadPrefix::Feedback, &error);
        // The path is empty on failure; the reported reason is then printed with the failed check.
        QVERIFY2(path, qPrintable(error));
        const QFileInfo info(*path);
        QCOMPARE(info.absolutePath(), *paths::privateTempDir());
        QVERIFY(info.fileName().startsWith(u"lumvarde-feedback-"_s));
        QVERIFY(info.fileName().endsWith(u".json"_s));
        struct stat st
        {
        };
        // Looks at the entry itself without following a symbolic link, so the mode is that of the
        // file just written.
        QCOMPARE(::lstat(QFile::encodeName(*path).constData(), &st), 0);
        // The mask strips the file type and leaves the permission bits, which must allow reading
        // and writing to the owner and nothing to anyone else.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The feedback has no outcome, and its key is left out instead of being written as null.
        QCOMPARE(test::readFile(*path), QByteArray(R"({"text":"Gut so."})"));

        const auto second = EngineClient::writePrivateJSONFile(uploadFields(u"T"_s, u"D"_s, {u"a"_s, u"b"_s}),
                                                               EngineClient::PayloadPrefix::YtFields);
        QVERIFY(second && *second != *path);
        // Compared as parsed JSON, so the order of the keys does not matter here.
        QVERIFY(nlohmann::json::parse(test::readFile(*second).toStdString()) ==
                nlohmann::json::parse(R"({"title":"T","description":"D","tags":["a","b"]})"));
        // No job was tied to these two files, so the test has to remove them itself.
        QFile::remove(*path);
        QFile::remove(*second);
    }

    void payloadGoesWhenTheJobEnds()
    {
        const auto path = EngineClient::writePrivateJSONFile(composeTexts(u"Main"_s, u"Accent"_s, u"7"_s),
                                                             EngineClient::PayloadPrefix::ThumbTexts);
        QVERIFY(path);
        Job job(u"thumbnail_compose"_s);
        auto reader = JobReader::create();
        job.attach(reader);
        // From here on the file belongs to the job's lifetime: it must stay while the job runs and
        // go once the job has ended.
        EngineClient::removeWhenTerminal(*path, &job);
        // The removal waits for the job's end, not for anything already queued.
        QCoreApplication::processEvents();
        QVERIFY(QFileInfo::exists(*path));

        // Plays a successful run by hand: the closing event arrives, the stream ends, then the
        // reader finishes.
        job.apply(ProgressEvent::fromLine(R"({"event":"done","step":"thumbnail_compose"})").value());
        job.markStreamEnded();
        reader->finish();
        // Retries while events are processed, because the removal need not have happened by the
        // time the reader has finished.
        QTRY_VERIFY(!QFileInfo::exists(*path));
    }

    // Puts two stale payloads among entries that each miss one condition, and expects only those
    // two to go.
    void sweepRemovesOnlyStalePayloads()
    {
        test::TempDir dir;
        const qint64 t = 1'700'000'000;
        const QString old = dir.filePath(payloadName(u"lumvarde-feedback"_s));
        const QString oldLower = dir.filePath(
            u"lumvarde-yt-fields-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".json"_s);
        // One second newer than the others, which makes it 599 seconds old at the time of the
        // sweep.
        const QString young = dir.filePath(payloadName(u"lumvarde-thumb-texts"_s));
        const QString notUuid = dir.filePath(u"lumvarde-feedback-not-a-uuid.json"_s);
        // Cutting five characters takes off ".json" and leaves the rest of the name valid.
        const QString noJson = dir.filePath(payloadName(u"lumvarde-feedback"_s).chopped(5));
        const QString otherPrefix = dir.filePath(payloadName(u"lumvarde-other"_s));
        // Has a matching name and points to a stale payload, so only its being a link can spare
        // it.
        const QString link = dir.filePath(payloadName(u"lumvarde-feedback"_s));
        const QString folder = dir.filePath(payloadName(u"lumvarde-feedback"_s));
        for (const QString &file : {old, oldLower, young, notUuid, noJson, otherPrefix}) {
            QVERIFY(test::writeFile(file, "{}"));
            QVERIFY(setModified(file, file == young ? t + 1 : t));
        }
        QVERIFY(QFile::link(old, link));
        QVERIFY(QDir().mkdir(folder));
        // Done after creating the folder, which would otherwise carry the present time. Now its
        // age and name both match, and only its type keeps it.
        QVERIFY(setModified(folder, t));

        // The given time is 600 seconds after t, so files stamped t are exactly at the limit. They
        // are removed, which makes the limit inclusive.
        const int removed = EngineClient::removeLeftoverPrivatePayloads(
            dir.path(), 600, QDateTime::fromSecsSinceEpoch(t + 600));
        QCOMPARE(removed, 2);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(!QFileInfo::exists(oldLower));
        for (const QString &kept : {young, notUuid, noJson, otherPrefix, folder})
            QVERIFY2(QFileInfo::exists(kept), qPrintable(kept));
        // The target has been removed by now, so an existence check would follow the link and
        // fail. This asks about the link itself.
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // A folder that does not exist counts as nothing to remove, not as an error.
    void sweepOfAMissingFolder()
    {
        QCOMPARE(EngineClient::removeLeftoverPrivatePayloads(u"/nonexistent/lumvarde"_s, 600,
                                                             QDateTime::currentDateTime()),
                 0);
    }
};

LUMVARDE_TEST(EngineClientTest)
#include "EngineClientTest.moc"
