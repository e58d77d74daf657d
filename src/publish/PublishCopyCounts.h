#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

class PublishViewModel;

// The character counts of the copy fields and what YouTube would refuse in them. Read-only; what it shows is
// the form's own reading of the publishing model, so the logic stays in one place.
class PublishCopyCounts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int titleLength READ titleLength NOTIFY changed)
    Q_PROPERTY(int descriptionLength READ descriptionLength NOTIFY changed)
    Q_PROPERTY(int tagsLength READ tagsLength NOTIFY changed)
    Q_PROPERTY(bool hasLimitViolation READ hasLimitViolation NOTIFY changed)
    Q_PROPERTY(bool titleHasBrackets READ titleHasBrackets NOTIFY changed)
    Q_PROPERTY(bool descriptionHasBrackets READ descriptionHasBrackets NOTIFY changed)
    Q_PROPERTY(bool tagsHaveBrackets READ tagsHaveBrackets NOTIFY changed)

public:
    explicit PublishCopyCounts(PublishViewModel *form);

    [[nodiscard]] int titleLength() const;
    [[nodiscard]] int descriptionLength() const;
    [[nodiscard]] int tagsLength() const;
    [[nodiscard]] bool hasLimitViolation() const;
    [[nodiscard]] bool titleHasBrackets() const;
    [[nodiscard]] bool descriptionHasBrackets() const;
    [[nodiscard]] bool tagsHaveBrackets() const;

Q_SIGNALS:
    void changed();

private:
    const PublishViewModel *m_form;
};

} // namespace lumvarde::publish
