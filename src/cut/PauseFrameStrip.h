#pragma once

#include "ui/RecordListModel.h"

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// Small frames of the source at evenly spaced times inside a pause, decoded once per strip on a
// worker thread. A source that cannot be read leaves the strip empty, silently; a time that
// gives no frame leaves a gap, the other frames keep their positions.
class PauseFrameStrip : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The video file: its absolute path, or its file:// address.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(double startS READ startS WRITE setStartS NOTIFY inputsChanged)
    Q_PROPERTY(double endS READ endS WRITE setEndS NOTIFY inputsChanged)
    // Per frame, keyed by its time: "id" (its position among the sample times), "timeS",
    // "image", and the "tooltip" and "accessibleName" of its jump button.
    Q_PROPERTY(lumvarde::ui::RecordListModel *frames READ frames CONSTANT)

public:
    static constexpr int kSamples = 4;
    static constexpr int kMaxWidth = 156;
    static constexpr int kMaxHeight = 88;

    explicit PauseFrameStrip(QObject *parent = nullptr);

    [[nodiscard]] const QString &source() const { return m_source; }
    void setSource(const QString &source);
    [[nodiscard]] double startS() const { return m_startS; }
    void setStartS(double seconds);
    [[nodiscard]] double endS() const { return m_endS; }
    void setEndS(double seconds);
    [[nodiscard]] ui::RecordListModel *frames() const { return m_frames; }

    struct Frame
    {
        int id = 0;
        double timeS = 0;
        QImage image;
    };
    // Decodes the frames at the given times; reads the file: call it off the GUI thread.
    [[nodiscard]] static QList<Frame> decode(const QString &source, const QList<double> &times);
    [[nodiscard]] static QString taskKey(const QString &source, double startS, double endS);

    // Starts the one decoding of this strip; later calls do nothing.
    Q_INVOKABLE void load();

Q_SIGNALS:
    void inputsChanged();
    // After the decoding ended, frames or none.
    void loaded();

private:
    void store(const QList<Frame> &decoded);

    QString m_source;
    double m_startS = 0;
    double m_endS = 0;
    bool m_didRequest = false;
    ui::RecordListModel *m_frames;
};

} // namespace lumvarde::cut
