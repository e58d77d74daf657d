#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::publish {

class PublishModel;
class ThumbnailPickViewModel;

// A part of the thumbnail pick that QML reads as one object (`pick.results.runRow`), announced
// by changed(), which the pick emits whenever what the part shows may have changed.
class PickSection : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PickSection(ThumbnailPickViewModel *pick);

Q_SIGNALS:
    void changed();

protected:
    [[nodiscard]] PublishModel *model() const;
    [[nodiscard]] ThumbnailPickViewModel *pick() const { return m_pick; }

private:
    ThumbnailPickViewModel *m_pick;
};

} // namespace lumvarde::publish
