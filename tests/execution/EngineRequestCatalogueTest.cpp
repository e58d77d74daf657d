/*
 * Feeds a catalogue of sample requests to the argument parser of the engine and checks its verdict
 * on each. initTestCase sends all the samples at once, as a JSON array, to a Python script run by
 * the engine's bundled interpreter and stores the answer, an object keyed by sample name. The row
 * test then only looks up its verdict and starts no process of its own. Both work on the same
 * static list, which is built on first use, so an index from the data slot means the same sample
 * in the test. A separate slot makes sure that each EngineStep occurs among the samples.
 */
#include "TestMain.h"

#include "execution/EngineRequest.h"
#include "execution/PathResolver.h"
#include "execution/requests/AgentCliRequest.h"
#include "execution/requests/ApproveRequest.h"
#include "execution/requests/CleanTranscriptRequest.h"
#include "execution/requests/CopyPromptRequest.h"
#include "execution/requests/CutDecisionRequest.h"
#include "execution/requests/DictationRequest.h"
#include "execution/requests/EnhanceRequest.h"
#include "execution/requests/ExportCaptionsRequest.h"
#include "execution/requests/MusicBedRequest.h"
#include "execution/requests/PackTranscriptsRequest.h"
#include "execution/requests/ProjectAutonomyRequest.h"
#include "execution/requests/ProjectNoteRequest.h"
#include "execution/requests/RedactRequest.h"
#include "execution/requests/RenderRequest.h"
#include "execution/requests/SpeechModelRequest.h"
#include "execution/requests/ThumbnailComposeRequest.h"
#include "execution/requests/ThumbnailGenerateRequest.h"
#include "execution/requests/ThumbnailSafeModeRequest.h"
#include "execution/requests/TranscribeRequest.h"
#include "execution/requests/TranslateCaptionsRequest.h"
#include "execution/requests/TranslationDumpRequest.h"
#include "execution/requests/YoutubeAssetsRequest.h"
#include "execution/requests/YoutubeCheckRequest.h"
#include "execution/requests/YoutubeConnectRequest.h"
#include "execution/requests/YoutubeSetPublishAtRequest.h"
#include "execution/requests/YoutubeUploadRequest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <functional>
#include <set>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::execution::requests;
using namespace Qt::StringLiterals;
using CutGrade = EngineClient::CutGrade;
using Profile = EngineClient::ContentProfile;

namespace {

// One request together with what the parser should make of it. The name is the label of the test
// row and also the key of the verdict in the checker's answer, so it must be unique: two samples
// with one name would share a single verdict.
struct Sample
{
    // With two values in the braces the refusal stays empty and the sample has to be accepted. In
    // the initialisers the name outside the parentheses is the member and the one inside is the
    // parameter, so the moves empty the arguments and not the members.
    Sample(QByteArray name, EngineRequest request, QString refusal = {})
        : name(std::move(name)), request(std::move(request)), refusal(std::move(refusal))
    {
    }
    // Bytes, because QTest::newRow takes a const char pointer. The name is converted with fromUtf8
    // both when it is sent and when its verdict is looked up, so the keys match.
    QByteArray name;
    EngineRequest request;
    // When not empty the engine must refuse the request with this complaint: the check's own
    // proof that it bites.
    QString refusal;
};

// The request with an argument no parser of the engine knows.
EngineRequest withUnknownFlag(EngineRequest request)
{
    // The request came in by value, so the flag is added to this copy only.
    request.arguments << u"--no-such-flag"_s;
    return request;
}

// A request with the fields `set` fills in, every other field at its default.
template <typename Request> EngineRequest made(const std::function<void(Request &)> &set)
{
    // The type cannot be deduced from a lambda passed as std::function, so callers name it, as in
    // made<Cut>(...). The lambdas take auto & and receive this object.
    Request request;
    set(request);
    // Turns the typed fields into the module and the argument list that the parser gets to see.
    return request.request();
}

using Cut = CutDecisionRequest;
using Agent = AgentCliRequest;

// Sample requests, built from typed values as the application builds them. One line a row.
const QList<Sample> &fixedSamples()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new row needs a name that no other row has.
    static const QList<Sample> list = {
        {"transcribe",
         TranscribeRequest{u"/v/a.mov"_s, u"/e/t.json"_s, std::nullopt, std::nullopt}.request()},
        {"transcribe with model and language",
         TranscribeRequest{u"/v/a.mov"_s, u"/e/t.json"_s, u"tiny"_s, u"de"_s}.request()},
        {"clean transcript", CleanTranscriptRequest{u"/e/t.json"_s, u"/e/c.json"_s}.request()},
        {"pack transcripts", PackTranscriptsRequest{u"/e"_s, std::nullopt, std::nullopt}.request()},
        {"pack transcripts with threshold and output",
         PackTranscriptsRequest{u"/e"_s, 3, u"/e/p.json"_s}.request()},
        {"proposal's cut decision, custom",
         Cut::proposal(u"/e"_s, u"/v/a.mov"_s, CutGrade::custom(2, 0.25)).request()},
        {"cut decision with a pause map", made<Cut>([](auto &r) { r.pauseMap = u"/e/pauses.json"_s; })},
        {"cut decision as a talking head",
         made<Cut>([](auto &r) { r.contentProfile = Profile::TalkingHead; })},
        {"cut decision as a mixed video", made<Cut>([](auto &r) { r.contentProfile = Profile::Mixed; })},
        {"cut decision keeping more of a demo", made<Cut>([](auto &r) {
             // The one row that names the demo profile, together with the number that goes with
             // it; the other profile rows leave that number at its default.
             r.contentProfile = Profile::ScreencastDemo;
             r.keepDemoTrimMarathons = 3;
         })},
        {"cut decision judging anomalies, low",
         made<Cut>([](auto &r) { r.anomalyJudge = InterviewIntensity::low; })},
        {"cut decision judging anomalies, balanced",
         made<Cut>([](auto &r) { r.anomalyJudge = InterviewIntensity::balanced; })},
        {"cut decision judging anomalies, high",
         made<Cut>([](auto &r) { r.anomalyJudge = InterviewIntensity::high; })},
        {"project note", ProjectNoteRequest{u"/e"_s, u"/run/lumvarde/lumvarde-feedback-1.json"_s}.request()},
        {"autonomy, conservative", ProjectAutonomyRequest{u"/p"_s, AutonomyLevel::conservative}.request()},
        {"autonomy, standard", ProjectAutonomyRequest{u"/p"_s, AutonomyLevel::standard}.request()},
        {"autonomy, aggressive", ProjectAutonomyRequest{u"/p"_s, AutonomyLevel::aggressive}.request()},
        {"autonomy, automatic", ProjectAutonomyRequest{u"/p"_s, AutonomyLevel::automatic}.request()},
        {"approve", ApproveRequest{u"/e/edit.edl.json"_s, u"Anna"_s, u"/e"_s, std::nullopt, false}.request()},
        {"approve bound to the source",
         ApproveRequest{u"/e/edit.edl.json"_s, u"Anna"_s, u"/e"_s, u"/v/a.mov"_s, true}.request()},
        {"redact", RedactRequest{u"/e/edit.edl.json"_s, {}, std::nullopt, std::nullopt}.request()},
        {"redact ranges into a copy",
         RedactRequest{u"/e/edit.edl.json"_s, {{1.5, 3}, {10, 12.25}}, u"/v/a.mov"_s, u"/e/out.json"_s}
             .request()},
        {"dictation", DictationRequest{u"/tmp/d.wav"_s, u"base"_s}.request()},
        {"speech model status", SpeechModelRequest{SpeechModelRequest::Action::status}.request()},
        {"speech model ensure", SpeechModelRequest{SpeechModelRequest::Action::ensure}.request()},
        {"copy prompt",
         CopyPromptRequest{u"/e/c.json"_s, u"/e/edit.edl.json"_s, std::nullopt, std::nullopt, std::nullopt}
             .request()},
        {"copy prompt of an episode",
         CopyPromptRequest{u"/e/c.json"_s, u"/e/edit.edl.json"_s, u"/s/series.json"_s, 7, u"de"_s}.request()},
        {"assistant shows the cut", made<Agent>([](auto &r) { r.edl = u"/e/edit.edl.json"_s; })},
        {"assistant shows the whole cut", made<Agent>([](auto &r) {
             // The row before sets only the edl and keeps the default mode. This one asks for the
             // full mode, so both forms are parsed.
             r.edl = u"/e/edit.edl.json"_s;
             r.mode = AgentCliMode::full;
         })},
        {"assistant checks a render", made<Agent>([](auto &r) {
             // Another verb, with its options set together, so the parser has to take them in a
             // single call.
             r.verb = AgentCliVerb::qa;
             r.edl = u"/e/edit.edl.json"_s;
             r.video = u"/e/r.mp4"_s;
             r.out = u"/e/qa.json"_s;
             r.silences = u"/e/s.json"_s;
             r.mode = AgentCliMode::summary;
             r.contactSheet = true;
         })},
        {"render", RenderRequest::mp4(u"/e/edit.edl.json"_s, u"/e/render.mp4"_s, u"youtube"_s, u"/v/a.mov"_s)
                       .request()},
        {"render a master",
         RenderRequest::master(u"/e/edit.edl.json"_s, u"/e/master.mov"_s, std::nullopt).request()},
        {"music bed by mood", made<MusicBedRequest>([](auto &r) {
             // The bed is chosen by mood here and by file in the next row; neither row sets both.
             r.input = u"/e/render.mp4"_s;
             r.out = u"/e/music.mp4"_s;
             r.mood = u"calm"_s;
             r.bedVolume = 0.2;
         })},
        {"music bed from a file", made<MusicBedRequest>([](auto &r) {
             r.input = u"/e/render.mp4"_s;
             r.out = u"/e/music.mp4"_s;
             r.bed = u"/m/bed.mp3"_s;
         })},
        {"captions", made<ExportCaptionsRequest>([](auto &r) {
             // Transcript, polish and glossary stay at their defaults here and are all set in the
             // next row, which covers the short and the long form of the command.
             r.edl = u"/e/edit.edl.json"_s;
             r.outBase = u"/e/captions"_s;
         })},
        {"captions polished with a glossary", made<ExportCaptionsRequest>([](auto &r) {
             r.edl = u"/e/edit.edl.json"_s;
             r.transcript = u"/e/t.json"_s;
             r.outBase = u"/e/captions"_s;
             r.polish = true;
             r.glossary = true;
         })},
        {"translated captions from an endpoint",
         TranslateCaptionsRequest{
             u"/e/captions.en.srt"_s,
             {u"de"_s, u"fr"_s},
             TranslateCaptionsRequest::Endpoint{u"http://127.0.0.1:1/v1"_s, u"m"_s, true},
             u"/e/edit.edl.json"_s,
             u"/e/t.json"_s}
             .request()},
        {"translated captions from answers",
         TranslateCaptionsRequest{u"/e/captions.en.srt"_s,
                                  {u"de"_s},
                                  TranslateCaptionsRequest::AnswersFile{u"/t/answers.json"_s},
                                  u"/e/edit.edl.json"_s,
                                  std::nullopt}
             .request()},
        {"translation requests", made<TranslationDumpRequest>([](auto &r) {
             // Only a dump of what is to be translated is requested, so unlike the two rows above
             // this one names neither an endpoint nor a file of answers.
             r.input = u"/e/captions.en.srt"_s;
             r.to = {u"de"_s};
             r.glossary = true;
             r.sourceEdl = u"/e/edit.edl.json"_s;
         })},
        {"enhance", made<EnhanceRequest>([](auto &r) {
             r.source = u"/v/a.mov"_s;
             r.edl = u"/e/edit.edl.json"_s;
             r.folder = support::EditFolder(u"/e"_s);
         })},
        {"enhance with everything", made<EnhanceRequest>([](auto &r) {
             // The three fields of the short row again, plus music, overlays, cards and both
             // numbers, so that the options are parsed in combination.
             r.source = u"/v/a.mov"_s;
             r.edl = u"/e/edit.edl.json"_s;
             r.folder = support::EditFolder(u"/e"_s);
             r.music = u"/m/bed.mp3"_s;
             r.overlays = u"/e/overlays.json"_s;
             r.cards = true;
             r.timelapseSpeed = 4;
             r.bedVolume = 0.3;
         })},
        {"thumbnail", made<ThumbnailGenerateRequest>([](auto &r) {
             r.series = u"/s/series.json"_s;
             r.referencePortrait = u"/p/me.png"_s;
             r.out = u"/e"_s;
             r.episode = 3;
             r.model = u"m"_s;
             r.baseUrl = u"http://127.0.0.1:1"_s;
             r.edlSha256 = u"ab12"_s;
         })},
        {"thumbnail in safe mode", made<ThumbnailSafeModeRequest>([](auto &r) {
             // Another request type than the row before: it has a background, a cutout and a tier,
             // where the other one has a model and a base URL. Portrait, output, episode and hash
             // are set in both.
             r.referencePortrait = u"/p/me.png"_s;
             r.background = u"auto"_s;
             r.out = u"/e"_s;
             r.cutout = u"/e/cutout.png"_s;
             r.episode = 3;
             r.tier = ThumbnailSafeModeRequest::Tier::emergency;
             r.edlSha256 = u"ab12"_s;
         })},
        {"thumbnail text", made<ThumbnailComposeRequest>([](auto &r) {
             r.picture = u"/e/thumbnail.png"_s;
             r.side = ThumbnailComposeRequest::Side::right;
             r.output = u"/e/thumbnail_composed.png"_s;
             r.textsFile = u"/t/x.json"_s;
         })},
        {"youtube copy", made<YoutubeAssetsRequest>([](auto &r) {
             // The texts come from a JSON file and model calls are switched off, together with the
             // fields for series, episode and language.
             r.edl = u"/e/edit.edl.json"_s;
             r.transcript = u"/e/t.json"_s;
             r.source = u"/v/a.mov"_s;
             r.series = u"/s/series.json"_s;
             r.episode = 7;
             r.copyJson = u"/e/copy.json"_s;
             r.noModelCalls = true;
             r.outputLanguage = u"de"_s;
         })},
        {"youtube rotation", made<YoutubeAssetsRequest>([](auto &r) {
             // The same request type in another use: persistRotationFrom takes the place of
             // copyJson, and source, noModelCalls and outputLanguage keep their defaults.
             r.edl = u"/e/edit.edl.json"_s;
             r.transcript = u"/e/t.json"_s;
             r.series = u"/s/series.json"_s;
             r.episode = 4;
             r.persistRotationFrom = u"/e/thumbnail.json"_s;
         })},
        {"youtube connect", YoutubeConnectRequest{u"/s/client.json"_s, u"/s/token.json"_s}.request()},
        {"youtube check", YoutubeCheckRequest{u"/s/token.json"_s}.request()},
        {"youtube publish time", made<YoutubeSetPublishAtRequest>([](auto &r) {
             // The leading dash is the point of this value. Python's argparse takes a separate
             // argument such as "-x9Ab" for an option, so the row passes only if the request hands
             // the id over in a form that is read as a value.
             r.videoId = u"-x9Ab"_s;
             r.publishAt = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
             r.tokenPath = u"/s/token.json"_s;
         })},
        {"upload unlisted", made<YoutubeUploadRequest>([](auto &r) {
             // The visibility is not set, so this row depends on the default of the request type,
             // which its name gives as unlisted.
             r.video = u"/e/render.mp4"_s;
             r.edl = u"/e/edit.edl.json"_s;
             r.fieldsFile = u"/t/f.json"_s;
         })},
        {"upload public with thumbnail and captions", made<YoutubeUploadRequest>([](auto &r) {
             r.video = u"/e/render.mp4"_s;
             r.edl = u"/e/edit.edl.json"_s;
             r.thumbnail = u"/e/thumbnail.png"_s;
             // Two files, so the parser also has to take more than one value for the captions.
             r.captions = {u"/e/captions.en.srt"_s, u"/e/captions.de.srt"_s};
             r.visibility = UploadVisibility::publicNow;
             // Publishing at once goes with an explicit confirmation here. The scheduled row below
             // sets its visibility without one.
             r.confirmedPublic = true;
             // The upload texts come from this file, while the other two upload rows use
             // fieldsFile.
             r.youtubeMd = u"/e/youtube.md"_s;
         })},
        {"upload scheduled", made<YoutubeUploadRequest>([](auto &r) {
             r.video = u"/e/render.mp4"_s;
             r.edl = u"/e/edit.edl.json"_s;
             r.visibility = UploadVisibility::scheduledPublic;
             // The offset is in seconds: 7200 is two hours, so 09:30 here is 07:30 UTC. The
             // publish time row above is given in UTC, so both kinds of time are turned into
             // arguments.
             r.publishAt = QDateTime(QDate(2026, 7, 4), QTime(9, 30), Qt::OffsetFromUTC, 7200);
             r.fieldsFile = u"/t/f.json"_s;
         })},
        {"a flag the engine does not know",
         withUnknownFlag(CleanTranscriptRequest{u"/t"_s, u"/c"_s}.request()),
         u"unrecognized arguments: --no-such-flag"_s},
    };
    return list;
}

// The samples and the proposal's cut decision at every preset cut level of the table, so a new
// level is checked against the engine as soon as it is added.
const QList<Sample> &samples()
{
    // The lambda runs once, on the first call. The data slot and the test slot therefore index the
    // same finished list, whichever of them asks for it first.
    static const QList<Sample> list = [] {
        // A copy, so the appended rows do not end up in the fixed list.
        QList<Sample> all = fixedSamples();
        for (const enums::CutLevel::Level level : enums::CutLevel::presets()) {
            // The id of the level completes the name and keeps the verdicts of the presets apart.
            all.append({"proposal's cut decision, " + enums::CutLevel::id(level).toUtf8(),
                        Cut::proposal(u"/e"_s, u"/v/a.mov"_s, CutGrade::preset(level)).request()});
        }
        return all;
    }();
    return list;
}

} // namespace

// Every request of the catalogue as the engine's own argument parser reads it: a request the
// parser refuses would fail at once with a usage error in the application.
class EngineRequestCatalogueTest : public QObject
{
    Q_OBJECT

    QJsonObject m_verdicts;

private Q_SLOTS:
    // Qt Test runs this slot once before the others and skips them when it fails, so they can
    // count on m_verdicts having been filled.
    void initTestCase()
    {
        // No value means that the engine was not found. QFAIL leaves the slot then, so the
        // dereferences of root further down always have a path.
        const std::optional<QString> root = PathResolver::standard({}).bundledEngineRoot();
        if (!root)
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        // One array for all samples means that Python is started only once. The order does not
        // matter, as verdicts are found by name.
        QJsonArray requests;
        for (const Sample &sample : samples()) {
            requests.append(
                QJsonObject{{u"name"_s, QString::fromUtf8(sample.name)},
                            {u"module"_s, sample.request.module()},
                            {u"arguments"_s, QJsonArray::fromStringList(sample.request.arguments)}});
        }
        QProcess checker;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // insert() replaces an inherited PYTHONPATH, so the engine's folder is searched first and
        // its site-packages second, whatever the caller had set. The colon is the separator used
        // on Unix.
        environment.insert(u"PYTHONPATH"_s, *root + u':' + *root + u"/site-packages"_s);
        // Keeps Python from writing compiled .pyc files into the engine's folders when it imports
        // the modules.
        environment.insert(u"PYTHONDONTWRITEBYTECODE"_s, u"1"_s);
        // Taken out so that a value from the environment of the caller does not reach the checker.
        environment.remove(u"LUMVARDE_PROGRESS"_s);
        checker.setProcessEnvironment(environment);
        checker.setWorkingDirectory(*root);
        // The engine's own interpreter, not one found through PATH. DATA_DIR has to be a macro
        // that expands to a string literal, because it is joined with the script's name at compile
        // time.
        checker.start(*root + u"/python/bin/python3"_s,
                      {QStringLiteral(DATA_DIR "/check_engine_arguments.py")});
        // -1 waits without a time limit. If the process cannot be started, the error string tells
        // why.
        QVERIFY2(checker.waitForStarted(-1), qPrintable(checker.errorString()));
        // write() only queues the bytes; they are sent while the waiting calls below run.
        checker.write(QJsonDocument(requests).toJson(QJsonDocument::Compact));
        // Marks the end of the input once the queued bytes are out. A checker that reads up to the
        // end would otherwise wait for more, and the unlimited wait below would never return.
        checker.closeWriteChannel();
        // While it waits, QProcess keeps reading the output into its own buffers, so a long answer
        // cannot block the checker on a full pipe.
        QVERIFY(checker.waitForFinished(-1));
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // as well. On failure the message is what the checker wrote to stderr.
        QVERIFY2(checker.exitStatus() == QProcess::NormalExit && checker.exitCode() == 0,
                 checker.readAllStandardError().constData());
        // Output that is not a JSON object gives an empty object here without an error. The rows
        // then fail one by one, because they find no verdict.
        m_verdicts = QJsonDocument::fromJson(checker.readAllStandardOutput()).object();
    }

    void theEngineParsesTheRequest_data()
    {
        QTest::addColumn<int>("index");
        // A row carries just the position of its sample. The cast is needed because QFETCH expects
        // exactly the type declared for the column, and size() counts in qsizetype.
        for (qsizetype i = 0; i < samples().size(); ++i)
            QTest::newRow(samples().at(i).name.constData()) << int(i);
    }

    // A step the application can start has a sample here, so the parser checks it too.
    void everyStepHasASample()
    {
        // Several samples may share a step, and the set keeps each step once.
        std::set<EngineStep> sampled;
        for (const Sample &sample : samples())
            sampled.insert(sample.request.step);
        // Goes through the enum and not through the samples, so a step added without a row is
        // reported by its name.
        for (const EngineStep step : support::allCases<EngineStep>())
            QVERIFY2(sampled.count(step), qPrintable(stepName(step)));
    }

    void theEngineParsesTheRequest()
    {
        QFETCH(int, index);
        const Sample &sample = samples().at(index);
        // A name missing from the answer gives an empty object. The next check catches that;
        // otherwise it would read as "not ok" and a refusal row could mistake it for the parser's
        // refusal.
        const QJsonObject verdict = m_verdicts.value(QString::fromUtf8(sample.name)).toObject();
        QVERIFY2(!verdict.isEmpty(), "the checker gave no verdict");
        const QString message = verdict.value(u"message"_s).toString();
        // For a sample with an expected refusal the test is turned round: the parser must say no,
        // and for the right reason. A checker that accepted whatever it was given would fail here.
        if (!sample.refusal.isEmpty()) {
            QVERIFY2(!verdict.value(u"ok"_s).toBool(), "the engine's parser accepted it");
            // Only part of the message has to match, so text that the parser puts around the
            // complaint does not matter.
            QVERIFY2(message.contains(sample.refusal), qPrintable(message));
            // Without this return a correct refusal would go on to the check for acceptance and
            // fail there.
            return;
        }
        // A missing "ok" reads as false and fails too. The output shows the complete argument list
        // above the parser's message, so the argument it objects to can be found at once.
        QVERIFY2(verdict.value(u"ok"_s).toBool(),
                 qPrintable(sample.request.arguments.join(u' ') + u"\n"_s + message));
    }
};

LUMVARDE_TEST(EngineRequestCatalogueTest)
#include "EngineRequestCatalogueTest.moc"
