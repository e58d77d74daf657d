/*
 * Reads the redaction marks of the folders that a send's files lie in, once at construction and
 * again in check(), and compares the two readings. Both go through read() with the stored paths,
 * which works out the folders afresh each time, so a link that now leads elsewhere shows up as a
 * difference too. A single unreadable folder voids the whole reading.
 */
#include "project/DumpRedactionGuard.h"

#include "execution/MessageCodes.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

// The path with every symbolic link resolved, also when its last parts do not exist yet.
QString resolved(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    // Moves missing parts from the end into rest until something exists: for /a/b/c.json with only
    // /a present, rest becomes b, c.json.
    while (!QFileInfo(existing).exists() && existing != u"/"_s) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        rest.prepend(existing.mid(slash + 1));
        existing = slash <= 0 ? u"/"_s : existing.left(slash);
    }
    QString result = QFileInfo(existing).canonicalFilePath();
    // Empty when the path vanished after the loop; the unresolved form is then used.
    if (result.isEmpty())
        result = existing;
    for (const QString &part : std::as_const(rest))
        result = QDir(result).filePath(part);
    return QDir::cleanPath(result);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

DumpRedactionGuard::DumpRedactionGuard(QString edlPath, QStringList inputPaths, QString stepName,
                                       QString stale)
    : edl(std::move(edlPath)), inputs(std::move(inputPaths)), step(std::move(stepName)),
      staleText(std::move(stale))
{
    stand = read(edl, inputs);
}

std::optional<QMap<QString, RedactionStand>> DumpRedactionGuard::read(const QString &edl,
                                                                      const QStringList &inputs)
{
    QMap<QString, QString> ownNames;
    const QString resolvedEdl = resolved(edl);
    // A cut that is a link has two names: /a/cut.json leading to /b/real.json gives real.json for
    // /b and cut.json for /a.
    ownNames.insert(folderOf(resolvedEdl), lastComponent(resolvedEdl));
    // The cut's own folder names it as the caller did; this entry wins when the folders agree.
    ownNames.insert(resolved(folderOf(edl)), lastComponent(edl));

    QStringList folders = ownNames.keys();
    for (const QString &input : inputs) {
        // An input that is a link counts in both places, the folder holding the link and the
        // folder holding its target.
        for (const QString &folder : {resolved(folderOf(input)), folderOf(resolved(input))}) {
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }

    QMap<QString, RedactionStand> stands;
    for (const QString &folder : std::as_const(folders)) {
        const auto own = ownNames.constFind(folder);
        const bool hasOwn = own != ownNames.constEnd();
        std::optional<RedactionStand> stand =
            RedactionStand::read(folder, hasOwn ? std::optional<QString>(*own) : std::nullopt, hasOwn);
        if (!stand)
            return std::nullopt;
        stands.insert(folder, std::move(*stand));
    }
    return stands;
}

std::optional<execution::EngineError> DumpRedactionGuard::check() const
{
    const std::optional<QMap<QString, RedactionStand>> fresh = read(edl, inputs);
    // Both readings must exist. Marks unreadable at capture are refused even if they can be read
    // now, as there is nothing to compare them with.
    if (stand && fresh) {
        if (*fresh == *stand)
            return std::nullopt;
        return execution::EngineError::appRefusal(step, staleText);
    }
    return execution::EngineError::appRefusal(
        step, execution::MessageCodes::localizedText(execution::MessageCode::SiblingMarksUnknown));
}

} // namespace lumvarde::project
