#pragma once

#include "execution/FailureCard.h"
#include "preferences/Settings.h"
#include "publish/PublishAccountSection.h"
#include "publish/PublishCopyCounts.h"
#include "publish/PublishModel.h"
#include "publish/PublishUploadSection.h"
#include "support/Property.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace lumvarde::publish {

// What the upload form shows and does over one project's PublishModel: the account status and
// picker, the empty state while no youtube.md exists, the copy counts and the limit warning, the
// pending-copy callout, the upload outcome (progress, success, the row after it), the footer's gate
// and publish button, the public confirmation and the schedule-later section. The form binds to it
// and calls its invokables; everything it shows is read from the model and the settings.
//
// While it is bound to a model, each change of visibility, publish time or the youtube.md switch
// (whoever makes it) is saved through the model. The visibility rule (a scheduled upload starts 30
// minutes from now; leaving "Public (now)" drops the confirmation) runs only for the user's own
// pick through chooseVisibility(), never for values the saved preferences restore.
//
// GUI thread only. The youtube.md tests (it exists, it is older than the cut) read the folder when
// the form appears, on refreshFileTest() and when the model says the cut or youtube.md may have
// changed; nothing else touches files.
class PublishViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    // What holds the publish button back, first first: the approval, an account, the assets (no
    // youtube.md and no manual entry), youtube.md made for an earlier cut (the upload would refuse
    // it) or the copy (YouTube would refuse it); None lets it publish.
    enum class Gate { None, Approval, Account, Assets, Copy, StaleYoutubeMd };
    Q_ENUM(Gate)

private:
    Q_PROPERTY(lumvarde::publish::PublishModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(
        lumvarde::preferences::Settings *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool isApproved READ isApproved WRITE setIsApproved NOTIFY isApprovedChanged)
    Q_PROPERTY(
        bool hasJumpToApprove READ hasJumpToApprove WRITE setHasJumpToApprove NOTIFY hasJumpToApproveChanged)

    // The sections of the form, each read by its part of the view.
    Q_PROPERTY(lumvarde::publish::PublishAccountSection *account READ account CONSTANT)
    Q_PROPERTY(lumvarde::publish::PublishCopyCounts *copy READ copy CONSTANT)
    Q_PROPERTY(lumvarde::publish::PublishUploadSection *upload READ upload CONSTANT)

    // Form fields.
    Q_PROPERTY(bool youtubeMdExists READ youtubeMdExists NOTIFY formChanged)
    Q_PROPERTY(bool youtubeMdStale READ youtubeMdStale NOTIFY formChanged)
    Q_PROPERTY(bool showFormManually READ showFormManually NOTIFY formChanged)
    Q_PROPERTY(bool showEmptyState READ showEmptyState NOTIFY formChanged)
    LUMVARDE_COMPUTED_ON(bool, uploading, stateChanged)
    LUMVARDE_COMPUTED_ON(QStringList, warnings, warningsChanged)
    LUMVARDE_COMPUTED_ON(bool, pendingCopyShown, pendingCopyChanged)
    LUMVARDE_COMPUTED_ON(QString, pendingCopyTitle, pendingCopyChanged)
    // { value, label } of each visibility, in the picker's order.
    LUMVARDE_CONSTANT(QVariantList, visibilityOptions)
    Q_PROPERTY(QDateTime earliestPublishDate READ earliestPublishDate NOTIFY formChanged)

    // Footer.
    LUMVARDE_COMPUTED_ON(lumvarde::execution::FailureCard, uploadFailure, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, notApprovedLine, stateChanged)
    LUMVARDE_COMPUTED_ON(lumvarde::publish::PublishViewModel::Gate, gate, gateChanged)
    LUMVARDE_COMPUTED_ON(bool, publishEnabled, gateChanged)
    LUMVARDE_COMPUTED_ON(QString, publishButtonTitle, stateChanged)
    LUMVARDE_READONLY_PROPERTY(PublishViewModel, bool, showPublicConfirm, setShowPublicConfirm)
    // The render on disk is the one published.json says went out: Publish asks first.
    LUMVARDE_READONLY_PROPERTY(PublishViewModel, bool, showRepeatConfirm, setShowRepeatConfirm)
    LUMVARDE_COMPUTED_ON(QString, repeatConfirmText, stateChanged)
    // No thumbnail is chosen while the form names one it could not take: Publish asks first.
    LUMVARDE_READONLY_PROPERTY(PublishViewModel, bool, showNoThumbnailConfirm, setShowNoThumbnailConfirm)
    LUMVARDE_COMPUTED_ON(QString, noThumbnailConfirmText, stateChanged)

public:
    using Clock = std::function<QDateTime()>;

    explicit PublishViewModel(QObject *parent = nullptr);

    [[nodiscard]] PublishModel *model() const { return m_model; }
    void setModel(PublishModel *model);
    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    void setSettings(preferences::Settings *settings);
    [[nodiscard]] bool isApproved() const { return m_isApproved; }
    void setIsApproved(bool value);
    [[nodiscard]] bool hasJumpToApprove() const { return m_hasJumpToApprove; }
    void setHasJumpToApprove(bool value);
    // Tests pin the present moment.
    void setClock(Clock clock);

    [[nodiscard]] PublishAccountSection *account() const { return m_account; }
    [[nodiscard]] PublishCopyCounts *copy() const { return m_copy; }
    [[nodiscard]] PublishUploadSection *upload() const { return m_upload; }

    [[nodiscard]] bool youtubeMdExists() const { return m_youtubeMdExists; }
    [[nodiscard]] bool youtubeMdStale() const { return m_youtubeMdStale; }
    [[nodiscard]] bool showFormManually() const { return m_showFormManually; }
    [[nodiscard]] bool showEmptyState() const { return !m_youtubeMdExists && !m_showFormManually; }
    [[nodiscard]] QDateTime earliestPublishDate() const { return m_drawnAt; }

    // The form came on screen: the file test, the copy from youtube.md, then the saved choices.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void refreshFileTest();
    // "Enter manually anyway".
    Q_INVOKABLE void enterManually();
    // The user's pick in the visibility picker (its raw value).
    Q_INVOKABLE void chooseVisibility(const QString &raw);
    // The account picker's pick, by index into accountNames.
    Q_INVOKABLE void chooseAccount(int index);
    // The publish button.
    Q_INVOKABLE void handlePublishTap();
    // The question before the same render goes out again: "Upload again" and "Cancel".
    Q_INVOKABLE void confirmRepeat();
    Q_INVOKABLE void cancelRepeatConfirm();
    // The question before an upload without a thumbnail: "Upload without thumbnail" and "Cancel".
    Q_INVOKABLE void confirmNoThumbnail();
    Q_INVOKABLE void cancelNoThumbnailConfirm();
    // The public confirmation's "Upload publicly" and "Cancel".
    Q_INVOKABLE void confirmPublic();
    Q_INVOKABLE void cancelPublicConfirm();
    // "Keep my changes".
    Q_INVOKABLE void keepMyChanges();
    // "Set schedule" and its "Cancel".
    Q_INVOKABLE void setSchedule();
    Q_INVOKABLE void cancelSchedule();

Q_SIGNALS:
    void modelChanged();
    void settingsChanged();
    void isApprovedChanged();
    void hasJumpToApproveChanged();
    void accountsChanged();
    void formChanged();
    void stateChanged();
    void copyChanged();
    void warningsChanged();
    void pendingCopyChanged();
    void progressChanged();
    void scheduleChanged();
    void gateChanged();

private:
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] bool hasAccounts() const;
    void savePrefs();
    // Publish after the question about a repeated upload: the question about a missing thumbnail,
    // then the public confirmation, else the upload.
    void publishAfterRepeatCheck();
    void publishAfterThumbnailCheck();

    PublishAccountSection *m_account;
    PublishCopyCounts *m_copy;
    PublishUploadSection *m_upload;
    QPointer<PublishModel> m_model;
    QPointer<preferences::Settings> m_settings;
    bool m_isApproved = false;
    bool m_hasJumpToApprove = false;
    bool m_youtubeMdExists = false;
    bool m_youtubeMdStale = false;
    bool m_showFormManually = false;
    QDateTime m_drawnAt;
    Clock m_clock;
    // Connections to the model and the settings end with these.
    std::unique_ptr<QObject> m_modelContext;
    std::unique_ptr<QObject> m_settingsContext;
};

} // namespace lumvarde::publish
