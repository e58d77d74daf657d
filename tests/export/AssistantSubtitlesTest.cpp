/*
 * Runs whole exports with the real settings, consent and fallback classes, while a shell script
 * plays the engine's translation step. In the first test the app asks for the lines itself: the
 * script dumps its prompts, the adapter posts them to a loopback server, and the answers go back
 * to the script in a file. In the second the engine would do the sending, so the app's only hold
 * on it is to stop the running step when consent is withdrawn.
 */
#include "../assistant/LoopbackHttpServer.h"
#include "ExportFixture.h"
#include "TestMain.h"

#include "assistant/OpenAICompatibleAdapter.h"
#include "export/ExportModel.h"
#include "export/ExportSubtitles.h"
#include "export/FallbackSubtitleAssistant.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "support/UserDefaults.h"

#include <QFileInfo>
#include <QTest>

#include <QCoroTask>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// One language with two batches, of two lines and one line; the prompts p1 and p2 let the server
// tell them apart. The text ends up inside single quotes in the shell script, so it must not
// contain one.
const QByteArray subtitleDump =
    R"({"source_digest":"abc","languages":[{"code":"en","batches":[)"
    R"({"count":2,"prompt":"p1","schema":{}},{"count":1,"prompt":"p2","schema":{}}]}]})";

// Prints the dump, or keeps the answers file beside the cut and writes the English subtitles.
QByteArray subtitleTranslator()
{
    // The spaces around $* let the flag match as a whole word wherever it stands. The loop
    // remembers the previous argument, so the one after --translations-json is taken as the
    // answers file. The first argument is the captions file, and the subtitles are written beside
    // it.
    return "case \" $* \" in *' --dump-requests '*) echo '" + subtitleDump +
           "'; exit 0;; esac\n"
           "answers=''; prev=''\n"
           "for a in \"$@\"; do [ \"$prev\" = --translations-json ] && answers=\"$a\"; prev=\"$a\"; done\n"
           "if [ -n \"$answers\" ]; then cp \"$answers\" \"$ROOT/answers.json\"; fi\n"
           "printf 'x' > \"$(dirname \"$1\")/final.en.srt\"\n"
           "echo '{\"event\":\"done\",\"step\":\"translate_captions\"}'\n";
}

QByteArray chatAnswer(const std::string &content)
{
    // The extra braces around the message make "choices" an array holding one object. The content
    // is itself JSON text, which dump() escapes into a string.
    const nlohmann::json answer{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return QByteArray::fromStdString(answer.dump());
}

} // namespace

// The export's English subtitles with the assistant layer itself: the selected local endpoint,
// reached over loopback, writes the lines.
class AssistantSubtitlesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLocalEndpointWritesTheSubtitles()
    {
        ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, subtitleTranslator());
        LoopbackHttpServer server;
        server.respond = [](const LoopbackHttpServer::Request &request) {
            const auto body = nlohmann::json::parse(request.body.toStdString());
            // The second message carries the batch prompt. Answering by prompt and not by arrival
            // order gives each batch its right number of lines.
            const bool first = body["messages"][1]["content"] == "p1";
            return LoopbackHttpServer::Reply{
                200, chatAnswer(first ? R"({"translations":["a","b"]})" : R"({"translations":["c"]})"), {}};
        };
        const QString base = QString::fromLatin1(server.url("/v1"));

        TempDir dir;
        // The settings live in a temporary folder, so the test neither reads nor changes those of
        // the user.
        preferences::Settings settings(UserDefaults::atPath(dir.filePath(u"settings.json"_s)),
                                       [] { return false; });
        settings.assistant()->setBrainProvider(u"local"_s);
        settings.assistant()->setBrainLocalBaseURL(base);
        preferences::SettingsAssistantPermissions permissions(&settings);
        const auto brain = std::make_shared<OpenAICompatibleAdapter>(
            OpenAICompatibleAdapter::lmStudio(u"m"_s, base, std::nullopt, u"de"_s));

        ExportModel::Setup setup = f.setup();
        setup.subtitles = std::make_shared<FallbackSubtitleAssistant>(
            &settings, &permissions, [brain] { return PublishCopyRoute::appGenerated(brain); }, std::nullopt);
        ExportModel model(f.client(), setup);
        model.setMusicBed(false);
        model.setTranslateEnglish(true);
        await(model.exportCut(false));

        QCOMPARE(model.stateKind(), ExportModel::StateKind::Done);
        QVERIFY2(!model.translateWarning(), qPrintable(model.translateWarning().value_or(QString())));
        QCOMPARE(model.enSrtURL(), std::optional(f.file(u"final.en.srt"_s)));
        // One request for each batch, so neither answer had to be asked for again.
        QCOMPARE(server.requests().size(), 2);
        // The digest is carried over from the dump, and the inner lists keep the batch borders.
        QCOMPARE(readFile(f.root() + u"/answers.json"_s),
                 QByteArray(R"({"source_digest":"abc","translations":{"en":[["a","b"],["c"]]}})"));
    }

    // The engine sends to an endpoint route itself; the whole step is bound to the consent, so
    // withdrawing it while the step runs stops it.
    void withdrawingConsentStopsTheEnginesSend()
    {
        ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The step leaves a marker and then loops for ever, so the export can end only if the step
        // is stopped from outside.
        f.setStep(u"helpers.translate_captions"_s, "touch \"$ROOT/sending\"\nwhile :; do sleep 0.05; done\n");
        TempDir dir;
        preferences::Settings settings(UserDefaults::atPath(dir.filePath(u"settings.json"_s)),
                                       [] { return false; });
        // The address belongs to a range reserved for documentation, and the script never contacts
        // it.
        const QString base = u"http://192.0.2.10:1234/v1"_s;
        settings.assistant()->setBrainProvider(u"local"_s);
        settings.assistant()->setBrainLocalBaseURL(base);
        preferences::SettingsAssistantPermissions permissions(&settings);
        const AssistantDestination destination = settings.assistant()->assistantDestination(u"local"_s);
        QVERIFY(permissions.grantConsent(destination));
        QVERIFY(settings.assistant()->hasSubtitleConsent(destination));

        ExportModel::Setup setup = f.setup();
        setup.subtitles = std::make_shared<FallbackSubtitleAssistant>(
            &settings, &permissions,
            [base] { return PublishCopyRoute::engineEndpoint(base, u"m"_s, std::nullopt); }, std::nullopt);
        ExportModel model(f.client(), setup);
        model.setMusicBed(false);
        model.setTranslateEnglish(true);
        bool ended = false;
        // The export is not awaited here, because consent has to be withdrawn while it is still
        // running.
        QCoro::connect(model.exportCut(false), &model, [&] { ended = true; });
        // Waiting for the marker makes sure the step has started; withdrawing sooner would test
        // the refusal before the start instead.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.root() + u"/sending"_s), 20000);

        permissions.withdrawConsent(destination);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        // Losing the subtitles does not fail the export: it ends as done, with the switch turned
        // off and the consent hint as the warning.
        QCOMPARE(model.stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(model.enSrtURL(), std::nullopt);
        QVERIFY(!model.translateEnglish());
        QCOMPARE(model.translateWarning(), std::optional(ExportSubtitles::translateConsentHint(destination)));
        // The export may end before its process is gone, so this waits instead of checking once.
        QTRY_VERIFY(!model.hasRunningJob());
    }
};

LUMVARDE_TEST(AssistantSubtitlesTest)
#include "AssistantSubtitlesTest.moc"
