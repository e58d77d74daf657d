#pragma once

#include "EDLTestSupport.h"

#include "project/ProjectStore.h"

#include <QByteArray>
#include <QDir>
#include <QFuture>
#include <QString>
#include <QStringList>

// Sidecar fixtures and small helpers for the project store tests.
namespace lumvarde::test::project {

// A valid version-1 sidecar for `editDir`, edited by `patch` (see edl::patched).
inline QByteArray sidecarBytes(const QString &editDir, const QByteArray &patch = {})
{
    edl::Json json = {
        {"schemaVersion", 1},
        {"displayName", "talk"},
        {"sourcePath", "/videos/talk.mov"},
        {"editDirPath", editDir.toStdString()},
        {"createdAt", "2026-05-04T20:30:15Z"},
        {"lastOpenedAt", "2026-05-05T08:00:00Z"},
        {"status", "ready"},
        {"hasEDL", false},
        {"approved", false},
    };
    const std::string text = json.dump(2);
    return edl::patched(QByteArray(text.data(), qsizetype(text.size())), patch);
}

// Every entry of the folder, hidden ones included, by name.
inline QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The folder's files and their bytes, for "nothing changed" checks.
inline QMap<QString, QByteArray> contents(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : entries(dir))
        files.insert(name, readFile(dir + u'/' + name));
    return files;
}

template <typename T> T resultOf(QFuture<T> future)
{
    return future.result();
}

template <typename T> QString failureText(const lumvarde::project::ProjectResult<T> &result)
{
    return result.ok() ? QString() : lumvarde::project::describe(result.error());
}

} // namespace lumvarde::test::project
