#pragma once

#include "execution/PreflightCheck.h"
#include "readiness/CheckMark.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Every text of the first-run gate's engine setup, and the small rules that pick a text or the
// checks to show from the gate's state. No state, no view code. "In-app" mode means the engine
// ships with the application; "developer" mode runs a checkout the user chose.
namespace lumvarde::readiness::OnboardingGateContract {

struct Header
{
    QString eyebrow;
    QString title;
    QString subtitle;
};

[[nodiscard]] const Header &bundledHeader();
[[nodiscard]] const Header &devHeader();
[[nodiscard]] const QString &bundledRepoRowLabel();
[[nodiscard]] const QString &devRepoRowLabel();
[[nodiscard]] const QString &bundledAllAboardLine();
[[nodiscard]] const QString &devRepoPickerButton();
[[nodiscard]] const QString &devRepoPickerChangeButton();
[[nodiscard]] const QString &runningLabel();
[[nodiscard]] const QString &readyDetailsTitle();
// "These tools are missing: " (ends with a space); the readiness model heads its list with it too.
[[nodiscard]] const QString &failureTitlePrefix();
[[nodiscard]] const QString &bundledFailureDetail();
[[nodiscard]] const QString &devRepoFailureDetail();
[[nodiscard]] const QString &devToolsFailureDetail();
[[nodiscard]] const QString &laterInSettingsNote();
[[nodiscard]] const QString &privacyLocalTitle();
[[nodiscard]] const QString &privacyLocalDetail();
[[nodiscard]] const QString &privacyCloudTitle();
[[nodiscard]] const QString &privacyCloudDetail();

[[nodiscard]] QString idleHint(bool isBundledMode);
// "All <count> tools ready".
[[nodiscard]] QString readySummary(int count);
// The failure banner's explanation for the raw names of the missing checks: in-app mode always
// the reinstall text; in developer mode the uv text when "uv" is missing, the folder text when only
// "engine-repo" is, the tools text otherwise (also for nothing missing).
[[nodiscard]] QString failureDetail(bool isBundledMode, const QStringList &missing);
// The required checks of the result, unchanged and in order: optional checks never show in the gate.
[[nodiscard]] QList<execution::PreflightCheck> gateChecks(const execution::PreflightResult &result);

// How one check row looks: its mark and its status text.
struct CheckRowState
{
    checkmark::CheckMark mark = checkmark::CheckMark::Ready;
    QString statusText;
    QString displayName;
    // "<display name>: <status text>".
    QString accessibilityLabel;
};
[[nodiscard]] CheckRowState checkRowState(const execution::PreflightCheck &check);

} // namespace lumvarde::readiness::OnboardingGateContract

namespace lumvarde::readiness {

// The gate texts and row rules for the views.
class OnboardingGateTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString bundledEyebrow READ bundledEyebrow CONSTANT)
    Q_PROPERTY(QString bundledTitle READ bundledTitle CONSTANT)
    Q_PROPERTY(QString bundledSubtitle READ bundledSubtitle CONSTANT)
    Q_PROPERTY(QString devEyebrow READ devEyebrow CONSTANT)
    Q_PROPERTY(QString devTitle READ devTitle CONSTANT)
    Q_PROPERTY(QString devSubtitle READ devSubtitle CONSTANT)
    Q_PROPERTY(QString bundledRepoRowLabel READ bundledRepoRowLabel CONSTANT)
    Q_PROPERTY(QString devRepoRowLabel READ devRepoRowLabel CONSTANT)
    Q_PROPERTY(QString bundledAllAboardLine READ bundledAllAboardLine CONSTANT)
    Q_PROPERTY(QString devRepoPickerButton READ devRepoPickerButton CONSTANT)
    Q_PROPERTY(QString devRepoPickerChangeButton READ devRepoPickerChangeButton CONSTANT)
    Q_PROPERTY(QString runningLabel READ runningLabel CONSTANT)
    Q_PROPERTY(QString readyDetailsTitle READ readyDetailsTitle CONSTANT)
    Q_PROPERTY(QString laterInSettingsNote READ laterInSettingsNote CONSTANT)
    Q_PROPERTY(QString privacyLocalTitle READ privacyLocalTitle CONSTANT)
    Q_PROPERTY(QString privacyLocalDetail READ privacyLocalDetail CONSTANT)
    Q_PROPERTY(QString privacyCloudTitle READ privacyCloudTitle CONSTANT)
    Q_PROPERTY(QString privacyCloudDetail READ privacyCloudDetail CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QString bundledEyebrow() { return OnboardingGateContract::bundledHeader().eyebrow; }
    [[nodiscard]] static QString bundledTitle() { return OnboardingGateContract::bundledHeader().title; }
    [[nodiscard]] static QString bundledSubtitle()
    {
        return OnboardingGateContract::bundledHeader().subtitle;
    }
    [[nodiscard]] static QString devEyebrow() { return OnboardingGateContract::devHeader().eyebrow; }
    [[nodiscard]] static QString devTitle() { return OnboardingGateContract::devHeader().title; }
    [[nodiscard]] static QString devSubtitle() { return OnboardingGateContract::devHeader().subtitle; }
    [[nodiscard]] static QString bundledRepoRowLabel()
    {
        return OnboardingGateContract::bundledRepoRowLabel();
    }
    [[nodiscard]] static QString devRepoRowLabel() { return OnboardingGateContract::devRepoRowLabel(); }
    [[nodiscard]] static QString bundledAllAboardLine()
    {
        return OnboardingGateContract::bundledAllAboardLine();
    }
    [[nodiscard]] static QString devRepoPickerButton()
    {
        return OnboardingGateContract::devRepoPickerButton();
    }
    [[nodiscard]] static QString devRepoPickerChangeButton()
    {
        return OnboardingGateContract::devRepoPickerChangeButton();
    }
    [[nodiscard]] static QString runningLabel() { return OnboardingGateContract::runningLabel(); }
    [[nodiscard]] static QString readyDetailsTitle() { return OnboardingGateContract::readyDetailsTitle(); }
    [[nodiscard]] static QString laterInSettingsNote()
    {
        return OnboardingGateContract::laterInSettingsNote();
    }
    [[nodiscard]] static QString privacyLocalTitle() { return OnboardingGateContract::privacyLocalTitle(); }
    [[nodiscard]] static QString privacyLocalDetail() { return OnboardingGateContract::privacyLocalDetail(); }
    [[nodiscard]] static QString privacyCloudTitle() { return OnboardingGateContract::privacyCloudTitle(); }
    [[nodiscard]] static QString privacyCloudDetail() { return OnboardingGateContract::privacyCloudDetail(); }
    Q_INVOKABLE static QString idleHint(bool isBundledMode)
    {
        return OnboardingGateContract::idleHint(isBundledMode);
    }

    // name, ok, detail, required in; mark (a CheckMark), statusText, displayName, accessibilityLabel out.
    Q_INVOKABLE QVariantMap checkRow(const QString &name, bool ok, const QString &detail,
                                     bool required) const;
    Q_INVOKABLE QString failureTitle(const QStringList &missingDisplayNames) const;
    Q_INVOKABLE QString failureDetail(bool isBundledMode, const QStringList &missing) const;
};

} // namespace lumvarde::readiness
