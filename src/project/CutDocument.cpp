#include "project/CutDocument.h"

#include "execution/Run.h"

#include "support/Paths.h"
#include "support/SerialWorker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

support::SerialWorker &reader()
{
    static support::SerialWorker worker;
    return worker;
}

QHash<QString, std::weak_ptr<CutDocument>> &documents()
{
    static QHash<QString, std::weak_ptr<CutDocument>> table;
    return table;
}

// Starts a task whose end nobody waits for.
void detach(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task));
}

} // namespace

std::shared_ptr<CutDocument> CutDocument::forEditDir(const QString &editDir)
{
    const QString key = support::paths::canonicalFolderPath(editDir);
    if (std::shared_ptr<CutDocument> known = documents().value(key).lock())
        return known;
    // A QObject goes with the event loop, never from inside one of its own signals.
    std::shared_ptr<CutDocument> made(new CutDocument(QDir::cleanPath(editDir)),
                                      [](CutDocument *document) { document->deleteLater(); });
    documents().insert(key, made);
    detach(made->refresh());
    return made;
}

CutDocument::CutDocument(QString editDir) : m_editDir(std::move(editDir))
{
    m_watcher.addPath(m_editDir);
    watchFile();
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { detach(refresh()); });
    // A folder event may be the cut replaced: its followers hear of that as a change of the cut,
    // and of the folder only when the cut stayed the same.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { detach(folderEvent()); });
}

CutDocument::~CutDocument()
{
    auto &table = documents();
    for (auto it = table.begin(); it != table.end();) {
        if (it->expired())
            it = table.erase(it);
        else
            ++it;
    }
}

QString CutDocument::path() const
{
    return m_editDir + u"/edit.edl.json"_s;
}

QString CutDocument::revisionOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

CutDocument::Read CutDocument::read(const QString &path)
{
    Read result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.exists = true;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    result.revision = revisionOf(bytes);
    auto decoded = EDL::decode(bytes);
    if (decoded)
        result.edl = std::move(decoded).value();
    else
        result.error = describe(decoded.error());
    return result;
}

void CutDocument::watchFile()
{
    // An atomic replace drops the old file from the watch: the new one is watched again.
    const QString file = path();
    if (QFileInfo::exists(file) && !m_watcher.files().contains(file))
        m_watcher.addPath(file);
}

QCoro::Task<> CutDocument::refresh()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const quint64 wanted = ++m_asked;
    while (alive.still() && m_covered < wanted) {
        if (m_reading) {
            QFuture<void> finished = m_readsTakenIn.next();
            co_await finished;
            continue;
        }
        m_reading = true;
        const quint64 covering = m_asked;
        QFuture<Read> reading = reader().run([file = path()] { return read(file); });
        const Read result = co_await reading;
        if (!alive.still())
            co_return;
        m_reading = false;
        m_covered = covering;
        takeIn(result);
    }
}

QCoro::Task<> CutDocument::folderEvent()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const QString before = m_revision;
    QCoro::Task<> reading = refresh();
    co_await std::move(reading);
    if (alive.still() && m_revision == before)
        Q_EMIT folderChanged();
}

void CutDocument::takeIn(const Read &read)
{
    ++m_readsDone;
    watchFile();
    const bool differs = read.revision != m_revision;
    m_revision = read.revision;
    m_edl = read.edl;
    m_readError = read.error;
    if (differs)
        Q_EMIT changed(m_revision);
    m_readsTakenIn.wakeAll();
    Q_EMIT readFinished();
}

} // namespace lumvarde::project
