#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

class PublishViewModel;

// The upload's outcome as the form shows it: the progress row, the success row and the status line after it.
// Read-only; what it shows is the form's own reading of the publishing model, so the logic stays in one
// place.
class PublishUploadSection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString outcome READ outcome NOTIFY stateChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY progressChanged)
    Q_PROPERTY(QString watchURL READ watchURL NOTIFY stateChanged)
    Q_PROPERTY(QString afterSuccess READ afterSuccess NOTIFY stateChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    explicit PublishUploadSection(PublishViewModel *form);

    [[nodiscard]] QString outcome() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] double progressValue() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString watchURL() const;
    [[nodiscard]] QString afterSuccess() const;
    [[nodiscard]] QString statusIcon() const;
    [[nodiscard]] QString statusText() const;

Q_SIGNALS:
    void stateChanged();
    void progressChanged();

private:
    const PublishViewModel *m_form;
};

} // namespace lumvarde::publish
