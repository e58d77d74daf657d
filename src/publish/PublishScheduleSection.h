#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

class PublishViewModel;

// The schedule-later section: the publish-time change's run as the form shows it. Read-only; what it shows is
// the form's own reading of the publishing model, so the logic stays in one place.
class PublishScheduleSection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY changed)

public:
    explicit PublishScheduleSection(PublishViewModel *form);

    [[nodiscard]] bool running() const;
    [[nodiscard]] bool done() const;
    [[nodiscard]] QVariantMap failure() const;

Q_SIGNALS:
    void changed();

private:
    const PublishViewModel *m_form;
};

} // namespace lumvarde::publish
