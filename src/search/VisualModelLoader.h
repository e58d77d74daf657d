#pragma once

#include "search/ModelDownloader.h"
#include "search/VisualEmbedder.h"
#include "support/Property.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace lumvarde::search {

// The one visual-search model of the application: finds out whether its release is installed,
// installs it when the user asks, loads and warms up the embedder off the GUI thread and publishes
// it here. Nothing is downloaded except through download().
class VisualModelLoader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // Where a release installed by hand goes, and the files it must hold there (relative to the
    // folder); empty when the build names no release.
    LUMVARDE_CONSTANT(QString, installFolder)
    LUMVARDE_CONSTANT(QStringList, expectedFiles)

public:
    enum class State { unknown, notInstalled, downloading, preparing, ready, failed };
    Q_ENUM(State)

    // `manifest` none: the build names no release, and download() fails with the no-checksum text.
    VisualModelLoader(ModelDownloader *downloader, std::optional<ModelDownloader::Manifest> manifest,
                      QUrl baseUrl, bool enabled, QObject *parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] double fraction() const { return m_fraction; }
    [[nodiscard]] QString message() const { return m_message; }
    // The flag the loader was made with: a loader made while visual search was off never prepares.
    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Whether visual search is on now, as the searches and the sheet ask it: the setting handed to
    // setEnabledSetting(), read anew at every call; without one, enabled().
    [[nodiscard]] bool searchEnabled() const { return m_enabledSetting ? m_enabledSetting() : m_enabled; }
    void setEnabledSetting(std::function<bool()> read) { m_enabledSetting = std::move(read); }
    // Present from the moment the state is ready.
    [[nodiscard]] std::shared_ptr<const VisualEmbedder> embedder() const { return m_embedder; }

    // Examines the installation and loads an installed release; only when enabled, and not while
    // a download or a load runs or once ready. So every new look (the sheet opening) finds a
    // release installed by hand since, and tries again one that failed to load.
    void prepare();
    // The user's words for a release that does not load: which file, and what to do.
    [[nodiscard]] static QString loadFailureText(const QString &file);
    // Installs the release and loads it; not while downloading, preparing or ready.
    void download();

Q_SIGNALS:
    void stateChanged();
    // The embedder is ready: every open search starts indexing.
    void becameReady();

private:
    QCoro::Task<> runDownload();
    void load(const ModelDownloader::InstalledModel &installed);
    void setState(State state, double fraction = 0, const QString &message = {});

    ModelDownloader *m_downloader;
    std::optional<ModelDownloader::Manifest> m_manifest;
    QUrl m_baseUrl;
    bool m_enabled;
    std::function<bool()> m_enabledSetting;
    State m_state = State::unknown;
    double m_fraction = 0;
    QString m_message;
    std::shared_ptr<const VisualEmbedder> m_embedder;
};

} // namespace lumvarde::search
