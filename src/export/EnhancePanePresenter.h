#pragma once

#include "execution/EngineFailurePresentation.h"
#include "export/EnhanceModel.h"
#include "support/ModelState.h"
#include "support/Property.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde {

// What the enhance pane decides beside its model: the button title, the gate that keeps the start
// button off, the texts of the options, the percent of the running step and the failure note.
// Runs are started from the event loop, never from inside a QML call, so a pane torn down with its
// engine leaves no coroutine running on its stack.
class EnhancePanePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::EnhanceModel *model READ model WRITE setModel NOTIFY modelChanged)
    LUMVARDE_COMPUTED_ON(QString, buttonTitle, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, running, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, startEnabled, gateChanged)
    // The first gate that keeps the start button off; empty when none does.
    LUMVARDE_COMPUTED_ON(QString, calloutReason, gateChanged)
    LUMVARDE_COMPUTED_ON(QString, calloutAction, gateChanged)
    LUMVARDE_COMPUTED_ON(QString, calloutHint, gateChanged)
    // 0 means no limit.
    LUMVARDE_COMPUTED_ON(int, calloutLineLimit, gateChanged)
    Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, speedText, optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, volumeText, optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, musicCaption, optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, musicButtonTitle, optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, musicFileText, optionsChanged)
    LUMVARDE_COMPUTED_ON(bool, hasMusicFile, optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, percentText, progressChanged)
    LUMVARDE_COMPUTED_ON(QString, producedName, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, showResult, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, notApproved, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, failureHeadline, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, failureNextStep, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, failureDetail, stateChanged)

public:
    explicit EnhancePanePresenter(QObject *parent = nullptr);

    [[nodiscard]] EnhanceModel *model() const { return m_model; }
    void setModel(EnhanceModel *model);

    // The shown speed: the chosen one, or 10 until one is chosen (the model then passes none).
    [[nodiscard]] int speed() const;
    void setSpeed(int speed);

    // Takes a local file or file URL picked by the user as the music bed.
    Q_INVOKABLE void chooseBedFile(const QUrl &file);
    Q_INVOKABLE void start();
    // Opens the folder that holds the produced file.
    Q_INVOKABLE void revealProduced() const;
    Q_INVOKABLE void cancel();
    // Reads the stored bed settings again; the pane asks each time it is shown.
    Q_INVOKABLE void loadBedSettings();

Q_SIGNALS:
    void modelChanged();
    void gateChanged();
    void stateChanged();
    void optionsChanged();
    void progressChanged();
    // The model reached done after the pane was shown.
    void produced();

public:
    // The workspace's word on the cut's approval and on its source, and whether the pane may
    // offer the jump to the approval; each moves the gate.
    LUMVARDE_PROPERTY(EnhancePanePresenter, bool, isApproved, setApproved)
    LUMVARDE_PROPERTY(EnhancePanePresenter, QString, sourceBlockReason, setSourceBlockReason)
    LUMVARDE_PROPERTY(EnhancePanePresenter, bool, canJumpToApprove, setCanJumpToApprove)

private:
    void onStateChanged();
    // How the failed run is told, none unless the last run failed.
    [[nodiscard]] std::optional<execution::EngineFailurePresentation> failurePresentation() const;

    QPointer<EnhanceModel> m_model;
    support::DoneArrival<EnhanceModel::StateKind> m_done;
};

} // namespace lumvarde
