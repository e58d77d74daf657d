/*
 * Moves the visual-search model through its states, from not yet examined to a loaded embedder.
 * prepare() starts from files already on disk, while download() fetches them first; both end in
 * load(), which builds the embedder on the thread pool and hands back either it or an error text.
 * The state also acts as the lock that keeps a second download or load from starting, so it is set
 * before the work begins. The download is a coroutine and checks after its wait that the loader
 * still exists.
 */
#include "search/VisualModelLoader.h"

#include "execution/Run.h"
#include "search/TextTokenizer.h"
#include "support/Detach.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {
Q_LOGGING_CATEGORY(searchLog, "lumvarde.search")

using Built = std::variant<std::shared_ptr<const VisualEmbedder>, QString>;
} // namespace

VisualModelLoader::VisualModelLoader(ModelDownloader *downloader,
                                     std::optional<ModelDownloader::Manifest> manifest, QUrl baseUrl,
                                     bool enabled, QObject *parent)
    : QObject(parent), m_downloader(downloader), m_manifest(std::move(manifest)),
      m_baseUrl(std::move(baseUrl)), m_enabled(enabled)
{
}

void VisualModelLoader::setState(State state, double fraction, const QString &message)
{
    // A repeated value is dropped here, so listeners hear only real changes. The fraction is
    // compared exactly: a step from 0.50 to 0.51 still notifies.
    if (m_state == state && m_fraction == fraction && m_message == message)
        return;
    // All three are stored before the signal, so a slot that reads them sees one consistent set.
    m_state = state;
    m_fraction = fraction;
    m_message = message;
    Q_EMIT stateChanged();
}

QString VisualModelLoader::installFolder() const
{
    return m_manifest ? m_downloader->installFolder(*m_manifest) : QString();
}

QStringList VisualModelLoader::expectedFiles() const
{
    return m_manifest ? ModelDownloader::expectedFiles() : QStringList();
}

QString VisualModelLoader::loadFailureText(const QString &file)
{
    //: Visual search: an installed model file does not load; %1 is its path
    return tr("The search model file %1 could not be loaded: this build cannot read it. Replace it with the "
              "right file, then open Visual search again.")
        .arg(file);
}

void VisualModelLoader::prepare()
{
    if (!m_enabled || m_state == State::downloading || m_state == State::preparing || m_state == State::ready)
        return;
    const auto installed = m_manifest ? m_downloader->installed(*m_manifest) : std::nullopt;
    if (!installed) {
        setState(State::notInstalled);
        return;
    }
    setState(State::preparing);
    load(*installed);
}

void VisualModelLoader::download()
{
    // Unlike prepare(), this does not test the enabled flag: a disabled loader may still download,
    // and runDownload() then stops short of loading.
    if (m_state == State::downloading || m_state == State::preparing || m_state == State::ready)
        return;
    // Set before the coroutine starts, because progress is reported only in this state and a
    // second call must be refused from here on.
    setState(State::downloading, 0);
    support::detach(runDownload());
}

QCoro::Task<> VisualModelLoader::runDownload()
{
    // Taken before the wait: the loader can be destroyed while the install is pending, and no
    // member may be touched after that.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    std::optional<ModelDownloader::InstalledModel> installed;
    QString failure;
    try {
        if (!m_manifest)
            throw ModelDownloader::DownloadError(ModelDownloader::DownloadError::Kind::noChecksum, {});
        // A report that comes after the state has moved on is ignored; otherwise it would put a
        // finished or failed loader back to downloading.
        ModelDownloader::Progress progress = [this, alive](double fraction) {
            if (alive.still() && m_state == State::downloading)
                setState(State::downloading, fraction);
        };
        installed = co_await m_downloader->install(*m_manifest, m_baseUrl, progress);
    } catch (const ModelDownloader::DownloadError &error) {
        failure = error.message();
    }
    if (!alive.still())
        co_return;
    if (!installed) {
        qCWarning(searchLog) << "model download failed:" << failure;
        setState(State::failed, 0, failure);
        co_return;
    }
    // The files stay on disk but are not loaded. The state returns to unknown, since notInstalled
    // would no longer be true.
    if (!m_enabled) {
        setState(State::unknown);
        co_return;
    }
    setState(State::preparing);
    load(*installed);
}

void VisualModelLoader::load(const ModelDownloader::InstalledModel &installed)
{
    auto *watcher = new QFutureWatcher<Built>(this);
    // Connected before setFuture(), so that even a job that ends at once is noticed.
    connect(watcher, &QFutureWatcher<Built>::finished, this, [this, watcher] {
        // Deferred, because this handler runs inside the watcher's own signal and still reads its
        // result below.
        watcher->deleteLater();
        const Built built = watcher->result();
        if (const auto *error = std::get_if<QString>(&built)) {
            setState(State::failed, 0, *error);
            return;
        }
        // Stored before the state turns ready, since a slot of stateChanged() may ask for
        // embedder() straight away.
        m_embedder = std::get<std::shared_ptr<const VisualEmbedder>>(built);
        setState(State::ready);
        qCInfo(searchLog) << "search model ready dim=" << m_embedder->spec().embeddingDim;
        Q_EMIT becameReady();
    });
    // The job holds its own copy of `installed`: the reference given to load() can be gone before
    // the worker runs, as when runDownload() returns.
    watcher->setFuture(QtConcurrent::run([installed]() -> Built {
        // The file being read, for the one sentence the user gets when it does not load.
        QString file = installed.tokenizerFolder + u"/spiece.model"_s;
        try {
            auto tokenizer = std::make_shared<const TextTokenizer>(installed.tokenizerFolder,
                                                                   installed.spec.contextLength);
            // Empty marks the step that builds both networks, where no single file can be blamed
            // in advance. The handlers below then choose the text encoder for a ModelError and the
            // image encoder for other exceptions.
            file.clear();
            auto embedder = std::make_shared<const VisualEmbedder>(installed.spec, installed.imageEncoderPath,
                                                                   installed.textEncoderPath, tokenizer);
            // Pays the encoders' start-up now, and finds a broken text encoder before the first query.
            file = installed.textEncoderPath;
            (void)embedder->encodeText(u"warm up"_s);
            return std::shared_ptr<const VisualEmbedder>(embedder);
        } catch (const VisualEmbedder::ModelError &error) {
            qCWarning(searchLog) << "search model load failed:" << error.what();
            // A network that does not read names itself; one that reads but answers wrongly is the
            // text encoder of the warm-up.
            const bool unread =
                error.kind() == VisualEmbedder::ModelError::Kind::modelFailed &&
                (error.detail() == installed.imageEncoderPath || error.detail() == installed.textEncoderPath);
            // A network that names itself wins, then the file of the current step, then the text
            // encoder. For example, a modelFailed error whose detail is the image encoder's path
            // reports that path, while one with another detail during the warm-up reports the text
            // encoder through `file`.
            return loadFailureText(unread           ? error.detail()
                                   : file.isEmpty() ? installed.textEncoderPath
                                                    : file);
        } catch (const std::exception &error) {
            qCWarning(searchLog) << "search model load failed:" << error.what();
            return loadFailureText(file.isEmpty() ? installed.imageEncoderPath : file);
        }
    }));
}

} // namespace lumvarde::search

#include "moc_VisualModelLoader.cpp"
