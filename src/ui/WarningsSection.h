#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// The one rule by which warning lists from several sources are joined, and the counted headline.
struct WarningsSection
{
    // Lists in argument order, each in its own order; a text is kept where it is first seen.
    // Texts that differ only in Unicode normalisation count as the same.
    [[nodiscard]] static QStringList merged(const QList<QStringList> &lists);
    [[nodiscard]] static QString headline(qsizetype count);
};

// WarningsSection's rules for QML views.
class Warnings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QStringList merged(const QVariantList &lists) const;
    Q_INVOKABLE QString headline(int count) const { return WarningsSection::headline(count); }
};

} // namespace lumvarde::ui
