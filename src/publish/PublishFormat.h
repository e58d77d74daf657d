#pragma once

#include "support/Property.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::publish {

// The tag list and the field after one "Add".
struct TagAddition
{
    Q_GADGET
    QML_VALUE_TYPE(tagAddition)
    Q_PROPERTY(bool added MEMBER added)
    Q_PROPERTY(QStringList tags MEMBER tags)
    Q_PROPERTY(QString draft MEMBER draft)

public:
    bool added = false;
    QStringList tags;
    QString draft;
};

// The publish views' counting and wording rules for QML (PublishTexts). Holds no state.
class PublishFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    LUMVARDE_CONSTANT(int, titleLimit)
    LUMVARDE_CONSTANT(int, descriptionLimit)
    LUMVARDE_CONSTANT(int, tagsLimit)

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] int graphemeCount(const QString &text) const;
    Q_INVOKABLE [[nodiscard]] int tagsLength(const QStringList &tags) const;
    Q_INVOKABLE [[nodiscard]] bool isOverLimit(int current, int limit) const;
    Q_INVOKABLE [[nodiscard]] QString counterText(int current, int limit) const;
    Q_INVOKABLE [[nodiscard]] QString counterLabel(int current, int limit) const;
    Q_INVOKABLE [[nodiscard]] QString percentText(double pct) const;
    Q_INVOKABLE [[nodiscard]] double clampedPercent(double pct) const;
    Q_INVOKABLE [[nodiscard]] QString fileName(const QString &path) const;
    Q_INVOKABLE [[nodiscard]] bool canAddTag(const QString &draft) const;
    Q_INVOKABLE [[nodiscard]] lumvarde::publish::TagAddition addTag(const QStringList &tags,
                                                                    const QString &draft) const;
    Q_INVOKABLE [[nodiscard]] QStringList removeTag(const QStringList &tags, const QString &tag) const;
    // "Remove tag “x”".
    Q_INVOKABLE [[nodiscard]] QString removeTagLabel(const QString &tag) const;
    // A moment typed as "yyyy-MM-dd HH:mm" in local time; null when it is not one.
    Q_INVOKABLE [[nodiscard]] QVariant parseDateTime(const QString &text) const;
    Q_INVOKABLE [[nodiscard]] QString dateTimeText(const QDateTime &at) const;
    // Why a typed publish time is not taken, said beside the field: no such moment, or one before
    // `minimum` (within the minute the field cannot show), named, as the field goes back to the
    // time before; empty when it is taken. An invalid `minimum` sets no floor.
    Q_INVOKABLE [[nodiscard]] QString dateTimeRefusal(const QString &text, const QDateTime &minimum) const;
    // The address an Image loads a picture file from; a new `revision` makes it load the file
    // anew, for another picture written to the same file.
    Q_INVOKABLE [[nodiscard]] QUrl pictureAddress(const QString &path, int revision) const;
    // Shows a file selected in the file manager, else its folder.
    Q_INVOKABLE void reveal(const QString &path) const;
    // Opens a web address with the desktop's browser.
    Q_INVOKABLE void openInBrowser(const QString &url) const;
};

} // namespace lumvarde::publish
