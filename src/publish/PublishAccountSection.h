#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

class PublishViewModel;

// The account header and the channel picker of the publish form. Read-only; what it shows is the form's own
// reading of the publishing model, so the logic stays in one place.
class PublishAccountSection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool showPicker READ showPicker NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)

public:
    explicit PublishAccountSection(PublishViewModel *form);

    [[nodiscard]] QString status() const;
    [[nodiscard]] bool connected() const;
    [[nodiscard]] bool showPicker() const;
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] int index() const;

Q_SIGNALS:
    void changed();

private:
    const PublishViewModel *m_form;
};

} // namespace lumvarde::publish
