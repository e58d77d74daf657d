#pragma once

#include "execution/PreflightCheck.h"
#include "support/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde {
class Settings;
}

namespace lumvarde::app {

// The first-run gate in front of the main shell: it checks whether this computer can run the
// engine that ships with the application, lists every check with its state, and once every
// required check has passed lets the user finish set-up with that engine's folder. Finishing
// makes the settings configured, which the window follows by showing the main shell.
//
// A run starts when the model is made and again on refresh(); a newer run drops the result of
// an older one. The model lives on the GUI thread.
class PreflightGateModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the set-up gate.")
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    // One map per check, in the preflight's order: name, title, summary, detail, ok, required.
    Q_PROPERTY(QVariantList checks READ checksVariant NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    using Runner = std::function<QCoro::Task<PreflightResult>(CancellationToken)>;

    // `settings` must outlive the model; `engineFolder` is what set-up records as the engine.
    PreflightGateModel(Settings *settings, Runner runner, QString engineFolder, QObject *parent = nullptr);
    ~PreflightGateModel() override;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool hasResult() const { return m_result.has_value(); }
    [[nodiscard]] const std::optional<PreflightResult> &result() const { return m_result; }
    [[nodiscard]] QVariantList checksVariant() const;
    // A finished run whose required checks all passed.
    [[nodiscard]] bool canContinue() const;
    [[nodiscard]] QString statusText() const;

    // Starts a new run; the one still running is cancelled and its result dropped.
    Q_INVOKABLE void refresh();
    // Finishes set-up when canContinue(); false, with nothing changed, otherwise.
    Q_INVOKABLE bool continueSetup();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(quint64 generation, CancellationToken cancellation);

    QPointer<Settings> m_settings;
    Runner m_runner;
    QString m_engineFolder;
    bool m_running = false;
    std::optional<PreflightResult> m_result;
    quint64 m_generation = 0;
    CancellationToken m_cancellation;
};

} // namespace lumvarde::app
