#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace lumvarde::publish {

// The placeholder the engine writes in place of copy when no assistant endpoint was reachable:
// which copy fields hold it, and the warning of the publish form about them.
class PlaceholderCopy
{
public:
    [[nodiscard]] static bool holds(const QString &text);
    // The text without the placeholders it holds ("[BRAIN ENDPOINT NEEDED: title]"), trimmed when
    // it held one.
    [[nodiscard]] static QString without(const QString &text);
    // The names of the copy fields holding a placeholder, in the order title, description, tags.
    [[nodiscard]] static QStringList fields(const QString &title, const QString &description,
                                            const QStringList &tags);
    // One text naming the fields that still hold the placeholder, or none.
    [[nodiscard]] static QStringList warnings(const QString &title, const QString &description,
                                              const QStringList &tags);
    // The placeholder the fields hold: the English one when any field holds it, else the German.
    [[nodiscard]] static QStringView marker(const QString &title, const QString &description,
                                            const QStringList &tags);
};

} // namespace lumvarde::publish
