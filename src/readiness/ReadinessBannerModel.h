#pragma once

#include "readiness/ReadinessModel.h"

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
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString fixLabel READ fixLabel NOTIFY changed)
    Q_PROPERTY(bool hasFix READ hasFix NOTIFY changed)
public:
    using FixHandler = std::function<void(const FixAction &fix)>;

    ReadinessBannerModel(ReadinessModel *readiness, FixHandler handler, QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_blocker.has_value(); }
    [[nodiscard]] QString symbol() const;
    // "<check title>: <status line>".
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool hasFix() const;
    [[nodiscard]] QString fixLabel() const;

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
