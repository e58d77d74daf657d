#include "thumbnails/PortraitPool.h"

#include "support/Paths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace lumvarde {

std::optional<QString> portraitPoolFolder()
{
    const QString data = paths::appDataDir();
    if (!QDir::isAbsolutePath(data))
        return std::nullopt;
    return QDir::cleanPath(data + u"/portraits"_s);
}

} // namespace lumvarde
