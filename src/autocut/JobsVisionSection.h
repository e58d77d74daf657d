#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::autocut {

// The jobs panel's line about the vision check: the judge's note on the last run, or the notice
// that the run goes without the check and the fix that would bring it back. Filled by its panel;
// each value notifies only when it changes. GUI thread only.
class JobsVisionSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the jobs panel")

public:
    // No line, the judge's note on the last run, or the notice with its fix.
    enum class Line { None, RunNote, Notice };
    Q_ENUM(Line)

private:
    LUMVARDE_READONLY_PROPERTY(JobsVisionSection, lumvarde::autocut::JobsVisionSection::Line, line, setLine)
    LUMVARDE_READONLY_PROPERTY(JobsVisionSection, QString, text, setText)
    LUMVARDE_READONLY_PROPERTY(JobsVisionSection, QString, fixLabel, setFixLabel)

public:
    explicit JobsVisionSection(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace lumvarde::autocut
