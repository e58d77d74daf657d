#pragma once

#include "search/ModelDownloadGuard.h"
#include "search/VisualEmbedder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lumvarde::search {

// Installs and finds visual-search model releases. A release's folder in the models folder is
// "<model>-v<version>" with "image_encoder.onnx", "text_encoder.onnx", "tokenizer/spiece.model"
// and "spec.json". An install downloads three zip archives straight to files in a private staging
// folder, checks each against its SHA-256, unpacks it in process, load-checks the encoders, and
// renames the assembled folder over the old one, so a failed install never breaks a working one.
class ModelDownloader : public QObject
{
    Q_OBJECT

public:
    struct Manifest
    {
        struct File
        {
            QString name;
            QString sha256;
            qint64 bytes = 0;
        };
        VisualEmbedder::Spec spec;
        File imageEncoder;
        File textEncoder;
        File tokenizer;

        // None when a key is missing or has the wrong type.
        [[nodiscard]] static std::optional<Manifest> fromJson(const nlohmann::json &json);
        // The release this build installs: models/visual-search.json in the resources.
        [[nodiscard]] static std::optional<Manifest> bundled();
    };

    struct InstalledModel
    {
        QString imageEncoderPath;
        QString textEncoderPath;
        QString tokenizerFolder;
        VisualEmbedder::Spec spec;
    };

    class DownloadError : public std::exception
    {
    public:
        enum class Kind {
            noChecksum,       // the manifest names no usable digest: nothing is requested
            refusedAddress,   // the guard refused a URL or a redirect hop
            httpError,        // a status outside 200-299
            transport,        // the network request failed
            checksumMismatch, // the archive's digest differs
            unsafeEntry,      // absolute path, "..", link or device in an archive
            unzipFailed,      // the archive could not be read, or the install is incomplete
            missingPackage,   // the archive does not hold exactly one visible entry
            loadFailed,       // an encoder does not load
            fileSystem,       // creating, writing or moving failed
        };
        DownloadError(Kind kind, QString detail, int status = 0)
            : m_kind(kind), m_detail(std::move(detail)), m_status(status)
        {
        }
        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] const QString &detail() const { return m_detail; }
        [[nodiscard]] int status() const { return m_status; }
        // The program's own words for the user.
        [[nodiscard]] QString message() const;
        [[nodiscard]] const char *what() const noexcept override { return "model download failed"; }

    private:
        Kind m_kind;
        QString m_detail;
        int m_status;
    };

    using Progress = std::function<void(double)>;

    // $LUMVARDE_MODELS_DIR, else $XDG_DATA_HOME/Lumvarde/Models.
    [[nodiscard]] static QString defaultModelsDir();

    explicit ModelDownloader(QString modelsDir = defaultModelsDir(), ModelDownloadGuard guard = {},
                             QObject *parent = nullptr);
    ~ModelDownloader() override;

    [[nodiscard]] const QString &modelsDir() const { return m_modelsDir; }
    // How long a transfer may go without receiving a byte before it fails (a minute unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout);
    [[nodiscard]] QString installFolder(const Manifest &manifest) const;
    // The files an installed release holds, relative to its folder: what a hand install puts there.
    [[nodiscard]] static QStringList expectedFiles();
    [[nodiscard]] std::optional<InstalledModel> installed(const Manifest &manifest) const;

    // Throws DownloadError. Progress is called on this object's thread.
    [[nodiscard]] QCoro::Task<InstalledModel> install(Manifest manifest, QUrl baseUrl, Progress progress);

    // Throws DownloadError (checksumMismatch, fileSystem). Reads in 1 MiB chunks.
    static void verify(const QString &path, const QString &sha256);
    // Unpacks the archive into `folder` and returns the single visible entry. Throws DownloadError.
    static QString unpack(const QString &archive, const QString &folder);

private:
    QCoro::Task<QString> download(QUrl url, QString folder, Progress progress);

    QString m_modelsDir;
    ModelDownloadGuard m_guard;
    QNetworkAccessManager *m_network;
};

} // namespace lumvarde::search
