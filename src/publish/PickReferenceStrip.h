#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumvarde::publish {

class ThumbnailPickViewModel;

// The strip of published reference thumbnails and the button that loads the missing ones. What it shows is
// the pick's own reading of the publishing model, so the logic stays in one place.
class PickReferenceStrip : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY changed)
    Q_PROPERTY(bool loadVisible READ loadVisible NOTIFY changed)
    Q_PROPERTY(QString loadCaption READ loadCaption NOTIFY changed)

public:
    explicit PickReferenceStrip(ThumbnailPickViewModel *pick);

    [[nodiscard]] QVariantList list() const;
    [[nodiscard]] bool loadVisible() const;
    [[nodiscard]] QString loadCaption() const;

Q_SIGNALS:
    void changed();

private:
    ThumbnailPickViewModel *m_pick;
};

} // namespace lumvarde::publish
