/*
 * Copies the picked file over the installed one and stores the copy's path in the settings, giving
 * back a translated text when a step fails. use() turns the panel's URL into a path, install()
 * does the work, and its answer becomes the message. Folders come first, then reading, then
 * writing, then the setting; a failure returns early, so the setting never points at a copy that
 * was not made.
 */
#include "settings/ClientSecretPicker.h"

#include "preferences/Settings.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {

QString copyFailed(const QString &reason)
{
    //: Settings: the client-secret file could not be installed; %1 says why
    return QCoreApplication::translate("ClientSecretPicker", "Copy failed: %1").arg(reason);
}

// Makes `folder` and its missing parents; the folder itself, when made here, is private to the
// user. Parents keep the default mode: they are not ours.
std::optional<QString> makeFolders(const QString &folder)
{
    namespace fs = std::filesystem;
    const fs::path target(QFile::encodeName(folder).toStdString());
    std::error_code error;
    // A folder that already exists keeps its mode.
    if (fs::is_directory(target, error))
        return std::nullopt;
    // Parents are made separately so that the 0700 below reaches the last folder alone: if both
    // "a" and "b" of "/home/u/a/b" are missing, "a" gets the default mode and "b" becomes private.
    if (target.has_parent_path() && target.parent_path() != target) {
        fs::create_directories(target.parent_path(), error);
        if (error)
            return QString::fromStdString(error.message());
    }
    // False without an error means the folder already existed by now, so its mode is left to
    // whoever made it.
    if (!fs::create_directory(target, error)) {
        if (error)
            return QString::fromStdString(error.message());
        return std::nullopt; // made meanwhile
    }
    ::chmod(target.c_str(), 0700);
    return std::nullopt;
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat first
    {
    }, second{};
    // Device and inode identify the file, so a link to the installed copy counts as the same file.
    // On a first install the target does not exist, stat() fails and the copy goes ahead.
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

ClientSecretPicker::ClientSecretPicker(preferences::Settings *settings, std::optional<QString> destination,
                                       QObject *parent)
    : QObject(parent), m_settings(settings), m_destination(std::move(destination))
{
}

void ClientSecretPicker::use(const QUrl &file)
{
    // A URL that names no local file is handled like a closed panel: the old message goes and
    // nothing is installed.
    if (!file.isLocalFile() || file.toLocalFile().isEmpty()) {
        cancel();
        return;
    }
    setMessage(install(file.toLocalFile(), m_settings, m_destination).value_or(QString()));
}

void ClientSecretPicker::cancel()
{
    setMessage({});
}

std::optional<QString> ClientSecretPicker::install(const QString &picked, preferences::Settings *settings,
                                                   const std::optional<QString> &destination)
{
    if (!destination || destination->isEmpty()) {
        //: Settings: the application's data folder cannot be found
        return QCoreApplication::translate("ClientSecretPicker", "Lumvarde's data folder is not reachable.");
    }
    const QString target = *destination;
    // Picking the installed copy skips the copying and the permission change, but the setting
    // below is still stored.
    if (!sameFile(picked, target)) {
        if (const auto failure = makeFolders(QFileInfo(target).absolutePath()))
            return copyFailed(*failure);
        QFile source(picked);
        if (!source.open(QIODevice::ReadOnly))
            return copyFailed(source.errorString());
        const QByteArray contents = source.readAll();
        // readAll() returns whatever it got and has no error result of its own; without this check
        // a partly read file would replace a good copy.
        if (source.error() != QFileDevice::NoError)
            return copyFailed(source.errorString());
        if (const auto failure = support::paths::writeFileAtomically(target, contents, {.mode = 0600}))
            return copyFailed(*failure);
        // An older copy may have been left readable by others; the new one never is.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Without settings the file is still installed and success is reported; only the stored path
    // is skipped.
    if (settings)
        settings->publishing()->setYoutubeClientSecretPath(target);
    return std::nullopt;
}

} // namespace lumvarde::settings

#include "moc_ClientSecretPicker.cpp"
