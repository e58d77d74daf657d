#pragma once

#include "execution/EngineFailurePresentation.h"
#include "export/EnhanceModel.h"
#include "export/ModelState.h"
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
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY gateChanged)
    Q_PROPERTY(QString calloutReason READ calloutReason NOTIFY gateChanged)
    Q_PROPERTY(QString calloutAction READ calloutAction NOTIFY gateChanged)
    Q_PROPERTY(QString calloutHint READ calloutHint NOTIFY gateChanged)
    Q_PROPERTY(int calloutLineLimit READ calloutLineLimit NOTIFY gateChanged)
    Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY optionsChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY optionsChanged)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY optionsChanged)
    Q_PROPERTY(QString musicCaption READ musicCaption NOTIFY optionsChanged)
    Q_PROPERTY(QString musicButtonTitle READ musicButtonTitle NOTIFY optionsChanged)
    Q_PROPERTY(QString musicFileText READ musicFileText NOTIFY optionsChanged)
    Q_PROPERTY(bool hasMusicFile READ hasMusicFile NOTIFY optionsChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(QString producedName READ producedName NOTIFY stateChanged)
    Q_PROPERTY(bool showResult READ showResult NOTIFY stateChanged)
    Q_PROPERTY(bool notApproved READ notApproved NOTIFY stateChanged)
    Q_PROPERTY(QString failureHeadline READ failureHeadline NOTIFY stateChanged)
    Q_PROPERTY(QString failureNextStep READ failureNextStep NOTIFY stateChanged)
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY stateChanged)

public:
    explicit EnhancePanePresenter(QObject *parent = nullptr);

    [[nodiscard]] EnhanceModel *model() const { return m_model; }
    void setModel(EnhanceModel *model);
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool startEnabled() const;
    // The first gate that keeps the start button off; empty when none does.
    [[nodiscard]] QString calloutReason() const;
    [[nodiscard]] QString calloutAction() const;
    [[nodiscard]] QString calloutHint() const;
    // 0 means no limit.
    [[nodiscard]] int calloutLineLimit() const;

    // The shown speed: the chosen one, or 10 until one is chosen (the model then passes none).
    [[nodiscard]] int speed() const;
    void setSpeed(int speed);
    [[nodiscard]] QString speedText() const;
    [[nodiscard]] QString volumeText() const;
    [[nodiscard]] QString musicCaption() const;
    [[nodiscard]] QString musicButtonTitle() const;
    [[nodiscard]] QString musicFileText() const;
    [[nodiscard]] bool hasMusicFile() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] QString producedName() const;
    [[nodiscard]] bool showResult() const;
    [[nodiscard]] bool notApproved() const;
    [[nodiscard]] QString failureHeadline() const;
    [[nodiscard]] QString failureNextStep() const;
    [[nodiscard]] QString failureDetail() const;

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
    DoneArrival<EnhanceModel::StateKind> m_done;
};

} // namespace lumvarde
