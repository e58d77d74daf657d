#pragma once

#include "CutFixtures.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "project/ProjectStore.h"
#include "publish/PublishModel.h"
#include "publish/YouTubeTokenStore.h"
#include "support/KeychainHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QTimeZone>

#include <memory>
#include <optional>

// An edit folder for the publishing model, with helpers that set file times exactly, so tests of
// "older than the cut" never depend on how fast the machine writes.
namespace lumvarde::test {

using namespace Qt::StringLiterals;

// A keyring in memory for the token handover; `failNext` makes the next call throw. The calls come
// from the keyring's worker thread, one at a time, while the test awaits them.
class MemoryTokenKeychain final : public publish::YouTubeTokenKeychain
{
public:
    std::optional<QString> get(const QString &account) override
    {
        throwIfAsked();
        const auto it = items.constFind(account);
        return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    void set(const QString &token, const QString &account) override
    {
        throwIfAsked();
        if (failStores)
            throw support::KeychainError(support::KeychainError::Kind::unexpectedStatus,
                                         support::KeychainStatus::notAvailable);
        items.insert(account, token);
        ++stores;
    }

    QHash<QString, QString> items;
    bool failNext = false;
    // Every store fails as without a Secret Service.
    bool failStores = false;
    int stores = 0;

private:
    void throwIfAsked()
    {
        if (failNext) {
            failNext = false;
            throw support::KeychainError(support::KeychainError::Kind::unexpectedStatus,
                                         support::KeychainStatus::authFailed);
        }
    }
};

class PublishFixture
{
public:
    PublishFixture() : m_edit(m_root.filePath(u"talk/edit"_s))
    {
        QDir().mkpath(m_edit);
        const QString stored = m_root.filePath(u"settings.json"_s);
        writeFile(stored, "{}");
        settings = std::make_unique<preferences::Settings>(support::UserDefaults::atPath(stored),
                                                           [] { return false; });
    }

    // A draft the model handed to its writer is on disk before the folder goes.
    ~PublishFixture() { QThreadPool::globalInstance()->waitForDone(); }

    [[nodiscard]] QString root() const { return m_root.path(); }
    [[nodiscard]] QString edit() const { return m_edit; }
    [[nodiscard]] QString file(const QString &name) const { return m_edit + u'/' + name; }

    // A file in the edit folder, modified at `at` when given.
    bool put(const QString &name, const QByteArray &data, std::optional<QDateTime> at = std::nullopt) const
    {
        if (!writeFile(file(name), data))
            return false;
        return !at || touch(name, *at);
    }
    bool touch(const QString &name, const QDateTime &at) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadWrite) && f.setFileTime(at, QFileDevice::FileModificationTime);
    }
    // A cut without removed or redacted passages, or with a force-cut span.
    bool putCut(const QDateTime &at, bool withForceCut = false,
                const QString &name = u"edit.edl.json"_s) const
    {
        const auto spans = withForceCut ? cuts::Json::array({cuts::span(10, 12)}) : cuts::Json::array();
        return put(name, cuts::bytes(cuts::document(cuts::threeSegments(), spans)), at);
    }

    // A fixed moment of the tests and seconds around it.
    [[nodiscard]] static QDateTime t(qint64 seconds = 0)
    {
        return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
    }

    [[nodiscard]] execution::EngineClient client() const
    {
        execution::PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s,
                                         u"/usr/bin:/bin"_s,
                                         &execution::PathResolver::defaultFileIsExecutable, m_root.path());
        return execution::EngineClient(std::make_shared<execution::ProcessRunner>(u"uv"_s, 3, 2, resolver),
                                       QString());
    }

    [[nodiscard]] publish::PublishModel::Setup setup()
    {
        publish::PublishModel::Setup s;
        s.folder = support::EditFolder(m_edit);
        s.isApproved = [] { return true; };
        s.keychainRead = [](const QString &) { return std::optional<QString>(); };
        s.youtubeTokenKeychain = keychain;
        s.projectStore = &store;
        s.settings = settings.get();
        s.now = [this] { return now; };
        return s;
    }
    [[nodiscard]] std::unique_ptr<publish::PublishModel> model()
    {
        return std::make_unique<publish::PublishModel>(client(), setup());
    }

    // Writes a sidecar for the folder, with or without publish preferences.
    bool writeSidecar(std::optional<project::PublishPrefs> prefs = std::nullopt)
    {
        project::ProjectState state =
            project::ProjectState::imported(u"talk"_s, m_root.filePath(u"talk.mov"_s), m_edit, t());
        state.publishPrefs = prefs;
        return !store.write(state).result().has_value();
    }
    [[nodiscard]] std::optional<project::ProjectState> sidecar()
    {
        const auto read = store.readSidecar(m_edit).result();
        return read.ok() ? read.value() : std::nullopt;
    }

    QDateTime now = t();
    std::shared_ptr<MemoryTokenKeychain> keychain = std::make_shared<MemoryTokenKeychain>();
    project::ProjectStore store;
    // The application's preferences for this test alone.
    std::unique_ptr<preferences::Settings> settings;

private:
    TempDir m_root;
    QString m_edit;
};

} // namespace lumvarde::test
