#pragma once

#include "readiness/ReadinessModel.h"
#include "support/Property.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::readiness {

// What the "Get ready" list of the first-run gate shows: one row per check a new user can still
// settle (speech model, free space, assistant; never the engine or YouTube), each with its state
// symbol and status line, and whether the assistant choice under it opens with its introduction.
// The rows carry no fix buttons: the gate's primary button carries the fixes out. Follows every
// change of the readiness model.
class ReadinessChecklist : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::readiness::ReadinessModel *readiness READ readiness WRITE setReadiness NOTIFY
                   readinessChanged)
    // Each {check, identifier, title, kind, symbol, symbolAccented, line}; `line` is empty when the
    // status has none.
    Q_PROPERTY(QVariantList rows READ rowsVariant NOTIFY changed)
    LUMVARDE_COMPUTED(bool, showsIntro)

public:
    using QObject::QObject;

    // The checks the list shows, in this order.
    [[nodiscard]] static const QList<ReadinessCheck> &rows();

    struct Row
    {
        ReadinessCheck check;
        QString title;
        // "checkmark.circle.fill", "circle", "minus.circle"; empty for the activity indicator of a
        // check that is working or still being checked.
        QString symbol;
        // The symbol (or the activity indicator) in the accent colour, else in grey.
        bool symbolAccented = false;
        // Empty when the status has no line.
        QString line;
    };
    [[nodiscard]] static Row row(ReadinessCheck check, const ReadinessStatus &status);
    // The introduction stands above the assistant cards until the assistant is ready.
    [[nodiscard]] static bool showsIntro(const ReadinessStatus &assistant)
    {
        return !assistant.is(ReadinessStatus::Kind::ready);
    }

    [[nodiscard]] ReadinessModel *readiness() const { return m_readiness; }
    void setReadiness(ReadinessModel *readiness);
    [[nodiscard]] QVariantList rowsVariant() const;

Q_SIGNALS:
    void readinessChanged();
    void changed();

private:
    QPointer<ReadinessModel> m_readiness;
    QMetaObject::Connection m_watch;
};

} // namespace lumvarde::readiness
