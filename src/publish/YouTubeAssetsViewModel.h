#pragma once

#include "execution/FailureCard.h"
#include "publish/YouTubeAssetsModel.h"
#include "support/ModelState.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lumvarde::publish {

// What the YouTube assets panel shows over a project's YouTubeAssetsModel: the progress row, the
// result row (the file of the run that ended done, or, while idle, the youtube.md the folder
// holds), the warnings to show, the run note, the failure or not-approved line and the
// generate button's title. produced() fires on each change of the model's state to done (not for
// a model that is already done when bound), so the owner can reload the form's copy after every
// successful run. GUI thread only.
class YouTubeAssetsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::publish::YouTubeAssetsModel *model READ model WRITE setModel NOTIFY modelChanged)
    LUMVARDE_COMPUTED_ON(bool, generating, stateChanged)
    // The result row: done with a produced file, or idle over a folder that holds youtube.md.
    LUMVARDE_COMPUTED_ON(bool, showResult, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, resultFileName, stateChanged)
    // The result is the folder's youtube.md and that was made for an earlier cut.
    LUMVARDE_COMPUTED_ON(bool, resultStale, stateChanged)
    // The model's warnings while idle or done; none otherwise.
    LUMVARDE_COMPUTED_ON(QStringList, warningsToShow, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, showRunNote, stateChanged)
    LUMVARDE_COMPUTED_ON(lumvarde::execution::FailureCard, failure, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, notApprovedLine, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, generateButtonTitle, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, percentText, progressChanged)
    LUMVARDE_COMPUTED_ON(double, progressValue, progressChanged)

public:
    explicit YouTubeAssetsViewModel(QObject *parent = nullptr);

    [[nodiscard]] YouTubeAssetsModel *model() const { return m_model; }
    void setModel(YouTubeAssetsModel *model);

    Q_INVOKABLE void generate();
    Q_INVOKABLE void cancel();
    // "Show in Files" of the result row.
    Q_INVOKABLE void revealResult() const;

Q_SIGNALS:
    void modelChanged();
    void stateChanged();
    void progressChanged();
    void produced();

private:
    [[nodiscard]] YouTubeAssetsModel::StateKind kind() const;
    [[nodiscard]] std::optional<QString> resultFile() const;
    void onStateChanged();

    QPointer<YouTubeAssetsModel> m_model;
    support::DoneArrival<YouTubeAssetsModel::StateKind> m_done;
    std::unique_ptr<QObject> m_modelContext;
};

} // namespace lumvarde::publish
