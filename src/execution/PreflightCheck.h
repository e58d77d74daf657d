#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace lumvarde::execution {

// One environment check of the preflight: its stable key ("ffmpeg"), whether it passed, one line
// for the user, and whether the engine cannot run without it.
struct PreflightCheck
{
    QString name;
    bool ok = false;
    QString detail;
    bool required = false;

    // "Ready", "Optional: ready", "Setup required" or "Optional: install if needed".
    [[nodiscard]] QString userFacingSummary() const;
    // The name shown for a check name, or the name itself when the table has none.
    [[nodiscard]] static QString displayName(const QString &name);
    // What a check looks at on this system, for the technical details: the speech check
    // ("mlx-whisper") loads pocketsphinx here; every other check is named as it is.
    [[nodiscard]] static QString technicalName(const QString &name);
    // Check name to display name, built once.
    [[nodiscard]] static const QHash<QString, QString> &displayNames();

    friend bool operator==(const PreflightCheck &, const PreflightCheck &) = default;
};

// Every check of one preflight run, in the fixed order of the checks.
struct PreflightResult
{
    QList<PreflightCheck> checks;

    // Every check passed or is optional; true for no checks.
    [[nodiscard]] bool allRequiredOK() const;
    // The required checks that failed, in their order.
    [[nodiscard]] QList<PreflightCheck> fatalMissing() const;

    friend bool operator==(const PreflightResult &, const PreflightResult &) = default;
};

} // namespace lumvarde::execution
