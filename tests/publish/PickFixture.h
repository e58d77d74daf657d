#pragma once

#include "../execution/FakeEngine.h"
#include "PublishFixture.h"

#include "preferences/Settings.h"
#include "publish/ThumbnailPickViewModel.h"
#include "support/UserDefaults.h"

#include <QTest>

#include <memory>

// The pick view's model over a publishing model of its own edit folder, with its own settings, a
// pool folder of its own and a fake engine that writes each call's arguments as one line to
// "calls" before it runs `body`.
namespace lumvarde::test {

inline const QString astronaut = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/astronaut.png");
inline const QString chelsea = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");

inline QByteArray shellQuoted(const QString &path)
{
    return "'" + path.toUtf8() + "'";
}

struct PickFixture
{
    PublishFixture fixture;
    TempDir scratch;
    std::unique_ptr<preferences::Settings> settings;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<publish::PublishModel> model;
    std::unique_ptr<publish::ThumbnailPickViewModel> pick;

    explicit PickFixture(const QByteArray &body = "echo '{\"event\":\"done\",\"step\":\"thumbnail\"}'\n")
    {
        settings = std::make_unique<preferences::Settings>(
            support::UserDefaults::atPath(scratch.filePath(u"settings.json"_s)), [] { return false; });
        engine = std::make_unique<FakeEngine>("echo \"$@\" >> " + shellQuoted(calls()) + "\n" + body);
        model = makeModel();
        pick = makePick(model.get());
    }
    // Another publishing model and pick over the same folder, as a later run of the application
    // makes them.
    [[nodiscard]] std::unique_ptr<publish::PublishModel> makeModel()
    {
        publish::PublishModel::Setup setup = fixture.setup();
        setup.settings = settings.get();
        setup.keychainRead = [](const QString &) { return std::optional<QString>(u"sk-or-test"_s); };
        return std::make_unique<publish::PublishModel>(execution::EngineClient(engine->runner(), QString()),
                                                       setup);
    }
    [[nodiscard]] std::unique_ptr<publish::ThumbnailPickViewModel> makePick(publish::PublishModel *over)
    {
        auto made = std::make_unique<publish::ThumbnailPickViewModel>();
        made->setPoolLocation(pool());
        made->setReferenceCacheFolder(scratch.filePath(u"reference-cache"_s));
        made->setModel(over);
        return made;
    }
    ~PickFixture()
    {
        pick.reset();
        model.reset();
        settings.reset();
        support::UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString pool() const { return scratch.filePath(u"portraits"_s); }
    [[nodiscard]] QString calls() const { return scratch.filePath(u"calls"_s); }
    [[nodiscard]] QStringList callLines() const
    {
        return QString::fromUtf8(readFile(calls())).split(u'\n', Qt::SkipEmptyParts);
    }
    void waitWhileRunning() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            model->thumbnails()->kind() != publish::PublishModel::ThumbnailStepKind::Running, 60000);
    }
};

} // namespace lumvarde::test
