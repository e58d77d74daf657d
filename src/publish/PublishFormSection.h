#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::preferences {
class Settings;
}

namespace lumvarde::publish {

class PublishModel;
class PublishViewModel;

// A part of the publish form that QML reads as one object (`form.upload.outcome`): read-only
// values over the form's model and settings, all announced by changed(), which the form emits
// whenever what the part shows may have changed.
class PublishFormSection : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PublishFormSection(PublishViewModel *form);

Q_SIGNALS:
    void changed();

protected:
    [[nodiscard]] PublishModel *model() const;
    [[nodiscard]] preferences::Settings *settings() const;

private:
    const PublishViewModel *m_form;
};

} // namespace lumvarde::publish
