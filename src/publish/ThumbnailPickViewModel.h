#pragma once

#include "assistant/ConsentViewModels.h"
#include "publish/PickOverlayForm.h"
#include "publish/PickReferenceStrip.h"
#include "publish/PickResults.h"
#include "publish/PortraitPoolFiles.h"
#include "publish/PublishModel.h"
#include "publish/ThumbnailPickDecision.h"
#include "support/Property.h"
#include "support/SerialWorker.h"
#include "thumbnails/FaceAnalysis.h"
#include "thumbnails/SeriesReferenceThumbnails.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::publish {

// What the thumbnail pick view shows and does, over the project's PublishModel: which layout
// stands (a chosen thumbnail, or picking one), the reference portrait and the portrait pool, the
// run row and its texts, the candidates with their similarity captions, the action buttons and
// when they are enabled, the episode number field, the published reference strip and the text
// overlay form. The view binds to it and calls its invokables; it decides nothing itself.
//
// The view state (portrait, background, pool, overlay form, episode field, references) belongs to
// one showing of a layout: when a thumbnail is chosen or cleared, it returns to its first values and
// restarted() tells the view to show its sections afresh, whose *Shown() calls then read the
// folders again. What the user gave the pick (the reference portrait, the overlay's badge and side)
// is the exception: the folder keeps it (PublishModel::thumbnailInputs()), and every showing starts
// from it, as does a showing that began before the folder was read, for what the user has not
// changed in it yet. A picture becomes the thumbnail through pickPicture(), or when the user made it:
// the picture of a safe-mode run the user started here is taken as the choice when it arrives (the
// composed picture is chosen by the model). AI candidates are never chosen for the user. Runs are
// started and left to the model; their outcome arrives through its states.
//
// GUI thread only. The pool is copied into, and the project folder's files and the series manifest
// are read and written, on workers; the sections' *Shown() calls and applyOverlay() take in what
// was read once it arrives, for the showing that asked.
class ThumbnailPickViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::publish::PublishModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(lumvarde::assistant::DestinationConsentAlertModel *alert READ alert CONSTANT)

    // The sections of the pick, each read by its part of the view.
    Q_PROPERTY(lumvarde::publish::PickResults *results READ results CONSTANT)
    Q_PROPERTY(lumvarde::publish::PickOverlayForm *overlayForm READ overlayForm CONSTANT)
    Q_PROPERTY(lumvarde::publish::PickReferenceStrip *referenceStrip READ referenceStrip CONSTANT)

    // Layout.
    // --- Layout and results ---
    LUMVARDE_COMPUTED_ON(bool, chosen, layoutChanged)
    LUMVARDE_COMPUTED_ON(QString, chosenPicture, layoutChanged)
    // The earlier choice the cut has moved past, shown marked in the picking layout; empty for none.
    LUMVARDE_COMPUTED_ON(QString, staleThumbnail, layoutChanged)

    // Reference portrait and pool.
    Q_PROPERTY(QString referencePortrait READ referencePortrait NOTIFY portraitChanged)
    LUMVARDE_COMPUTED_ON(QString, referencePortraitText, portraitChanged)
    Q_PROPERTY(QStringList portraitPool READ portraitPool NOTIFY portraitChanged)
    Q_PROPERTY(QString portraitPoolError READ portraitPoolError NOTIFY portraitChanged)
    Q_PROPERTY(bool otherPortraitEnabled READ otherPortraitEnabled NOTIFY actionsChanged)

    // Actions.
    // --- Actions ---
    LUMVARDE_COMPUTED_ON(bool, running, actionsChanged)
    Q_PROPERTY(bool realPortraitEnabled READ realPortraitEnabled NOTIFY actionsChanged)
    Q_PROPERTY(bool backgroundEnabled READ backgroundEnabled NOTIFY actionsChanged)
    Q_PROPERTY(bool aiEnabled READ aiEnabled NOTIFY actionsChanged)
    LUMVARDE_COMPUTED_ON(QString, backgroundButtonText, actionsChanged)
    Q_PROPERTY(QString safeModeBackground READ safeModeBackground NOTIFY actionsChanged)
    LUMVARDE_COMPUTED_ON(bool, emergencyRowVisible, actionsChanged)
    Q_PROPERTY(bool emergencyFallbackEnabled READ emergencyFallbackEnabled NOTIFY actionsChanged)
    Q_PROPERTY(bool portraitHintVisible READ portraitHintVisible NOTIFY actionsChanged)
    LUMVARDE_COMPUTED_ON(QString, imagesHint, actionsChanged)

    // Episode number.
    // --- Episode number ---
    LUMVARDE_COMPUTED_ON(QString, episodeText, episodeChanged)
    LUMVARDE_COMPUTED_ON(QString, episodePlaceholder, episodeChanged)

public:
    explicit ThumbnailPickViewModel(QObject *parent = nullptr);

    [[nodiscard]] PickResults *results() const { return m_results; }
    [[nodiscard]] PickOverlayForm *overlayForm() const { return m_overlayForm; }
    [[nodiscard]] PickReferenceStrip *referenceStrip() const { return m_referenceStrip; }
    ~ThumbnailPickViewModel() override;

    [[nodiscard]] PublishModel *model() const { return m_model; }
    void setModel(PublishModel *model);
    [[nodiscard]] assistant::DestinationConsentAlertModel *alert() { return &m_alert; }

    // Where the pool lies; portraitPoolFolder() unless set. None stands for no data folder.
    void setPoolLocation(std::optional<QString> folder);
    // How missing reference pictures are fetched, and where they are kept.
    void setReferenceFetch(thumbnails::SeriesReferenceThumbnails::Fetch fetch);
    void setReferenceCacheFolder(QString folder);

    [[nodiscard]] bool emergencyConfirmationNeeded() const;

    // "Similarity 60%", halves away from zero; none for a score that is not a number, which the
    // cell then shows by its file name.
    [[nodiscard]] static std::optional<QString> similarityText(double score);
    [[nodiscard]] static bool isWeakMatch(double score) { return score < 0.6; }

    // --- Reference portrait and pool ---
    [[nodiscard]] QString referencePortrait() const { return m_referencePortrait; }
    [[nodiscard]] QStringList portraitPool() const { return m_portraitPool; }
    [[nodiscard]] QString portraitPoolError() const { return m_portraitPoolError; }
    [[nodiscard]] bool otherPortraitEnabled() const { return !running(); }

    [[nodiscard]] bool realPortraitEnabled() const { return hasPortrait() && !running(); }
    [[nodiscard]] bool backgroundEnabled() const { return hasPortrait() && !running(); }
    [[nodiscard]] bool aiEnabled() const { return !running(); }
    [[nodiscard]] QString safeModeBackground() const { return m_safeModeBackground; }
    [[nodiscard]] bool emergencyFallbackEnabled() const { return hasPortrait() && !running(); }
    [[nodiscard]] bool portraitHintVisible() const { return !hasPortrait(); }

    [[nodiscard]] std::optional<int> episodeNumber() const { return m_episodeNumber; }

    // --- References ---
    // One map per reference: "path", "episode", "label".
    [[nodiscard]] QVariantList references() const;
    [[nodiscard]] bool loadReferencesVisible() const { return m_references.size() < m_publishedCount; }
    [[nodiscard]] static QString loadReferencesCaption();

    // --- Overlay ---
    [[nodiscard]] QString overlayMain() const { return m_overlay.main; }
    void setOverlayMain(const QString &text);
    [[nodiscard]] QString overlayAccent() const { return m_overlay.accent; }
    void setOverlayAccent(const QString &text);
    [[nodiscard]] QString overlayBadge() const { return m_overlay.badge; }
    void setOverlayBadge(const QString &text);
    [[nodiscard]] QString overlaySide() const { return m_overlaySide; }
    // Where the face stands in the chosen picture; none while it is being looked for, or without one.
    [[nodiscard]] std::optional<thumbnails::FaceSpan> chosenFace() const { return m_chosenFace; }
    void setOverlaySide(const QString &side);
    [[nodiscard]] QString overlayResetNotice() const { return m_overlayResetNotice.value_or(QString()); }
    [[nodiscard]] bool applyEnabled() const { return !m_overlay.main.trimmed().isEmpty(); }
    [[nodiscard]] const ThumbnailPickDecision::OverlayFields &overlay() const { return m_overlay; }

    // --- What the view calls ---
    // The portrait section appeared: reads the pool; a lone pool portrait becomes the reference.
    Q_INVOKABLE void portraitSectionShown();
    Q_INVOKABLE void loadPortraitPool();
    // A pool portrait's button, or a file from "Other portrait…"; the pool does not change. The
    // folder keeps the choice.
    Q_INVOKABLE void chooseReferencePortrait(const QString &path);
    Q_INVOKABLE void chooseReferencePortraitUrl(const QUrl &url);
    // Whether the pool folder is there (made when missing); false sets the error line, and the view
    // then shows no panel.
    Q_INVOKABLE bool preparePoolFolder();
    // Copies the chosen files into the pool on a worker, then reads it again; poolUpdated() ends it.
    Q_INVOKABLE void addToPortraitPool(const QList<QUrl> &files);
    void addPathsToPortraitPool(const QStringList &paths);

    Q_INVOKABLE void runSafeMode();
    Q_INVOKABLE void chooseBackground(const QString &path);
    Q_INVOKABLE void chooseBackgroundUrl(const QUrl &url);
    Q_INVOKABLE void runAi();
    Q_INVOKABLE void runEmergencyFallback();
    Q_INVOKABLE void cancelThumbnail();

    // A click on a candidate or on the safe-mode picture.
    Q_INVOKABLE void pickPicture(const QString &path);
    Q_INVOKABLE void confirmEmergency();

    // The episode section appeared: the field shows the project's number, which is stored once.
    Q_INVOKABLE void episodeSectionShown();
    // The field's text changed, or was submitted; empty clears the number.
    Q_INVOKABLE void editEpisodeText(const QString &text);
    Q_INVOKABLE void submitEpisode();

    // The strip appeared: the published count and the pictures already stored, no network.
    Q_INVOKABLE void referenceStripShown();
    // "Load published thumbnails from YouTube"; referencesLoaded() ends it.
    Q_INVOKABLE void loadPublishedThumbnails();

    // The overlay form appeared: proposes what is empty, notes a changed cut.
    Q_INVOKABLE void composeSectionShown();
    Q_INVOKABLE void applyOverlay();
    Q_INVOKABLE void cancelCompose();

    // The file URL of a path, for the pictures.
    Q_INVOKABLE static QUrl fileUrl(const QString &path)
    {
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }
    Q_INVOKABLE static QString fileName(const QString &path);

    // The series file of the standard resolution, or none.
    [[nodiscard]] static std::optional<QString> seriesJSON();

Q_SIGNALS:
    void modelChanged();
    void layoutChanged();
    // The view state went back to its first values; the view shows its sections afresh.
    void restarted();
    void resultsChanged();
    void portraitChanged();
    void actionsChanged();
    void episodeChanged();
    void referencesChanged();
    void overlayChanged();
    void composeChanged();
    void poolUpdated();
    void referencesLoaded();
    // The overlay form took what was read for its showing (after composeSectionShown()).
    void overlayProposed();

private:
    PickResults *m_results;
    PickOverlayForm *m_overlayForm;
    PickReferenceStrip *m_referenceStrip;
    [[nodiscard]] bool hasPortrait() const { return !m_referencePortrait.isEmpty(); }
    void resetViewState();
    void setReferencePortrait(const QString &path);
    // Takes the folder's inputs for what the user has not changed in this showing.
    void takeKeptInputs();
    // Hands what the user changed in this showing to the folder.
    void keepInputs();
    void forgetKeptBadge();
    void onThumbnailURLChanged();
    void onConsentNeededChanged();
    void onConsentAllowed();
    void refreshEmergency();
    void setPortraitPoolError(std::optional<QString> error);
    void setPortraitPool(QStringList pool);
    void setEpisodeNumber(std::optional<int> number);
    void storeEpisodeNumber();
    void setOverlay(const ThumbnailPickDecision::OverlayFields &fields);
    void setOverlayText(QString ThumbnailPickDecision::OverlayFields::*field, const QString &text);
    void setOverlayResetNotice(std::optional<QString> notice);
    [[nodiscard]] QString currentRepoPath() const;
    [[nodiscard]] PortraitPoolFiles::Folder ensurePoolFolder() const;
    [[nodiscard]] QString referenceCacheFolder() const;
    void setReferences(QList<thumbnails::SeriesReferenceThumbnails::Reference> references);
    QCoro::Task<> doAddToPool(QString folder, QStringList files);
    // Looks for the face of the chosen picture, off the GUI thread.
    void findChosenFace();
    QCoro::Task<> doFindFace(QString picture);
    QCoro::Task<> doLoadCached(QString series, QString repoPath, quint64 generation);
    QCoro::Task<> doLoadReferences(QString series, QString repoPath, quint64 generation);
    // The folder's files and the series manifest are read on m_folderWork; what they found is
    // taken only by the showing that asked.
    QCoro::Task<> doRefreshEmergency(quint64 look);
    QCoro::Task<> doShowEpisode(quint64 generation);
    QCoro::Task<> doStoreEpisode(std::optional<int> number, quint64 generation);
    QCoro::Task<> doShowReferenceStrip(quint64 generation);
    QCoro::Task<> doShowCompose(quint64 generation);
    QCoro::Task<> doApplyOverlay(quint64 generation);
    [[nodiscard]] QFuture<ThumbnailPickDecision::FolderFacts> readFacts();
    [[nodiscard]] bool mayApplyOverlay() const;

    QPointer<PublishModel> m_model;
    // The chosen picture whose face was looked for, and where the face stands in it.
    QString m_facePicture;
    std::optional<thumbnails::FaceSpan> m_chosenFace;
    assistant::DestinationConsentAlertModel m_alert;
    std::unique_ptr<assistant::AssistantPermissions> m_permissions;
    bool m_hasPoolLocation = false;
    std::optional<QString> m_poolLocation;
    thumbnails::SeriesReferenceThumbnails::Fetch m_fetch;
    std::optional<QString> m_referenceCacheFolder;

    // Chooses the picture of the user's own safe-mode run once it has ended ready.
    void takeMadePicture();

    bool m_chosen = false;
    bool m_emergencyNeeded = false;
    // Looks at the emergency tier asked for: only the last one's answer is taken.
    quint64 m_emergencyLooks = 0;
    // A safe-mode run the user started here is under way: its picture becomes the choice.
    bool m_takeSafeModePicture = false;
    // Counts view restarts: work started for an earlier showing does not write into this one.
    quint64 m_generation = 0;

    QString m_referencePortrait;
    // What the user changed in this showing, which the folder's inputs no longer replace.
    bool m_portraitChanged = false;
    bool m_badgeChanged = false;
    bool m_sideChanged = false;
    QString m_safeModeBackground;
    QStringList m_portraitPool;
    QString m_portraitPoolError;
    ThumbnailPickDecision::OverlayFields m_overlay;
    std::optional<QString> m_overlayResetNotice;
    QString m_overlaySide = QStringLiteral("left");
    std::optional<int> m_episodeNumber;
    QString m_episodeText;
    std::optional<int> m_episodeSuggestion;
    QList<thumbnails::SeriesReferenceThumbnails::Reference> m_references;
    int m_publishedCount = 0;
    // Reads and writes the folder's files and the manifest in the order they are asked for.
    support::SerialWorker m_folderWork;
};

} // namespace lumvarde::publish
