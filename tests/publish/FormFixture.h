#pragma once

#include "../execution/FakeEngine.h"
#include "PublishFixture.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "support/UserDefaults.h"

#include <QTest>

#include <memory>

// A publishing model over an edit folder of its own, with settings of its own and a fake engine
// that runs `script` for every step.
namespace lumvarde::test {

struct FormFixture
{
    PublishFixture fixture;
    TempDir scratch;
    std::unique_ptr<preferences::Settings> settings;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<publish::PublishModel> model;
    preferences::YouTubeAccountDescriptor account{QUuid::createUuid(), u"Lumvarde Talks"_s,
                                                  u"settings.youtubeToken.A"_s, std::nullopt, false};

    explicit FormFixture(const QByteArray &script = "exit 1\n", bool approved = true)
    {
        settings = std::make_unique<preferences::Settings>(
            support::UserDefaults::atPath(scratch.filePath(u"settings.json"_s)), [] { return false; });
        engine = std::make_unique<FakeEngine>(script);
        fixture.putCut(PublishFixture::t());
        publish::PublishModel::Setup setup = fixture.setup();
        setup.settings = settings.get();
        setup.isApproved = [approved] { return approved; };
        setup.mp4Path = fixture.file(u"final.mp4"_s);
        model = std::make_unique<publish::PublishModel>(execution::EngineClient(engine->runner(), QString()),
                                                        setup);
    }
    ~FormFixture()
    {
        model.reset();
        settings.reset();
        support::UserDefaults::waitForPendingWrites();
    }

    // One connected channel, selected for uploads, with its token in the keyring.
    void connectAccount()
    {
        fixture.keychain->items.insert(account.keychainAccount, u"TOKEN"_s);
        settings->publishing()->setYoutubeAccounts({account});
        settings->publishing()->setSelectedYouTubeAccountId(account.id);
        model->setSelectedUploadAccountId(account.id);
    }
};

} // namespace lumvarde::test
