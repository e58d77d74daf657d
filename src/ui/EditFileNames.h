#pragma once

#include "support/EditFolder.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// The names of the edit folder's files that views show in their texts, as the folder spells them:
// qsTr("Create %1").arg(EditFileNames.youtubeMd).
class EditFileNames : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString youtubeMd READ youtubeMd CONSTANT)
    Q_PROPERTY(QString render READ render CONSTANT)
    Q_PROPERTY(QString dryRender READ dryRender CONSTANT)
    Q_PROPERTY(QString enhanced READ enhanced CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QString youtubeMd()
    {
        return support::EditFolder::name(support::EditFile::youtubeMd);
    }
    [[nodiscard]] static QString render() { return support::EditFolder::name(support::EditFile::render); }
    [[nodiscard]] static QString dryRender()
    {
        return support::EditFolder::name(support::EditFile::dryRender);
    }
    [[nodiscard]] static QString enhanced() { return support::EditFolder::name(support::EditFile::enhanced); }
};

} // namespace lumvarde::ui
