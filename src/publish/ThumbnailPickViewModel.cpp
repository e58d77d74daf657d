/*
 * Backs the view in which a thumbnail is picked, made or given a text. It holds what the user
 * enters, starts runs through the PublishModel and turns the model's signals into its own.
 * setModel() wires everything up; a switch between picking and chosen resets the entries and then
 * restores those kept for the folder. Slow reads are coroutines that compare a counter or path
 * noted at the start with the current one after the wait, so that a late answer for an earlier
 * state is dropped. Inputs marked as changed by the user are the ones written back.
 */
#include "publish/ThumbnailPickViewModel.h"

#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "support/Detach.h"
#include "support/Paths.h"
#include "support/Property.h"
#include "support/SerialWorker.h"
#include "thumbnails/EpisodeNumber.h"
#include "thumbnails/PortraitPool.h"
#include "thumbnails/ThumbnailPublishGate.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

using StepKind = PublishModel::ThumbnailStepKind;

QString resetNoticeText()
{
    return ThumbnailPickViewModel::tr(
        "The cut changed since this text was entered, so the fields were filled in again from the current "
        "texts. Check them, then apply the overlay.",
        "Thumbnail overlay form: the cut (e.g. a redaction) changed after the text was entered; the form was "
        "reset and nothing was composed");
}

// A URL that is not a local file gives an empty path, which the callers treat as nothing chosen.
QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

ThumbnailPickViewModel::ThumbnailPickViewModel(QObject *parent)
    : QObject(parent), m_results(new PickResults(this)), m_overlayForm(new PickOverlayForm(this)),
      m_referenceStrip(new PickReferenceStrip(this))
{
    connect(this, &ThumbnailPickViewModel::resultsChanged, m_results, &PickResults::changed);
    // The form has a single changed signal with two sources: overlayChanged for its texts, side
    // and face, and composeChanged for the outcome of the model's overlay run.
    connect(this, &ThumbnailPickViewModel::overlayChanged, m_overlayForm, &PickOverlayForm::changed);
    connect(this, &ThumbnailPickViewModel::composeChanged, m_overlayForm, &PickOverlayForm::changed);
    connect(this, &ThumbnailPickViewModel::referencesChanged, m_referenceStrip, &PickReferenceStrip::changed);
    connect(&m_alert, &assistant::DestinationConsentAlertModel::allowed, this,
            &ThumbnailPickViewModel::onConsentAllowed);
    // Every way the alert closes (Allow, Cancel, dismissed) clears the request, so it does not
    // come back by itself.
    connect(&m_alert, &assistant::DestinationConsentAlertModel::contentChanged, this, [this] {
        // Clearing the request may lead back to onConsentNeededChanged(), which then finds no
        // request and asks nothing, so the two do not chase each other.
        if (!m_alert.presented() && m_model)
            m_model->thumbnails()->setConsentNeeded(std::nullopt);
    });
}

ThumbnailPickViewModel::~ThumbnailPickViewModel() = default;

// Swaps the model in a fixed order: the old one is disconnected, the new one connected, the view
// state rebuilt, and then modelChanged and the other signals are sent, so that a listener reading
// back finds the new values. Setting the same model again does nothing, which preserves what the
// user has entered.
void ThumbnailPickViewModel::setModel(PublishModel *model)
{
    if (m_model == model)
        return;
    if (m_model) {
        // The run, the overlay and the inputs send signals of their own, so disconnecting the
        // model alone would leave theirs still arriving here after the swap.
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->thumbnails(), nullptr, this, nullptr);
        disconnect(m_model->overlay(), nullptr, this, nullptr);
        disconnect(m_model->thumbnailInputs(), nullptr, this, nullptr);
    }
    m_model = model;
    // The alert is given a plain pointer to the permissions object, so it has to let go of it
    // before reset() destroys that object.
    m_alert.setPermissions(nullptr);
    m_permissions.reset();
    if (m_model) {
        if (m_model->settings()) {
            m_permissions = std::make_unique<preferences::SettingsAssistantPermissions>(m_model->settings());
            m_alert.setPermissions(m_permissions.get());
        }
        // Quality, outcome and cut changes can also alter whether an emergency picture needs
        // confirming, so that is looked at before the results are announced.
        const auto results = [this] {
            refreshEmergency();
            Q_EMIT resultsChanged();
        };
        ThumbnailRun *run = m_model->thumbnails();
        for (auto signal : {&ThumbnailRun::candidatesChanged, &ThumbnailRun::scoresChanged,
                            &ThumbnailRun::safeModeThumbnailChanged, &ThumbnailRun::warningsChanged,
                            &ThumbnailRun::qualityChanged, &ThumbnailRun::noKeyHintChanged})
            connect(run, signal, this, results);
        // takeMadePicture() goes first because it may choose the finished picture, and the results
        // announced after it should already reflect that choice.
        connect(run, &ThumbnailRun::outcomeChanged, this, [this, results] {
            takeMadePicture();
            results();
            Q_EMIT actionsChanged();
        });
        connect(run, &ThumbnailRun::needsImagesChanged, this, &ThumbnailPickViewModel::actionsChanged);
        connect(m_model, &PublishModel::thumbnailURLChanged, this,
                &ThumbnailPickViewModel::onThumbnailURLChanged);
        connect(m_model, &PublishModel::pickingAnotherThumbnailChanged, this,
                &ThumbnailPickViewModel::onThumbnailURLChanged);
        connect(m_model, &PublishModel::staleThumbnailChanged, this, &ThumbnailPickViewModel::layoutChanged);
        // A new cut may make the candidates ones of an earlier cut.
        connect(m_model, &PublishModel::copyFileFactsChanged, this, results);
        connect(run, &ThumbnailRun::consentNeededChanged, this,
                &ThumbnailPickViewModel::onConsentNeededChanged);
        connect(m_model->overlay(), &PublishStepRun::outcomeChanged, this,
                &ThumbnailPickViewModel::composeChanged);
        connect(m_model->thumbnailInputs(), &ThumbnailInputs::adopted, this,
                &ThumbnailPickViewModel::takeKeptInputs);
    }
    // Recorded here so that the next onThumbnailURLChanged() compares with this model's state.
    // With the former model's value it could see a switch that did not happen and reset the form
    // once more.
    m_chosen = chosen();
    resetViewState();
    refreshEmergency();
    findChosenFace();
    Q_EMIT modelChanged();
    Q_EMIT layoutChanged();
    Q_EMIT resultsChanged();
    Q_EMIT actionsChanged();
    Q_EMIT composeChanged();
    // The new model may already hold a consent request that was raised before the connection above
    // existed, so it is asked for directly.
    onConsentNeededChanged();
}

void ThumbnailPickViewModel::setPoolLocation(std::optional<QString> folder)
{
    // The flag tells "no location was set" from "set to none". After
    // setPoolLocation(std::nullopt), ensurePoolFolder() passes none on; without that call it uses
    // the default folder.
    m_hasPoolLocation = true;
    m_poolLocation = std::move(folder);
}

void ThumbnailPickViewModel::setReferenceFetch(thumbnails::SeriesReferenceThumbnails::Fetch fetch)
{
    m_fetch = std::move(fetch);
}

void ThumbnailPickViewModel::setReferenceCacheFolder(QString folder)
{
    m_referenceCacheFolder = std::move(folder);
}

// --- Layout and results ---------------------------------------------------------------------------

bool ThumbnailPickViewModel::chosen() const
{
    // A picture that is being replaced does not count as chosen: while pickingAnotherThumbnail()
    // holds, the result is false even though the model still has a thumbnail URL.
    return m_model && m_model->thumbnailURL().has_value() && !m_model->pickingAnotherThumbnail();
}

QString ThumbnailPickViewModel::chosenPicture() const
{
    return m_model ? m_model->thumbnailURLText() : QString();
}

QString ThumbnailPickViewModel::staleThumbnail() const
{
    return m_model ? m_model->staleThumbnailText() : QString();
}

std::optional<QString> ThumbnailPickViewModel::similarityText(double score)
{
    // NaN and infinity have no percentage, and std::llround has no defined result for them.
    if (!std::isfinite(score))
        return std::nullopt;
    // std::llround rounds halves away from zero: 0.875 reads 88.
    return tr("Similarity %1%").arg(std::llround(score * 100));
}

bool ThumbnailPickViewModel::emergencyConfirmationNeeded() const
{
    return m_emergencyNeeded;
}

// Settles the answer at once where the model alone can tell, and otherwise leaves it to
// doRefreshEmergency(); until that read returns, the previous answer stands. The direct path sends
// no signal, so the callers emit resultsChanged themselves.
void ThumbnailPickViewModel::refreshEmergency()
{
    // Counted up on the direct path too, so that a read still under way cannot overwrite a newer
    // answer. Say look 4 is waiting for the disk when the thumbnail is cleared and look 5 settles
    // at once: look 4 then finds 5 in m_emergencyLooks and gives up.
    const quint64 look = ++m_emergencyLooks;
    // Only an emergency tier in thumbnail.json is left to decide, and only for a chosen picture.
    if (!m_model || !m_model->thumbnailURL() ||
        m_model->thumbnails()->quality() == thumbnails::ThumbnailQuality::emergency) {
        m_emergencyNeeded =
            m_model && m_model->needsEmergencyThumbnailConfirmation(thumbnails::ThumbnailQuality::unknown);
        return;
    }
    support::detach(doRefreshEmergency(look));
}

QCoro::Task<> ThumbnailPickViewModel::doRefreshEmergency(quint64 look)
{
    QPointer<ThumbnailPickViewModel> self = this;
    // The folder path and the picture are copied into the lambda here, so the worker does not
    // touch the model, which belongs to the GUI thread.
    QFuture<thumbnails::ThumbnailQuality> reading =
        m_folderWork.run([editDir = m_model->folder().path(), picture = m_model->thumbnailURL()] {
            return thumbnails::ThumbnailPublishGate::tierOnDisk(editDir, picture);
        });
    const thumbnails::ThumbnailQuality onDisk = co_await reading;
    // A newer look has the picture chosen since.
    if (!self || look != self->m_emergencyLooks || !self->m_model)
        co_return;
    const bool needed = self->m_model->needsEmergencyThumbnailConfirmation(onDisk);
    if (needed == self->m_emergencyNeeded)
        co_return;
    self->m_emergencyNeeded = needed;
    Q_EMIT self->resultsChanged();
}

QString ThumbnailPickViewModel::fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// --- Reference portrait and pool ------------------------------------------------------------------

QString ThumbnailPickViewModel::referencePortraitText() const
{
    if (m_referencePortrait.isEmpty())
        return tr("Pick a portrait from the pool (guards against face drift)");
    return QFileInfo(m_referencePortrait).fileName();
}

void ThumbnailPickViewModel::portraitSectionShown()
{
    // The pool has to be loaded first, because the test below reads the list this leaves behind.
    // With two portraits none is picked, and a portrait restored from the kept inputs stays.
    loadPortraitPool();
    // Taken without asking, so not kept: the folder keeps only what the user chose.
    if (m_referencePortrait.isEmpty() && m_portraitPool.size() == 1)
        setReferencePortrait(m_portraitPool.first());
}

PortraitPoolFiles::Folder ThumbnailPickViewModel::ensurePoolFolder() const
{
    return PortraitPoolFiles::ensure(m_hasPoolLocation ? m_poolLocation : thumbnails::portraitPoolFolder());
}

bool ThumbnailPickViewModel::preparePoolFolder()
{
    const PortraitPoolFiles::Folder folder = ensurePoolFolder();
    // An error from an earlier attempt is not cleared here; loadPortraitPool() replaces it with
    // the outcome of its listing.
    if (folder.error)
        setPortraitPoolError(folder.error);
    return folder.path.has_value();
}

void ThumbnailPickViewModel::loadPortraitPool()
{
    const PortraitPoolFiles::Folder folder = ensurePoolFolder();
    if (!folder.path) {
        // Without a folder the list loaded before stays as it is and only the error text changes.
        setPortraitPoolError(folder.error);
        return;
    }
    const PortraitPoolFiles::Listing listing = PortraitPoolFiles::list(*folder.path);
    setPortraitPool(listing.files);
    setPortraitPoolError(listing.error);
}

// Takes the user's own choice, whereas setReferencePortrait() sets a path without keeping it. The
// flag has to be up before keepInputs(), which passes on marked inputs only; it also stops
// takeKeptInputs() from putting an older portrait back.
void ThumbnailPickViewModel::chooseReferencePortrait(const QString &path)
{
    if (path.isEmpty() || path == m_referencePortrait)
        return;
    m_portraitChanged = true;
    setReferencePortrait(path);
    keepInputs();
}

void ThumbnailPickViewModel::setReferencePortrait(const QString &path)
{
    if (path == m_referencePortrait)
        return;
    m_referencePortrait = path;
    Q_EMIT portraitChanged();
    // An AI run needs a portrait, so a change of portrait can also change which actions are
    // possible.
    Q_EMIT actionsChanged();
}

void ThumbnailPickViewModel::chooseReferencePortraitUrl(const QUrl &url)
{
    chooseReferencePortrait(pathOf(url));
}

void ThumbnailPickViewModel::addToPortraitPool(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &url : files) {
        // Entries that are not local files are skipped one by one, so the local files in the same
        // drop are still added.
        if (const QString path = pathOf(url); !path.isEmpty())
            paths.append(path);
    }
    addPathsToPortraitPool(paths);
}

void ThumbnailPickViewModel::addPathsToPortraitPool(const QStringList &paths)
{
    const PortraitPoolFiles::Folder folder = ensurePoolFolder();
    if (!folder.path) {
        setPortraitPoolError(folder.error);
        // Sent on failure as well, so that a listener waiting for the outcome hears of it either
        // way.
        Q_EMIT poolUpdated();
        return;
    }
    support::detach(doAddToPool(*folder.path, paths));
}

// Keeps the face span in step with the current picture. The path is recorded before the search
// starts, because doFindFace() compares with it after its wait. A picture equal to the recorded
// one is not searched again, even if no face was found in it.
void ThumbnailPickViewModel::findChosenFace()
{
    const QString picture = m_model && m_model->thumbnailURL() ? *m_model->thumbnailURL() : QString();
    if (picture == m_facePicture)
        return;
    m_facePicture = picture;
    if (m_chosenFace) {
        m_chosenFace.reset();
        Q_EMIT overlayChanged();
    }
    if (!picture.isEmpty())
        support::detach(doFindFace(picture));
}

QCoro::Task<> ThumbnailPickViewModel::doFindFace(QString picture)
{
    QPointer<ThumbnailPickViewModel> self = this;
    QFuture<std::optional<thumbnails::FaceSpan>> finding =
        QtConcurrent::run([picture] { return thumbnails::faceSpan(picture); });
    // Finding no face needs no signal: findChosenFace() has already cleared the earlier span and
    // announced that.
    const std::optional<thumbnails::FaceSpan> face = co_await finding;
    // A picture chosen meanwhile has a search of its own.
    if (!self || self->m_facePicture != picture || !face)
        co_return;
    self->m_chosenFace = face;
    Q_EMIT self->overlayChanged();
}

QCoro::Task<> ThumbnailPickViewModel::doAddToPool(QString folder, QStringList files)
{
    QPointer<ThumbnailPickViewModel> self = this;
    QFuture<QStringList> copying = QtConcurrent::run(&PortraitPoolFiles::add, folder, files);
    const QStringList notes = co_await copying;
    if (!self)
        co_return;
    // The reload comes before the copy notes because loadPortraitPool() sets the error text itself
    // and would wipe them out. It runs even when there are notes, so files that did arrive show up
    // in the list.
    loadPortraitPool();
    if (!notes.isEmpty())
        setPortraitPoolError(PortraitPoolFiles::copyFailureText(notes));
    Q_EMIT poolUpdated();
}

void ThumbnailPickViewModel::setPortraitPoolError(std::optional<QString> error)
{
    // No error and an empty error are treated alike, so clearing a text that is already empty
    // sends no signal.
    const QString text = error.value_or(QString());
    if (text == m_portraitPoolError)
        return;
    m_portraitPoolError = text;
    Q_EMIT portraitChanged();
}

void ThumbnailPickViewModel::setPortraitPool(QStringList pool)
{
    if (support::assignIfChanged(m_portraitPool, std::move(pool)))
        Q_EMIT portraitChanged();
}

// --- Actions --------------------------------------------------------------------------------------

bool ThumbnailPickViewModel::running() const
{
    return m_model && m_model->thumbnails()->kind() == StepKind::Running;
}

QString ThumbnailPickViewModel::backgroundButtonText() const
{
    return m_safeModeBackground.isEmpty() ? tr("Choose background…") : tr("Change background…");
}

// The fallback is on offer once a run has ended as failed or skipped. runEmergencyFallback() tests
// this again, so a click that comes too late starts nothing.
bool ThumbnailPickViewModel::emergencyRowVisible() const
{
    if (!m_model)
        return false;
    const StepKind kind = m_model->thumbnails()->kind();
    return kind == StepKind::Failed || kind == StepKind::Skipped;
}

QString ThumbnailPickViewModel::imagesHint() const
{
    return m_model && m_model->thumbnails()->needsImages() ? PublishModel::thumbnailNeedsImagesHint()
                                                           : QString();
}

void ThumbnailPickViewModel::runSafeMode()
{
    if (!m_model || !realPortraitEnabled())
        return;
    // Raised before the start so that an outcome signal sent from within startSafeModeRun()
    // already finds it. takeMadePicture() lets the signal for Running pass and uses up the flag on
    // the first other outcome.
    m_takeSafeModePicture = true;
    m_model->startSafeModeRun(m_referencePortrait, m_safeModeBackground);
    // A run that did not start (one already running) leaves nothing to take.
    if (m_model->thumbnails()->kind() != ThumbnailRun::Kind::Running)
        m_takeSafeModePicture = false;
}

void ThumbnailPickViewModel::takeMadePicture()
{
    if (!m_takeSafeModePicture || !m_model)
        return;
    const ThumbnailRun *run = m_model->thumbnails();
    if (run->kind() == ThumbnailRun::Kind::Running)
        return;
    // Lowered whatever the outcome and before the picture is chosen, so one request takes at most
    // one picture. If a failed run left it up, the picture of some later run would be chosen
    // unasked.
    m_takeSafeModePicture = false;
    if (run->kind() == ThumbnailRun::Kind::Ready && !run->safeModeThumbnail().isEmpty())
        pickPicture(run->safeModeThumbnail());
}

void ThumbnailPickViewModel::chooseBackground(const QString &path)
{
    if (!m_model || !backgroundEnabled() || path.isEmpty())
        return;
    if (path != m_safeModeBackground) {
        m_safeModeBackground = path;
        Q_EMIT actionsChanged();
    }
    // Choosing the same background again still starts a run; only the signal is left out. Unlike
    // runSafeMode(), this start does not raise m_takeSafeModePicture, so it does not itself ask
    // for the finished picture to become the thumbnail.
    m_model->startSafeModeRun(m_referencePortrait, path);
}

void ThumbnailPickViewModel::chooseBackgroundUrl(const QUrl &url)
{
    chooseBackground(pathOf(url));
}

void ThumbnailPickViewModel::runAi()
{
    if (!m_model || !aiEnabled() || !hasPortrait())
        return;
    m_model->startFaceGateRun(m_referencePortrait);
}

void ThumbnailPickViewModel::runEmergencyFallback()
{
    if (!m_model || !emergencyFallbackEnabled() || !emergencyRowVisible())
        return;
    // This run is given the portrait but not m_safeModeBackground, even when the user has chosen a
    // background.
    m_model->startSafeModeRun(m_referencePortrait, QString(), 0, true);
}

void ThumbnailPickViewModel::cancelThumbnail()
{
    if (m_model)
        m_model->cancelThumbnail();
}

void ThumbnailPickViewModel::onConsentNeededChanged()
{
    if (m_model && m_model->thumbnailConsentNeeded())
        m_alert.ask(*m_model->thumbnailConsentNeeded());
}

void ThumbnailPickViewModel::onConsentAllowed()
{
    // The same start as the button: with a portrait, and not while a run is going.
    runAi();
}

// --- Results --------------------------------------------------------------------------------------

void ThumbnailPickViewModel::pickPicture(const QString &path)
{
    if (!m_model || path.isEmpty())
        return;
    // Nothing is stored here: the model takes the choice, and its thumbnailURLChanged brings this
    // view up to date through onThumbnailURLChanged().
    m_model->chooseThumbnail(path);
}

void ThumbnailPickViewModel::confirmEmergency()
{
    if (!m_model)
        return;
    // Confirmed before the refresh, so that the new look at the folder can already take the
    // confirmation into account.
    thumbnails::ThumbnailPublishGate::confirm(m_model->folder().path());
    refreshEmergency();
    Q_EMIT resultsChanged();
}

// --- Layout changes -------------------------------------------------------------------------------

void ThumbnailPickViewModel::onThumbnailURLChanged()
{
    refreshEmergency();
    findChosenFace();
    const bool nowChosen = chosen();
    // The entries are reset only on a switch between picking and chosen. Going from no picture to
    // picture A is such a switch; replacing A by B while A counts as chosen is not, so the texts
    // and the portrait stay.
    if (nowChosen != m_chosen) {
        m_chosen = nowChosen;
        resetViewState();
        Q_EMIT layoutChanged();
        Q_EMIT restarted();
    } else {
        Q_EMIT layoutChanged();
    }
    Q_EMIT resultsChanged();
}

void ThumbnailPickViewModel::resetViewState()
{
    // Raising the generation makes coroutines begun for the former state discard their results:
    // one started at 7 finds 8 after its wait and leaves the cleared fields alone.
    ++m_generation;
    m_referencePortrait.clear();
    m_safeModeBackground.clear();
    m_portraitPool.clear();
    m_portraitPoolError.clear();
    m_overlay = {};
    m_overlayResetNotice.reset();
    m_overlaySide = u"left"_s;
    m_episodeNumber.reset();
    m_episodeText.clear();
    m_episodeSuggestion.reset();
    m_references.clear();
    m_publishedCount = 0;
    // The flags have to be lowered before takeKeptInputs() below, which passes over every input
    // still marked as changed and would then restore nothing for it.
    m_portraitChanged = false;
    m_badgeChanged = false;
    m_sideChanged = false;
    takeKeptInputs();
    Q_EMIT portraitChanged();
    Q_EMIT actionsChanged();
    Q_EMIT episodeChanged();
    Q_EMIT referencesChanged();
    Q_EMIT overlayChanged();
}

// Runs on each reset and again when the inputs report adopted, which can be after the user has
// begun to enter something. What the user changed since the reset is therefore passed over, input
// by input.
void ThumbnailPickViewModel::takeKeptInputs()
{
    if (!m_model)
        return;
    const ThumbnailInputs::Values &kept = m_model->thumbnailInputs()->values();
    if (!m_portraitChanged && kept.referencePortrait)
        setReferencePortrait(*kept.referencePortrait);
    if (!m_sideChanged && kept.overlaySide && *kept.overlaySide != m_overlaySide) {
        m_overlaySide = *kept.overlaySide;
        Q_EMIT overlayChanged();
    }
    if (!m_badgeChanged && kept.overlayBadge) {
        ThumbnailPickDecision::OverlayFields fields = m_overlay;
        if (!fields.filled) {
            // The form stands as it was left, for the cut it was filled for: the first showing
            // proposes the empty texts, or fills the form afresh when the cut has changed since.
            fields.badge = *kept.overlayBadge;
            fields.filled = true;
            fields.filledForCut = kept.overlayCut;
        } else if (fields.filledForCut == kept.overlayCut) {
            // A form that is already filled takes the kept badge only if both belong to the same
            // cut; otherwise the badge on the form stands.
            fields.badge = *kept.overlayBadge;
        }
        setOverlay(fields);
    }
}

// Passes on just the inputs the user changed, with one bit for each in fields telling which
// members of kept are meant. If only the side was changed, a portrait that was taken automatically
// from a pool of one is not stored along with it.
void ThumbnailPickViewModel::keepInputs()
{
    if (!m_model)
        return;
    ThumbnailInputs::Values kept;
    int fields = 0;
    if (m_portraitChanged) {
        kept.referencePortrait = hasPortrait() ? std::optional<QString>(m_referencePortrait) : std::nullopt;
        fields |= ThumbnailRecord::portraitInput;
    }
    if (m_badgeChanged) {
        kept.overlayBadge = m_overlay.badge;
        // The badge is kept together with the cut it was entered for, which takeKeptInputs() needs
        // to judge whether it fits the form.
        kept.overlayCut = m_overlay.filledForCut;
        fields |= ThumbnailRecord::badgeInput;
    }
    if (m_sideChanged) {
        kept.overlaySide = m_overlaySide;
        fields |= ThumbnailRecord::sideInput;
    }
    m_model->thumbnailInputs()->change(kept, fields);
}

// --- Episode number -------------------------------------------------------------------------------

QString ThumbnailPickViewModel::episodeText() const
{
    return m_episodeText;
}

QString ThumbnailPickViewModel::episodePlaceholder() const
{
    if (!m_episodeSuggestion)
        return {};
    return tr("Suggestion: %1").arg(QLocale().toString(*m_episodeSuggestion));
}

void ThumbnailPickViewModel::episodeSectionShown()
{
    if (m_model)
        support::detach(doShowEpisode(m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doShowEpisode(quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    // Noted before the wait so that typing during the read can be recognised. If the field has
    // gone from "1" to "12" meanwhile, only the suggestion is taken over and the number found on
    // disk is ignored.
    const QString typed = m_episodeText;
    struct Found
    {
        std::optional<int> resolved;
        std::optional<int> suggestion;
    };
    QFuture<Found> reading = m_folderWork.run([editDir = m_model->folder().path()] {
        const std::optional<QString> series = seriesJSON();
        return Found{thumbnails::EpisodeNumber::resolve(editDir, {}),
                     series ? thumbnails::EpisodeNumber::suggestion(*series) : std::nullopt};
    });
    const Found found = co_await reading;
    if (!self || generation != self->m_generation || !self->m_model)
        co_return;
    self->m_episodeSuggestion = found.suggestion;
    // What the user typed meanwhile stands.
    if (self->m_episodeText != typed) {
        Q_EMIT self->episodeChanged();
        co_return;
    }
    // Formatted with the same locale that editEpisodeText() parses with, so the text shown reads
    // back as the same number.
    self->m_episodeText = found.resolved ? QLocale().toString(*found.resolved) : QString();
    self->m_episodeNumber = found.resolved;
    Q_EMIT self->episodeChanged();
    // Storing a number that was just read also brings the badge: doStoreEpisode() reads the badge
    // after the write and puts it into an empty badge field.
    if (found.resolved)
        self->storeEpisodeNumber();
}

void ThumbnailPickViewModel::editEpisodeText(const QString &text)
{
    if (text != m_episodeText) {
        m_episodeText = text;
        Q_EMIT episodeChanged();
    }
    // Spaces around the number do not matter: " 12 " sets 12. A field with nothing but spaces
    // clears the number, while "12a" changes only the text shown.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        setEpisodeNumber(std::nullopt);
        return;
    }
    bool ok = false;
    const int number = QLocale().toInt(trimmed, &ok);
    // A text that is no number leaves the last number standing, as the field shows it again.
    if (ok)
        setEpisodeNumber(number);
}

void ThumbnailPickViewModel::submitEpisode()
{
    // Stores the number even if it is unchanged, a case in which setEpisodeNumber() returns early.
    storeEpisodeNumber();
}

void ThumbnailPickViewModel::setEpisodeNumber(std::optional<int> number)
{
    if (number == m_episodeNumber)
        return;
    m_episodeNumber = number;
    Q_EMIT episodeChanged();
    storeEpisodeNumber();
}

void ThumbnailPickViewModel::storeEpisodeNumber()
{
    if (m_model)
        support::detach(doStoreEpisode(m_episodeNumber, m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doStoreEpisode(std::optional<int> number, quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    // Stored in the order the numbers were given; the badge as the folder then tells it.
    QFuture<QString> storing = m_folderWork.run([number, editDir = m_model->folder().path()] {
        (void)thumbnails::EpisodeNumber::store(number, editDir);
        return ThumbnailPickDecision::episodeBadge(editDir);
    });
    const QString badge = co_await storing;
    // Only an empty badge is filled. It goes through setOverlayText() and not setOverlayBadge(),
    // so a proposed badge is neither marked as the user's own nor kept for the folder.
    if (!self || generation != self->m_generation || !self->m_overlay.badge.isEmpty())
        co_return;
    self->setOverlayText(&ThumbnailPickDecision::OverlayFields::badge, badge);
}

// --- References -----------------------------------------------------------------------------------

std::optional<QString> ThumbnailPickViewModel::seriesJSON()
{
    // The result is the path of the resolved series manifest, not its contents, and none if no
    // manifest is found.
    const std::optional<SeriesManifest::Resolution> resolution = SeriesManifest::resolve();
    return resolution ? std::optional<QString>(resolution->path) : std::nullopt;
}

QVariantList ThumbnailPickViewModel::references() const
{
    QVariantList list;
    for (const thumbnails::SeriesReferenceThumbnails::Reference &reference : m_references)
        list.append(
            QVariantMap{{u"path"_s, reference.path},
                        {u"episode"_s, reference.episode},
                        {u"label"_s, tr("Published thumbnail of episode %1").arg(reference.episode)}});
    return list;
}

QString ThumbnailPickViewModel::loadReferencesCaption()
{
    return tr("Sends the video IDs of your last episodes to %1.")
        .arg(QString::fromUtf16(thumbnails::SeriesReferenceThumbnails::kThumbnailHost));
}

QString ThumbnailPickViewModel::currentRepoPath() const
{
    preferences::Settings *settings = m_model ? m_model->settings() : nullptr;
    return settings ? settings->engine()->repoPath() : QString();
}

QString ThumbnailPickViewModel::referenceCacheFolder() const
{
    return m_referenceCacheFolder.value_or(thumbnails::SeriesReferenceThumbnails::defaultCacheFolder());
}

void ThumbnailPickViewModel::setReferences(QList<thumbnails::SeriesReferenceThumbnails::Reference> references)
{
    if (support::assignIfChanged(m_references, std::move(references)))
        Q_EMIT referencesChanged();
}

void ThumbnailPickViewModel::referenceStripShown()
{
    support::detach(doShowReferenceStrip(m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doShowReferenceStrip(quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    // The 3 matches the one passed to cached() and load(), so that the count and the pictures are
    // asked for alike; change them together.
    QFuture<std::pair<std::optional<QString>, int>> reading = m_folderWork.run([] {
        const std::optional<QString> series = seriesJSON();
        return std::make_pair(
            series,
            series ? int(thumbnails::SeriesReferenceThumbnails::publishedEpisodes(*series, 3).size()) : 0);
    });
    const std::pair<std::optional<QString>, int> found = co_await reading;
    if (!self || generation != self->m_generation || !found.first)
        co_return;
    if (found.second != self->m_publishedCount) {
        self->m_publishedCount = found.second;
        Q_EMIT self->referencesChanged();
    }
    // Showing the strip asks for cached pictures only. The fetch function, which may use the
    // network, is handed over in doLoadReferences() alone. The generation is passed along so that
    // a reset during this second wait is noticed too.
    QCoro::Task<> loading = self->doLoadCached(*found.first, self->currentRepoPath(), generation);
    co_await std::move(loading);
}

void ThumbnailPickViewModel::loadPublishedThumbnails()
{
    const std::optional<QString> series = seriesJSON();
    if (!series)
        return;
    support::detach(doLoadReferences(*series, currentRepoPath(), m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doLoadCached(QString series, QString repoPath, quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    const QString cache = referenceCacheFolder();
    QCoro::Task<QList<thumbnails::SeriesReferenceThumbnails::Reference>> reading =
        thumbnails::SeriesReferenceThumbnails::cached(series, repoPath, 3, cache);
    QList<thumbnails::SeriesReferenceThumbnails::Reference> found = co_await std::move(reading);
    // self has to be tested first: m_generation and setReferences() belong to an object that may
    // have been destroyed during the wait.
    if (!self || generation != m_generation)
        co_return;
    setReferences(std::move(found));
}

QCoro::Task<> ThumbnailPickViewModel::doLoadReferences(QString series, QString repoPath, quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    const QString cache = referenceCacheFolder();
    // A function given through setReferenceFetch() replaces the network one. It is copied before
    // the wait, so a later change does not affect a load under way.
    thumbnails::SeriesReferenceThumbnails::Fetch fetch =
        m_fetch ? m_fetch : &thumbnails::SeriesReferenceThumbnails::fetchOverNetwork;
    QCoro::Task<QList<thumbnails::SeriesReferenceThumbnails::Reference>> loading =
        thumbnails::SeriesReferenceThumbnails::load(series, repoPath, 3, fetch, cache);
    QList<thumbnails::SeriesReferenceThumbnails::Reference> found = co_await std::move(loading);
    if (!self)
        co_return;
    // A load overtaken by a reset must not put its pictures into the new state, yet
    // referencesLoaded is still sent, because the load itself has ended.
    if (generation == m_generation)
        setReferences(std::move(found));
    Q_EMIT referencesLoaded();
}

// --- Overlay --------------------------------------------------------------------------------------

void ThumbnailPickViewModel::setOverlay(const ThumbnailPickDecision::OverlayFields &fields)
{
    if (support::assignIfChanged(m_overlay, fields))
        Q_EMIT overlayChanged();
}

void ThumbnailPickViewModel::setOverlayResetNotice(std::optional<QString> notice)
{
    if (support::assignIfChanged(m_overlayResetNotice, std::move(notice)))
        Q_EMIT overlayChanged();
}

void ThumbnailPickViewModel::setOverlayText(QString ThumbnailPickDecision::OverlayFields::*field,
                                            const QString &text)
{
    // The change is made on a copy so that setOverlay() can compare it with the current form and
    // stay silent when both are equal.
    ThumbnailPickDecision::OverlayFields fields = m_overlay;
    fields.*field = text;
    setOverlay(fields);
}

void ThumbnailPickViewModel::setOverlayMain(const QString &text)
{
    setOverlayText(&ThumbnailPickDecision::OverlayFields::main, text);
}

void ThumbnailPickViewModel::setOverlayAccent(const QString &text)
{
    setOverlayText(&ThumbnailPickDecision::OverlayFields::accent, text);
}

void ThumbnailPickViewModel::setOverlayBadge(const QString &text)
{
    if (text == m_overlay.badge)
        return;
    // The flag and the new text both have to be in place before keepInputs(), which skips an
    // unmarked badge and reads the text from m_overlay.
    m_badgeChanged = true;
    setOverlayText(&ThumbnailPickDecision::OverlayFields::badge, text);
    keepInputs();
}

void ThumbnailPickViewModel::setOverlaySide(const QString &side)
{
    // Every value other than "right" becomes "left", even "Right", since the comparison is
    // case-sensitive.
    const QString value = side == u"right"_s ? u"right"_s : u"left"_s;
    if (value == m_overlaySide)
        return;
    m_overlaySide = value;
    m_sideChanged = true;
    Q_EMIT overlayChanged();
    keepInputs();
}

QFuture<ThumbnailPickDecision::FolderFacts> ThumbnailPickViewModel::readFacts()
{
    // The caller must have made sure that there is a model. Its folder path is copied here, before
    // the worker starts.
    return m_folderWork.run(
        [editDir = m_model->folder().path()] { return ThumbnailPickDecision::readFacts(editDir); });
}

void ThumbnailPickViewModel::composeSectionShown()
{
    if (m_model)
        support::detach(doShowCompose(m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doShowCompose(quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    QFuture<ThumbnailPickDecision::FolderFacts> reading = readFacts();
    const ThumbnailPickDecision::FolderFacts facts = co_await reading;
    if (!self || generation != self->m_generation || !self->m_model)
        co_return;
    // A form that was not filled yet passes through unchanged and gets its first texts from
    // prefilled() below. One filled for another cut comes back with its headline and accent
    // proposed anew.
    const ThumbnailPickDecision::Refreshed refreshed =
        ThumbnailPickDecision::refreshedForCut(self->m_overlay, *self->m_model, facts);
    if (refreshed.reset)
        self->setOverlayResetNotice(resetNoticeText());
    // Also runs for a form of the current cut: a headline the user emptied is proposed again at
    // the next showing, while texts that are present stay.
    self->setOverlay(ThumbnailPickDecision::prefilled(refreshed.fields, *self->m_model, facts));
    // Has to follow setOverlay(), because keepInputs() reads the badge and its cut from m_overlay
    // and would otherwise store the earlier cut's hash again.
    if (refreshed.reset)
        self->forgetKeptBadge();
    Q_EMIT self->overlayProposed();
}

void ThumbnailPickViewModel::forgetKeptBadge()
{
    // The kept badge was entered for an older cut and has just been dropped from the form: the
    // folder keeps the form's badge for the current cut instead.
    if (!m_model || !m_model->thumbnailInputs()->values().overlayBadge)
        return;
    // Marked as changed although the user typed nothing, because keepInputs() passes on marked
    // inputs only.
    m_badgeChanged = true;
    keepInputs();
}

// Tested on the click and again after the folder has been read, since an overlay may have started
// or the model may have gone in between.
bool ThumbnailPickViewModel::mayApplyOverlay() const
{
    return m_model && m_overlayForm->status() != PickOverlayForm::Status::Running && applyEnabled();
}

void ThumbnailPickViewModel::applyOverlay()
{
    if (mayApplyOverlay())
        support::detach(doApplyOverlay(m_generation));
}

QCoro::Task<> ThumbnailPickViewModel::doApplyOverlay(quint64 generation)
{
    QPointer<ThumbnailPickViewModel> self = this;
    // Whether the cut changed since the texts were proposed is told by the folder, read on a worker.
    QFuture<ThumbnailPickDecision::FolderFacts> reading = readFacts();
    const ThumbnailPickDecision::FolderFacts facts = co_await reading;
    if (!self || generation != self->m_generation || !self->mayApplyOverlay())
        co_return;
    // Checked on applying as well, because the cut can change while the form stays open. If the
    // texts were filled for hash "aa" and the folder now gives "bb", the form is filled in again
    // and nothing is composed; the next click finds "bb" on both sides and goes ahead.
    const ThumbnailPickDecision::Refreshed refreshed =
        ThumbnailPickDecision::refreshedForCut(self->m_overlay, *self->m_model, facts);
    self->setOverlay(refreshed.fields);
    if (refreshed.reset) {
        // Texts typed for an older cut never reach the engine: the user sees them refilled first.
        self->setOverlayResetNotice(resetNoticeText());
        self->forgetKeptBadge();
        co_return;
    }
    // The texts now match the cut, so a notice left from an earlier reset no longer applies.
    self->setOverlayResetNotice(std::nullopt);
    // The texts are taken from m_overlay after the wait, so an edit made while the folder was
    // being read is included.
    self->m_model->startComposeTextOverlay(self->m_overlay.main, self->m_overlay.accent,
                                           self->m_overlay.badge, self->m_overlaySide);
}

void ThumbnailPickViewModel::cancelCompose()
{
    if (m_model)
        m_model->cancelCompose();
}

} // namespace lumvarde::publish

#include "moc_ThumbnailPickViewModel.cpp"
