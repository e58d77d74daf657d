#pragma once

#include <QRegularExpression>
#include <QTest>

namespace lumvarde::test {

// Any warning QML gives (a binding loop, a component that could not be made or is not ready, a
// failed expression, a picture that cannot be read) fails the running test: every scene must be
// clean. The scene helpers call it; a test that builds its own engine calls it too. A test that
// provokes a warning on purpose names it with QTest::ignoreMessage, which takes precedence.
inline void failOnQmlWarnings()
{
    static const QRegularExpression qmlWarning(
        QStringLiteral(R"((\.qml(:\d+)*: |<Unknown File>|^QML |\bQML \w+: |^QQmlComponent: ))"));
    QTest::failOnWarning(qmlWarning);
}

} // namespace lumvarde::test
