/*
 * Checks the project state as a value and as the text of its sidecar, project.app.json. Most tests
 * start from one state with its optional fields filled, or from sidecar bytes changed by a small
 * patch, and pass them through encode and decodeAndMigrate, which need no file. Others cover the
 * status names, the comparison of folder paths and the source path recorded beside a cut, for
 * which a sidecar is written to a temporary folder. The last ones build project rows directly and
 * check what they derive from their state.
 */
#include "ProjectTestSupport.h"
#include "TestMain.h"

#include "project/Project.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"

#include <QFileInfo>
#include <QTest>

#include <type_traits>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::parsed;
using test::project::sidecarBytes;

namespace {

// A project's id names the project; it never stands for its folder's path. Nothing turns it into
// a path text or opens a file through it; its text form is asked for by name.
static_assert(!std::is_convertible_v<ProjectId, QString>);
// The check above rules out only an implicit conversion; this one also rules out an explicit
// QString(id).
static_assert(!std::is_constructible_v<QString, ProjectId>);
static_assert(!std::is_constructible_v<QFileInfo, ProjectId>);
// The other direction is closed as well: a path text does not turn into an id by itself.
static_assert(!std::is_convertible_v<QString, ProjectId>);
// The expression stands inside decltype and is not evaluated, so no Project has to be built here.
static_assert(std::is_same_v<decltype(std::declval<Project>().id()), ProjectId>);

// A text that does not parse gives an invalid QDateTime and no error, so a mistyped date shows up
// only in the comparison that uses it.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Fills the optional fields too, so that a field lost on the way through the file makes the round
// trip unequal. The values are given by position and must follow the order in which the members
// are declared. The file size of 5000000000 does not fit into 32 bits.
ProjectState fullState()
{
    // The bookmark's length of 11 is passed explicitly (2 + 8 + 1 bytes), as its leading zero byte
    // would end a C string at once. Its literal is split after \x01 because the b that follows
    // would be read as another hex digit.
    return ProjectState{
        1,
        u"Talk – take 2"_s,
        u"/videos/talk.mov"_s,
        u"/videos/talk.edit"_s,
        utc("2026-05-04T20:30:15Z"),
        utc("2026-05-05T08:00:00Z"),
        ProjectStatus::rendered,
        true,
        true,
        u"/music/bed.m4a"_s,
        0.35,
        QByteArray("\x00\x01"
                   "bookmark\xff",
                   11),
        RenderErrorInfo{u"render"_s, 1, u"ffmpeg failed"_s, utc("2026-05-05T09:00:00Z"), true},
        PublishPrefs{u"scheduledPublic"_s, utc("2026-06-01T12:00:00Z"), true},
        SourceIdentity{u"1234-ABCD"_s, 5000000000},
        StoppedExport{utc("2026-05-05T10:00:00Z"),
                      true,
                      StoppedExport::Cause::quit,
                      {u"render"_s},
                      {u"musicBed"_s, u"captions"_s}}};
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data. The
// column names there must match the QFETCH names, and the column types must match too.
class ProjectStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFullStateSurvivesTheFile()
    {
        const ProjectState state = fullState();
        const auto bytes = ProjectStore::encode(state);
        QVERIFY(bytes.ok());
        QVERIFY(test::edl::keysSorted(*bytes));
        // Both the paths and the Base64 text of this state contain slashes, so a writer that
        // escapes them would be caught here.
        QVERIFY(!bytes->contains("\\/"));
        QVERIFY(bytes->contains("\"createdAt\": \"2026-05-04T20:30:15Z\""));
        // Eleven bytes give sixteen characters with one = as padding; the first three, 00 01 62,
        // become AAFi. This shows that the zero byte and the 0xff are both kept.
        QVERIFY(bytes->contains("\"sourceBookmark\": \"AAFib29rbWFya/8=\""));
        const auto read = ProjectStore::decodeAndMigrate(*bytes);
        // The message may be evaluated even when the check passes, so error() is asked for only if
        // the read failed.
        QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.error().description()));
        QCOMPARE(*read, state);
    }

    void optionalFieldsWithoutValueAreLeftOut()
    {
        ProjectState state = fullState();
        state.bedPath.reset();
        state.bedVolume.reset();
        state.sourceBookmark.reset();
        state.publishPrefs.reset();
        state.sourceIdentity.reset();
        state.stoppedExport.reset();
        state.lastRenderError->exitCode.reset();
        const test::edl::Json json = parsed(*ProjectStore::encode(state));
        // Sixteen members less the six reset above leave ten keys: nine that are required and
        // lastRenderError.
        QCOMPARE(json.size(), size_t(10));
        QVERIFY(!json.contains("bedVolume"));
        QVERIFY(!json["lastRenderError"].contains("exitCode"));
        QVERIFY(json["lastRenderError"]["stderrTailFiltered"] == true);
        // A missing value is a missing key, not a null. This looks at the top level only; exitCode
        // inside the error record is checked on its own above.
        QVERIFY(std::none_of(json.begin(), json.end(), [](const auto &value) { return value.is_null(); }));
    }

    void fractionsOfASecondAreNotKept()
    {
        ProjectState state = fullState();
        state.lastOpenedAt = utc("2026-05-05T08:00:00.750Z");
        const auto read = ProjectStore::decodeAndMigrate(*ProjectStore::encode(state));
        QVERIFY(read.ok());
        // The fraction is cut off, not rounded: 08:00:00.750 comes back as 08:00:00 and not as
        // 08:00:01.
        QCOMPARE(read->lastOpenedAt, utc("2026-05-05T08:00:00Z"));
        // A state in memory can therefore differ from the same state read back, which matters
        // wherever the two are compared.
        QVERIFY(!(*read == state));
    }

    void valuesTheFileCannotCarryAreNotWritten()
    {
        ProjectState state = fullState();
        // JSON has no number for NaN, so encoding has to fail instead of writing a file that could
        // not be read again.
        state.bedVolume = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!ProjectStore::encode(state).ok());
        state = fullState();
        // The prefs are present but their date is set and invalid, which is not the same as having
        // no date. The error has to name the field.
        state.publishPrefs->publishAt = QDateTime();
        const auto encoded = ProjectStore::encode(state);
        QVERIFY(!encoded.ok());
        QVERIFY2(encoded.error().description().contains(u"publishAt"_s),
                 qPrintable(encoded.error().description()));
    }

    void readingRules_data()
    {
        // A patch is a list of edits to a valid sidecar: a pointer with a value sets that key, a
        // pointer alone removes it.
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("failure"); // empty: reads
        // The words ready and proposed are compared with the status that was read, ms and offset
        // select a check of lastOpenedAt, and an empty text asks only that the sidecar reads.
        QTest::addColumn<QString>("check");

        QTest::newRow("extra key ignored")
            << QByteArray(R"([["/futureKey", {"a": 1}]])") << QString() << u""_s;
        // An unknown word falls back to ready, while a status of another JSON type, as in the
        // number row below, makes the whole read fail.
        QTest::newRow("unknown status reads as ready")
            << QByteArray(R"([["/status", "archived"]])") << QString() << u"ready"_s;
        QTest::newRow("known status")
            << QByteArray(R"([["/status", "proposed"]])") << QString() << u"proposed"_s;
        QTest::newRow("number status fails") << QByteArray(R"([["/status", 3]])") << u"status"_s << QString();
        QTest::newRow("missing displayName fails")
            << QByteArray(R"([["/displayName"]])") << u"displayName"_s << QString();
        // A required key must not be null; for optional keys null means no value, as the row for
        // null optionals shows.
        QTest::newRow("null hasEDL fails")
            << QByteArray(R"([["/hasEDL", null]])") << u"hasEDL"_s << QString();
        QTest::newRow("string approved fails")
            << QByteArray(R"([["/approved", "yes"]])") << u"approved"_s << QString();
        // Without a zone the text does not fix a moment in time, so it is refused and not taken as
        // local time or UTC.
        QTest::newRow("date without zone fails")
            << QByteArray(R"([["/createdAt", "2026-05-04T20:30:15"]])") << u"createdAt"_s << QString();
        QTest::newRow("date that is no date fails")
            << QByteArray(R"([["/lastOpenedAt", "yesterday"]])") << u"lastOpenedAt"_s << QString();
        // Six digits are accepted but only milliseconds are kept: .123456 reads as .123.
        QTest::newRow("fractional seconds read")
            << QByteArray(R"([["/lastOpenedAt", "2026-05-05T08:00:00.123456Z"]])") << QString() << u"ms"_s;
        // 10:00 at +02:00 is 08:00 UTC, which is the value the check compares with.
        QTest::newRow("offset read") << QByteArray(R"([["/lastOpenedAt", "2026-05-05T10:00:00+02:00"]])")
                                     << QString() << u"offset"_s;
        QTest::newRow("null optionals read as none")
            << QByteArray(R"([["/bedPath", null], ["/publishPrefs", null]])") << QString() << u""_s;
        // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, the usual
        // exit code for success, so it has to fail.
        QTest::newRow("exitCode beyond 32 bits fails")
            << QByteArray(
                   R"([["/lastRenderError", {"step": "render", "stderrTail": "x", "exitCode": 4294967296,
                 "timestamp": "2026-05-05T09:00:00Z", "stderrTailFiltered": true}]])")
            << u"exitCode"_s << QString();
        QTest::newRow("bookmark that is no Base64 fails")
            << QByteArray(R"([["/sourceBookmark", "not base64!"]])") << u"sourceBookmark"_s << QString();
        QTest::newRow("identity without size fails")
            << QByteArray(R"([["/sourceIdentity", {"volumeUUID": "A"}]])") << u"fileSize"_s << QString();
        // The failure is looked up by the name of the enclosing record here, whereas the identity
        // row above expects the name of the missing inner key.
        QTest::newRow("stopped export without a time fails")
            << QByteArray(R"([["/stoppedExport", {"includeMaster": false}]])") << u"stoppedExport"_s
            << QString();
        QTest::newRow("render error without tail fails")
            << QByteArray(R"([["/lastRenderError", {"step": "render", "timestamp": "2026-05-05T09:00:00Z",
                 "stderrTailFiltered": true}]])")
            << u"stderrTail"_s << QString();
    }

    void readingRules()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, failure);
        QFETCH(QString, check);
        const auto read = ProjectStore::decodeAndMigrate(sidecarBytes(u"/videos/talk.edit"_s, patch));
        if (!failure.isEmpty()) {
            QVERIFY(!read.ok());
            QCOMPARE(read.error().kind, ProjectStoreError::Kind::sidecarDecodeFailed);
            QVERIFY2(read.error().description().startsWith(u"project.app.json could not be decoded: "_s),
                     qPrintable(read.error().description()));
            QVERIFY2(read.error().detail.contains(failure), qPrintable(read.error().detail));
            // A failed read holds no state, so the checks below must not be reached.
            return;
        }
        QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.error().description()));
        if (check == u"ready" || check == u"proposed")
            QCOMPARE(support::rawValue(read->status), check);
        if (check == u"ms")
            QCOMPARE(read->lastOpenedAt, utc("2026-05-05T08:00:00.123Z"));
        if (check == u"offset")
            QCOMPARE(read->lastOpenedAt, utc("2026-05-05T08:00:00Z"));
        // Whatever was read, a rewrite holds exactly the known keys.
        const test::edl::Json written = parsed(*ProjectStore::encode(*read));
        // Unknown keys are skipped on reading and have no place in the state, so the rewrite drops
        // them.
        QVERIFY(!written.contains("futureKey"));
        QVERIFY(!written.contains("bedPath"));
    }

    void anUnvouchedErrorTailIsDropped_data()
    {
        QTest::addColumn<QByteArray>("filtered"); // the member as JSON, or empty when absent
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("flag");
        QTest::newRow("absent") << QByteArray() << QString() << false;
        QTest::newRow("false") << QByteArray("false") << QString() << false;
        QTest::newRow("true") << QByteArray("true") << u"Error: disk full"_s << true;
    }

    // The tail survives only if the record itself says that it was filtered. Otherwise the text is
    // emptied, but the step, time and exit code stay, and the read does not fail.
    void anUnvouchedErrorTailIsDropped()
    {
        QFETCH(QByteArray, filtered);
        QFETCH(QString, tail);
        QFETCH(bool, flag);
        // The closing brace is left out here so that the flag can be appended first; it is added
        // below.
        QByteArray record = R"({"step": "render", "exitCode": 1, "stderrTail": "Error: disk full",
                                "timestamp": "2026-05-05T09:00:00Z")";
        if (!filtered.isEmpty())
            record += ", \"stderrTailFiltered\": " + filtered;
        record += "}";
        const auto read =
            ProjectStore::decodeAndMigrate(sidecarBytes(u"/e"_s, "[[\"/lastRenderError\", " + record + "]]"));
        QVERIFY(read.ok());
        QCOMPARE(read->lastRenderError->stderrTail, tail);
        QCOMPARE(read->lastRenderError->stderrTailFiltered, flag);
        QCOMPARE(read->lastRenderError->exitCode, std::optional<std::int32_t>(1));
    }

    void emptyPublishPrefsStayAnEmptyObject()
    {
        const auto read = ProjectStore::decodeAndMigrate(sidecarBytes(u"/e"_s, R"([["/publishPrefs", {}]])"));
        QVERIFY(read.ok());
        // An empty object is a value of its own: the optional is set and holds default prefs,
        // unlike a missing key, which reads as none.
        QCOMPARE(read->publishPrefs, std::optional<PublishPrefs>(PublishPrefs{}));
        QVERIFY(parsed(*ProjectStore::encode(*read))["publishPrefs"] == test::edl::Json::object());
    }

    // Only a version above the supported one leads to the advice to update. Zero, negative,
    // missing and non-integer versions count as a sidecar that cannot be decoded.
    void theVersionGate_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("description");
        // The displayName is also of the wrong type here. Since the message speaks of the version
        // alone, the version must be checked before the other fields, whose form a newer format
        // may have changed.
        QTest::newRow("2") << QByteArray(R"([["/schemaVersion", 2], ["/displayName", 7]])")
                           << u"project.app.json schemaVersion 2 is newer than supported 1; update Lumvarde "
                              u"to open this project"_s;
        QTest::newRow("0") << QByteArray(R"([["/schemaVersion", 0]])")
                           << u"project.app.json could not be decoded: unknown schemaVersion 0"_s;
        QTest::newRow("-3") << QByteArray(R"([["/schemaVersion", -3]])")
                            << u"project.app.json could not be decoded: unknown schemaVersion -3"_s;
        QTest::newRow("missing")
            << QByteArray(R"([["/schemaVersion"]])")
            << u"project.app.json could not be decoded: required key \"schemaVersion\" is "
               u"missing"_s;
        QTest::newRow("text")
            << QByteArray(R"([["/schemaVersion", "1"]])")
            << u"project.app.json could not be decoded: \"schemaVersion\" must be an integer, "
               u"got a string"_s;
    }

    void theVersionGate()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, description);
        const auto read = ProjectStore::decodeAndMigrate(sidecarBytes(u"/e"_s, patch));
        QVERIFY(!read.ok());
        QCOMPARE(read.error().description(), description);
    }

    void notJsonIsADecodeFailure()
    {
        const auto read = ProjectStore::decodeAndMigrate("{\"schemaVersion\": 1,");
        QVERIFY(!read.ok());
        QCOMPARE(read.error().kind, ProjectStoreError::Kind::sidecarDecodeFailed);
        // Only the beginning is compared, so what the parser adds about the place of the error is
        // left open.
        QVERIFY(
            read.error().description().startsWith(u"project.app.json could not be decoded: the data is not "
                                                  u"valid JSON"_s));
    }

    // The raw words are what the sidecar stores. Changing one would make existing files read as
    // ready, because an unknown status falls back to that; the labels are for display and may
    // change freely.
    void statusVocabulary()
    {
        QStringList raws;
        QStringList labels;
        for (const ProjectStatus status : allProjectStatuses()) {
            raws.append(support::rawValue(status));
            labels.append(displayLabel(status));
            QCOMPARE(projectStatusFromRaw(support::rawValue(status)), std::optional<ProjectStatus>(status));
        }
        QCOMPARE(raws,
                 (QStringList{u"ready"_s, u"transcribed"_s, u"proposed"_s, u"approved"_s, u"rendered"_s}));
        QCOMPARE(labels, (QStringList{u"ready to transcribe"_s, u"transcribed"_s, u"cut suggested"_s,
                                      u"approved"_s, u"rendered"_s}));
        // Matching is case-sensitive, so the file's word must be spelled exactly.
        QCOMPARE(projectStatusFromRaw(u"Ready"_s), std::nullopt);
    }

    // The two paths are compared by the folder they name and not letter by letter: a parent step
    // and a trailing slash make no difference. An empty record names no folder.
    void editDirPathNames_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("names");
        QTest::newRow("same") << u"/p/a/edit"_s << u"/p/a/edit"_s << true;
        QTest::newRow("parent step") << u"/p/a/../a/edit"_s << u"/p/a/edit"_s << true;
        QTest::newRow("trailing slash") << u"/p/a/edit/"_s << u"/p/a/edit"_s << true;
        QTest::newRow("another folder") << u"/p/b/edit"_s << u"/p/a/edit"_s << false;
        QTest::newRow("empty") << QString() << u"/p/a/edit"_s << false;
    }

    void editDirPathNames()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, folder);
        QFETCH(bool, names);
        QCOMPARE(ProjectState::editDirPathNames(recorded, folder), names);
    }

    void recordedSourcePathOfACut_data()
    {
        QTest::addColumn<QByteArray>("patch"); // applied to a sidecar of the cut's own folder
        QTest::addColumn<bool>("copied");      // the sidecar names another folder
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("own folder") << QByteArray() << false << u"/videos/talk.mov"_s;
        QTest::newRow("relative source")
            << QByteArray(R"([["/sourcePath", "talk.mov"]])") << false << QString();
        // With the recorded folder removed there is nothing to show that the sidecar came from
        // elsewhere, so its source is taken. The copied flag has no effect in this row.
        QTest::newRow("no editDirPath")
            << QByteArray(R"([["/editDirPath"]])") << true << u"/videos/talk.mov"_s;
        // The sidecar names another folder than the one it lies in, so its source is not taken as
        // that of this cut.
        QTest::newRow("copied from elsewhere") << QByteArray() << true << QString();
        // A load would refuse version 9, but the source path is still read from it.
        QTest::newRow("newer format still answers")
            << QByteArray(R"([["/schemaVersion", 9]])") << false << u"/videos/talk.mov"_s;
    }

    void recordedSourcePathOfACut()
    {
        QFETCH(QByteArray, patch);
        QFETCH(bool, copied);
        QFETCH(QString, expected);
        test::TempDir dir;
        const QString folder = dir.filePath(u"talk.edit"_s);
        // The cut's own folder is recorded with a trailing slash, so these rows also rely on the
        // comparison ignoring it.
        QVERIFY(
            test::writeFile(folder + u"/project.app.json"_s,
                            sidecarBytes(copied ? dir.filePath(u"original.edit"_s) : folder + u'/', patch)));
        // The argument is the path of the cut, and the sidecar is looked for beside it. The cut is
        // not written here, so it need not exist.
        const auto path = ProjectState::recordedSourcePath(folder + u"/edit.edl.json"_s);
        QCOMPARE(path.value_or(QString()), expected);
    }

    void recordedSourcePathWithoutAReadableSidecar()
    {
        test::TempDir dir;
        QCOMPARE(ProjectState::recordedSourcePath(dir.filePath(u"edit.edl.json"_s)), std::nullopt);
        // This is valid JSON, but an array at the top level has no keys to read, so the answer is
        // none and not an error.
        QVERIFY(test::writeFile(dir.filePath(u"project.app.json"_s), "[\"/videos/talk.mov\"]"));
        QCOMPARE(ProjectState::recordedSourcePath(dir.filePath(u"edit.edl.json"_s)), std::nullopt);
    }

    void derivedMembers()
    {
        ProjectState state = fullState();
        QCOMPARE(state.edlPath(), u"/videos/talk.edit/edit.edl.json"_s);
        QCOMPARE(state.recordedSourcePath(), std::optional<QString>(u"/videos/talk.mov"_s));
        // A relative path is not handed out as the recorded source, since it does not say which
        // folder it starts from.
        state.sourcePath = u"talk.mov"_s;
        QCOMPARE(state.recordedSourcePath(), std::nullopt);
    }

    // --- The row ---

    void aRenderedRowHidesItsOldExportFailure()
    {
        // The state is rendered and still holds an older render error. The row hides that error
        // because of the status alone; the record itself stays in the state.
        Project row{fullState(), std::nullopt, std::nullopt};
        QCOMPARE(row.status(), ProjectStatus::rendered);
        QCOMPARE(row.failedExport(), std::nullopt);
        row.state.status = ProjectStatus::approved;
        QCOMPARE(row.failedExport(), fullState().lastRenderError);
    }

    // The file keeps whole seconds, so a row in memory and the same row read back may differ by a
    // fraction. Their ids must still agree, although the rows compare unequal.
    void rowsDifferingInAFractionShareTheirIdentity()
    {
        const Project a{fullState(), std::nullopt, std::nullopt};
        Project b = a;
        b.state.lastOpenedAt = b.state.lastOpenedAt.addMSecs(250);
        QVERIFY(!(a == b));
        QCOMPARE(a.id(), b.id());
    }

    // The third member is the load error. A row with one keeps its state but has no cut, so
    // callers have to look at edl before using it.
    void aFailedRowCarriesItsError()
    {
        const Project row{fullState(), std::nullopt, u"EDL schema validation failed: x"_s};
        QVERIFY(row.hasLoadError());
        QVERIFY(!row.edl);
        const Project loaded{fullState(), std::nullopt, std::nullopt};
        QVERIFY(!loaded.hasLoadError());
    }
};

LUMVARDE_TEST(ProjectStateTest)
#include "ProjectStateTest.moc"
