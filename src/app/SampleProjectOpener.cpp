#include "app/SampleProjectOpener.h"

#include "app/AppStore.h"
#include "projects/ImportError.h"
#include "support/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <optional>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

using Error = SampleProjectOpener::SampleProjectError;

Error fileSystemError(const QString &text)
{
    return Error{Error::Kind::fileSystem, text};
}

// The size of a regular file standing at the path itself; none for anything else.
std::optional<qint64> regularFileSize(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return info.size();
}

} // namespace

QString SampleProjectOpener::SampleProjectError::description() const
{
    switch (kind) {
    case Kind::notBundled:
        //: Error when the bundled reviewer sample clip cannot be found in the app bundle
        return tr("The sample clip is missing from this build of Lumvarde.");
    case Kind::noApplicationSupportDirectory:
        //: Error when the application's data folder cannot be located
        return tr("Lumvarde could not reach its data folder.");
    case Kind::fileSystem:
        return systemText;
    }
    return systemText;
}

QCoro::Task<> SampleProjectOpener::open(AppStore *store, QString resourcesDir)
{
    QCoro::Task<> opened = open(store, std::move(resourcesDir), defaultApplicationSupport());
    co_await std::move(opened);
}

QCoro::Task<> SampleProjectOpener::open(AppStore *store, QString resourcesDir,
                                        Result<QString> applicationSupport)
{
    QPointer<AppStore> guard(store);
    std::optional<SampleProjectError> failure;
    QString copy;
    if (!applicationSupport) {
        failure = applicationSupport.error();
    } else {
        const Result<QString> materialized = materializeSampleClip(resourcesDir, applicationSupport.value());
        if (materialized)
            copy = materialized.value();
        else
            failure = materialized.error();
    }
    if (!guard)
        co_return;
    if (failure) {
        guard->state()->setImportErrorTexts(bannerText(projects::ImportFailure::otherFailure),
                                            failure->description(), QString());
        co_return;
    }
    QCoro::Task<std::optional<project::Project>> imported = guard->importMedia(copy, true);
    co_await std::move(imported);
}

QString SampleProjectOpener::resourceClipPath(const QString &resourcesDir)
{
    return QDir(resourcesDir).filePath(u"sample-clip.mp4"_s);
}

SampleProjectOpener::Result<QString> SampleProjectOpener::defaultApplicationSupport()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return Error{Error::Kind::noApplicationSupportDirectory, {}};
    return folder;
}

QString SampleProjectOpener::copyFolder(const QString &applicationSupport)
{
    return QDir(applicationSupport)
        .filePath(QString::fromUtf16(support::kApplicationName) + u"/SampleProject"_s);
}

SampleProjectOpener::Result<QString>
SampleProjectOpener::materializeSampleClip(const QString &resourcesDir, const QString &applicationSupport)
{
    const QString resource = resourceClipPath(resourcesDir);
    if (!QFileInfo(resource).isFile())
        return Error{Error::Kind::notBundled, {}};

    const QString folder = copyFolder(applicationSupport);
    if (!QDir().mkpath(folder))
        //: Detail when the folder for the sample project cannot be made; %1 is the folder
        return fileSystemError(tr("The folder %1 could not be created.").arg(folder));

    const QString copy = QDir(folder).filePath(QFileInfo(resource).fileName());
    const std::optional<qint64> resourceSize = regularFileSize(resource);
    if (!resourceSize)
        //: Detail when the shipped sample clip cannot be read; %1 is its path
        return fileSystemError(tr("The sample clip %1 could not be read.").arg(resource));

    const QFileInfo existing(copy);
    if (existing.exists() || existing.isSymLink()) {
        const std::optional<qint64> copySize = regularFileSize(copy);
        if (copySize && *copySize == *resourceSize)
            return copy;
        const bool removed =
            existing.isDir() && !existing.isSymLink() ? QDir(copy).removeRecursively() : QFile::remove(copy);
        if (!removed)
            //: Detail when an old copy of the sample clip cannot be removed; %1 is its path
            return fileSystemError(tr("The old copy %1 could not be removed.").arg(copy));
    }

    QFile source(resource);
    if (!source.copy(copy))
        //: Detail when the sample clip cannot be copied; %1 is the target, %2 the system's reason
        return fileSystemError(
            tr("The sample clip could not be copied to %1: %2").arg(copy, source.errorString()));
    return copy;
}

} // namespace lumvarde::app
