#pragma once

#include "readiness/ReadinessModel.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumvarde::readiness {

// What the strip above the main shell shows: the first problem that keeps this computer from
// cutting (engine, speech model, disk; never the assistant or YouTube), and its fix button when
// the problem needs action. Nothing while every one of them is ready or one is still being checked.
class ReadinessBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    LUMVARDE_COMPUTED(QString, symbol)
    // "<check title>: <status line>".
    LUMVARDE_COMPUTED(QString, text)
    LUMVARDE_COMPUTED(QString, fixLabel)
    LUMVARDE_COMPUTED(bool, hasFix)
public:
    using FixHandler = std::function<void(const FixAction &fix)>;

    ReadinessBannerModel(ReadinessModel *readiness, FixHandler handler, QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_blocker.has_value(); }

    Q_INVOKABLE void fix();

Q_SIGNALS:
    void changed();

private:
    void update();

    QPointer<ReadinessModel> m_readiness;
    FixHandler m_handler;
    std::optional<ReadinessModel::Blocker> m_blocker;
};

} // namespace lumvarde::readiness
