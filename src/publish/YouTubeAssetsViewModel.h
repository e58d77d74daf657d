#pragma once

#include "publish/YouTubeAssetsModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumvarde::publish {

// What the YouTube assets panel shows over a project's YouTubeAssetsModel: the progress row, the
// result row, the warnings to show, the run note, the failure or not-approved line and the
// generate button's title. produced() fires on each change of the model's state to done (not for
// a model that is already done when bound), so the owner can reload the form's copy after every
// successful run. GUI thread only.
class YouTubeAssetsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::publish::YouTubeAssetsModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY stateChanged)
    Q_PROPERTY(bool showResult READ showResult NOTIFY stateChanged)
    Q_PROPERTY(QString resultFileName READ resultFileName NOTIFY stateChanged)
    Q_PROPERTY(QStringList warningsToShow READ warningsToShow NOTIFY stateChanged)
    Q_PROPERTY(bool showRunNote READ showRunNote NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(bool notApprovedLine READ notApprovedLine NOTIFY stateChanged)
    Q_PROPERTY(QString generateButtonTitle READ generateButtonTitle NOTIFY stateChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)

public:
    explicit YouTubeAssetsViewModel(QObject *parent = nullptr);

    [[nodiscard]] YouTubeAssetsModel *model() const { return m_model; }
    void setModel(YouTubeAssetsModel *model);

    [[nodiscard]] bool generating() const;
    // The result row: done with a produced file.
    [[nodiscard]] bool showResult() const;
    [[nodiscard]] QString resultFileName() const;
    // The model's warnings while idle or done; none otherwise.
    [[nodiscard]] QStringList warningsToShow() const;
    [[nodiscard]] bool showRunNote() const;
    [[nodiscard]] QVariantMap failure() const;
    [[nodiscard]] bool notApprovedLine() const;
    [[nodiscard]] QString generateButtonTitle() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] double progressValue() const;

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
    void onStateChanged();

    QPointer<YouTubeAssetsModel> m_model;
    YouTubeAssetsModel::StateKind m_lastKind = YouTubeAssetsModel::StateKind::Idle;
    std::unique_ptr<QObject> m_modelContext;
};

} // namespace lumvarde::publish
