#pragma once

#include "../execution/FakeEngine.h"
#include "PublishFixture.h"

#include "assistant/PublishCopyRoute.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAssetsModel.h"
#include "support/UserDefaults.h"

#include <QFile>

#include <memory>

// A youtube.md generation over an edit folder of its own. The fake engine reports progress, then
// waits for the file "release" in its scratch folder before it writes youtube.md and ends; the
// copy route writes placeholders, so no assistant is asked (unless askAssistant() chose one).
namespace lumvarde::test {

struct AssetsFixture
{
    static constexpr const char *kProgressLine =
        "echo '{\"event\":\"progress\",\"step\":\"youtube_assets\",\"pct\":99.5,"
        "\"message\":\"Writing chapters\"}'\n";

    PublishFixture fixture;
    TempDir scratch;
    std::unique_ptr<preferences::Settings> settings;
    std::unique_ptr<FakeEngine> engine;
    publish::YouTubeAssetsModel::Setup setup;
    std::unique_ptr<publish::YouTubeAssetsModel> model;
    bool approved = true;

    // `copyGen`: the shell commands the copy prompt step runs.
    explicit AssetsFixture(const QByteArray &progressLine = kProgressLine,
                           const QByteArray &copyGen = "echo PROMPT\n")
    {
        fixture.putCut(PublishFixture::t());
        fixture.put(u"transcript.json"_s, "{\"words\":[]}");
        settings = std::make_unique<preferences::Settings>(
            support::UserDefaults::atPath(scratch.filePath(u"settings.json"_s)), [] { return false; });
        const QByteArray md = fixture.file(u"youtube.md"_s).toUtf8();
        const QByteArray release = scratch.filePath(u"release"_s).toUtf8();
        engine = std::make_unique<FakeEngine>(
            "module=$2\ncase $module in\nhelpers.copy_gen)\n" + copyGen + ";;\nhelpers.youtube_assets)\n" +
            progressLine + "while [ ! -f '" + release + "' ]; do sleep 0.02; done\nrm -f '" + release +
            "'\nprintf '# Title\\n' > '" + md +
            "'\necho '{\"event\":\"done\",\"step\":\"youtube_assets\",\"copy_degraded\":true}'\n;;\nesac\n");
        publish::YouTubeAssetsModel::Setup &s = setup;
        s.folder = support::EditFolder(fixture.edit());
        s.transcript = fixture.file(u"transcript.json"_s);
        s.isApproved = [this] { return approved; };
        s.copyRoute = [] { return assistant::PublishCopyRoute::none(); };
        s.pollInterval = 0.02;
        s.settings = settings.get();
        s.episodeNumber = [](const QString &) { return std::optional<int>(); };
        model = makeModel();
    }
    // The copy is asked of an assistant on this computer, so the copy prompt step runs first; the
    // model is made again for it.
    void askAssistant()
    {
        setup.copyRoute = [] {
            return assistant::PublishCopyRoute::engineEndpoint(u"http://127.0.0.1:9/v1"_s, u"m"_s,
                                                               std::nullopt);
        };
        model = makeModel();
    }
    // Another model over the same folder, as a later launch makes it.
    [[nodiscard]] std::unique_ptr<publish::YouTubeAssetsModel> makeModel()
    {
        return std::make_unique<publish::YouTubeAssetsModel>(
            execution::EngineClient(engine->runner(0.3), QString()), setup);
    }
    ~AssetsFixture()
    {
        model.reset();
        settings.reset();
        support::UserDefaults::waitForPendingWrites();
    }

    void release() const
    {
        QFile file(scratch.filePath(u"release"_s));
        (void)file.open(QIODevice::WriteOnly);
    }
};

} // namespace lumvarde::test
