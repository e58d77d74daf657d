/*
 * Ties the publish form to its model and settings: their signals are relayed as a few grouped
 * notifications, which the form and its sections follow, and gate names the first thing that holds
 * up an upload. A tap on publish passes up to three questions in a fixed order: the same render
 * again, no thumbnail, public visibility. Each question ends the call, and its confirm method goes
 * on from that point. The model and the settings may be null, so the methods the form calls check
 * them first.
 */
#include "publish/PublishViewModel.h"

#include "execution/EngineFailurePresentation.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishTexts.h"
#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"
#include "support/Property.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// The user's switch to a scheduled upload proposes this far ahead of now.
constexpr qint64 scheduleLeadSeconds = 1800;

} // namespace

PublishViewModel::PublishViewModel(QObject *parent)
    : QObject(parent), m_account(new PublishAccountSection(this)), m_copy(new PublishCopyCounts(this)),
      m_upload(new PublishUploadSection(this))
{
    // The sections compute their values on reading and learn of a change only through these
    // connections. The upload section needs three of them, as it shows the state, the progress and
    // the change of publish time.
    connect(this, &PublishViewModel::accountsChanged, m_account, &PublishFormSection::changed);
    connect(this, &PublishViewModel::copyChanged, m_copy, &PublishFormSection::changed);
    connect(this, &PublishViewModel::stateChanged, m_upload, &PublishFormSection::changed);
    connect(this, &PublishViewModel::progressChanged, m_upload, &PublishFormSection::changed);
    connect(this, &PublishViewModel::scheduleChanged, m_upload, &PublishFormSection::changed);
    // The gate also waits for youtube.md and for copy YouTube would take.
    connect(this, &PublishViewModel::copyChanged, this, &PublishViewModel::gateChanged);
    connect(this, &PublishViewModel::formChanged, this, &PublishViewModel::gateChanged);
}

void PublishViewModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime PublishViewModel::now() const
{
    // The proposed publish time counts from here, so a clock that is set decides it in place of
    // the system's.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void PublishViewModel::setModel(PublishModel *model)
{
    if (m_model == model)
        return;
    // Every connection to the old model has this object as its context, so destroying it cuts them
    // all at once. Without that, an old model that lives on would keep notifying the form and
    // storing its choices.
    m_modelContext.reset();
    m_model = model;
    // An open question was asked about the old model; left open, its confirmation would publish
    // the new one.
    setShowPublicConfirm(false);
    setShowRepeatConfirm(false);
    setShowNoThumbnailConfirm(false);
    if (m_model) {
        m_modelContext = std::make_unique<QObject>();
        QObject *context = m_modelContext.get();
        auto relay = [this, context](auto *sender, auto signal,
                                     std::initializer_list<void (PublishViewModel::*)()> targets) {
            // The lambda runs long after this call, when the array behind the initializer list is
            // gone, so the targets are copied into a list it can own.
            const QList<void (PublishViewModel::*)()> list(targets);
            connect(sender, signal, context, [this, list] {
                for (auto target : list)
                    Q_EMIT(this->*target)();
            });
        };
        relay(m_model.data(), &PublishModel::titleChanged, {&PublishViewModel::copyChanged});
        relay(m_model.data(), &PublishModel::descriptionChanged, {&PublishViewModel::copyChanged});
        relay(m_model.data(), &PublishModel::tagsChanged, {&PublishViewModel::copyChanged});
        relay(m_model.data(), &PublishModel::copyWarningsChanged, {&PublishViewModel::warningsChanged});
        relay(m_model.data(), &PublishModel::pendingYoutubeMdCopyChanged,
              {&PublishViewModel::pendingCopyChanged});
        relay(m_model.data(), &PublishModel::thumbnailNoticeChanged, {&PublishViewModel::stateChanged});
        relay(m_model.data(), &PublishModel::selectedUploadAccountIdChanged,
              {&PublishViewModel::accountsChanged});
        UploadRun *upload = m_model->upload();
        // A new outcome can change both the row shown and the progress in it, so both groups are
        // told.
        relay(upload, &UploadRun::outcomeChanged,
              {&PublishViewModel::stateChanged, &PublishViewModel::progressChanged});
        relay(upload, &UploadRun::videoChanged, {&PublishViewModel::stateChanged});
        relay(upload, &UploadRun::percentChanged, {&PublishViewModel::progressChanged});
        relay(upload, &UploadRun::progressChanged, {&PublishViewModel::progressChanged});
        relay(upload, &UploadRun::warningsChanged, {&PublishViewModel::warningsChanged});
        relay(m_model->publishTime(), &PublishStepRun::outcomeChanged, {&PublishViewModel::scheduleChanged});
        // A copy taken from (or offered by) youtube.md means the file is there now.
        connect(m_model, &PublishModel::copyFieldsCameFromYoutubeMDChanged, context,
                [this] { refreshFileTest(); });
        connect(m_model, &PublishModel::pendingYoutubeMdCopyChanged, context, [this] { refreshFileTest(); });
        connect(m_model, &PublishModel::copyFileFactsChanged, context, [this] { refreshFileTest(); });
        // Every change of these is stored, whoever makes it: the user, the confirmation, or the
        // saved choices restored when the form appears.
        connect(m_model, &PublishModel::visibilityChanged, context, [this] { savePrefs(); });
        connect(m_model, &PublishModel::publishAtDateChanged, context, [this] { savePrefs(); });
        connect(m_model, &PublishModel::useYoutubeMdChanged, context, [this] { savePrefs(); });
        // A model destroyed elsewhere is announced as well, so that listeners read the model
        // again.
        connect(m_model, &QObject::destroyed, context, [this] { Q_EMIT modelChanged(); });
    }
    // Sent once the new pointer and its connections are in place. Whatever the form reads from the
    // model may differ now, also when the model is null, so every group is announced.
    Q_EMIT modelChanged();
    Q_EMIT accountsChanged();
    Q_EMIT formChanged();
    Q_EMIT stateChanged();
    Q_EMIT copyChanged();
    Q_EMIT warningsChanged();
    Q_EMIT pendingCopyChanged();
    Q_EMIT progressChanged();
    Q_EMIT scheduleChanged();
    Q_EMIT gateChanged();
    Q_EMIT showPublicConfirmChanged();
    Q_EMIT showRepeatConfirmChanged();
    Q_EMIT showNoThumbnailConfirmChanged();
}

void PublishViewModel::setSettings(preferences::Settings *settings)
{
    if (m_settings == settings)
        return;
    // As in setModel, this drops the connections to the old settings.
    m_settingsContext.reset();
    m_settings = settings;
    if (m_settings) {
        m_settingsContext = std::make_unique<QObject>();
        preferences::PublishingPreferences *publishing = m_settings->publishing();
        // The gate asks hasAccounts, so a change in the accounts can open or close it.
        auto changed = [this] {
            Q_EMIT accountsChanged();
            Q_EMIT gateChanged();
        };
        connect(publishing, &preferences::PublishingPreferences::youtubeAccountsChanged,
                m_settingsContext.get(), changed);
        connect(publishing, &preferences::PublishingPreferences::youtubeConnectedChannelChanged,
                m_settingsContext.get(), changed);
    }
    Q_EMIT settingsChanged();
    Q_EMIT accountsChanged();
    Q_EMIT gateChanged();
}

void PublishViewModel::setIsApproved(bool value)
{
    if (m_isApproved == value)
        return;
    m_isApproved = value;
    Q_EMIT isApprovedChanged();
    Q_EMIT gateChanged();
}

void PublishViewModel::setHasJumpToApprove(bool value)
{
    if (support::assignIfChanged(m_hasJumpToApprove, value))
        Q_EMIT hasJumpToApproveChanged();
}

// --- Header and accounts --------------------------------------------------------------------

bool PublishViewModel::hasAccounts() const
{
    return m_settings && !m_settings->publishing()->youtubeAccounts().isEmpty();
}

void PublishViewModel::chooseAccount(int index)
{
    if (!m_settings || !m_model)
        return;
    const preferences::YouTubeAccounts accounts = m_settings->publishing()->youtubeAccounts();
    // The list is read afresh, so an index from a longer, earlier list is ignored, and so is -1:
    // with two accounts only 0 and 1 choose one.
    if (index < 0 || index >= accounts.size())
        return;
    m_model->setSelectedUploadAccountId(accounts.at(index).id);
}

// --- Form fields ----------------------------------------------------------------------------

void PublishViewModel::appear()
{
    m_drawnAt = now();
    // Runs before the model is checked, so that without a model the file flags fall back to false.
    refreshFileTest();
    if (!m_model)
        return;
    m_model->load();
    m_model->startLoadPublishPrefs();
}

void PublishViewModel::refreshFileTest()
{
    const bool exists = m_model && QFileInfo::exists(m_model->folder().youtubeMd());
    m_youtubeMdExists = exists;
    // Only a file that exists can be stale, so a missing youtube.md does not close the gate as
    // StaleYoutubeMd. Without a model both flags are false and no path is read.
    m_youtubeMdStale = exists && YoutubeMDParser::isOlderThanEDL(
                                     YoutubeMDParser::modificationDate(m_model->folder().youtubeMd()),
                                     m_model->folder().path());
    // Sent even when neither flag changed; the constructor's connection passes it on as
    // gateChanged, which the gate needs because it reads the stale flag.
    Q_EMIT formChanged();
}

void PublishViewModel::enterManually()
{
    if (m_showFormManually)
        return;
    m_showFormManually = true;
    Q_EMIT formChanged();
}

bool PublishViewModel::uploading() const
{
    return m_model && m_model->state().kind() == PublishModel::StateKind::Uploading;
}

QStringList PublishViewModel::warnings() const
{
    if (!m_model)
        return {};
    return m_model->copyWarnings() + m_model->upload()->warnings();
}

bool PublishViewModel::pendingCopyShown() const
{
    return m_model && m_model->pendingYoutubeMdCopy().has_value();
}

QString PublishViewModel::pendingCopyTitle() const
{
    if (!pendingCopyShown())
        return {};
    // pendingCopyShown has already made sure of both the model and the offered copy.
    const QString &title = m_model->pendingYoutubeMdCopy()->title;
    if (title.isEmpty())
        return tr("New title: (empty)");
    return tr("New title: %1").arg(title);
}

QVariantList PublishViewModel::visibilityOptions() const
{
    // The options appear in this order, and each value is the raw text that chooseVisibility turns
    // back into a visibility.
    QVariantList options;
    for (const PublishVisibility visibility :
         {PublishVisibility::unlisted, PublishVisibility::publicNow, PublishVisibility::scheduledPublic})
        options.append(
            QVariantMap{{u"value"_s, support::rawValue(visibility)}, {u"label"_s, label(visibility)}});
    return options;
}

void PublishViewModel::keepMyChanges()
{
    if (m_model)
        m_model->dismissPendingYoutubeMdCopy();
}

void PublishViewModel::chooseVisibility(const QString &raw)
{
    const std::optional<PublishVisibility> visibility =
        support::fromRawValue<PublishVisibility>(QStringView(raw));
    // A raw text that matches no visibility leaves the model as it was.
    if (!m_model || !visibility)
        return;
    m_model->setVisibility(*visibility);
    // Moving away from public withdraws the confirmation. Choosing public leaves the flag alone,
    // since handlePublishTap clears it at every tap anyway.
    if (*visibility != PublishVisibility::publicNow)
        m_model->setConfirmedPublic(false);
    // Replaces the date at each such choice, rounding up to a whole minute: at 14:10:20 the lead
    // gives 14:40:20 and the proposal is 14:41; at exactly 14:10:00 it is 14:40. Setting the date
    // also stores the choices, through the connection made in setModel.
    if (*visibility == PublishVisibility::scheduledPublic)
        m_model->setPublishAtDate(PublishTexts::proposedPublishTime(now(), scheduleLeadSeconds));
}

void PublishViewModel::savePrefs()
{
    if (m_model)
        m_model->startSavePublishPrefs();
}

// --- Upload outcome -------------------------------------------------------------------------

// --- Schedule-later section -----------------------------------------------------------------

void PublishViewModel::setSchedule()
{
    // There is nothing to reschedule until the upload has given the video an ID.
    if (!m_model || !m_model->upload()->video().id)
        return;
    // Despite its name, setPublishAtDateValue is read here, as the time to send.
    m_model->startSetPublishAt(*m_model->upload()->video().id, m_model->setPublishAtDateValue());
}

void PublishViewModel::cancelSchedule()
{
    if (m_model)
        m_model->cancelSetPublishAt();
}

// --- Footer ---------------------------------------------------------------------------------

execution::FailureCard PublishViewModel::uploadFailure() const
{
    if (!m_model || m_model->state().kind() != PublishModel::StateKind::Failed || !m_model->state().error())
        return {};
    const execution::EngineError &error = *m_model->state().error();
    // A refusal before anything was sent is no failed upload: the card says nothing went out, and why.
    const auto *refusal = error.as<execution::EngineError::AppRefusal>();
    // Both conditions are needed: an app refusal that came after sending began gets the ordinary
    // upload card, because something may have gone out.
    if (refusal && m_model->upload()->refusedBeforeSending()) {
        //: Headline of an upload the form refused before sending anything
        return execution::FailureCard(
            {tr("The upload did not start: nothing was sent."), refusal->text, refusal->detail});
    }
    return execution::failureCard(error, execution::EngineFailureContext::Upload);
}

bool PublishViewModel::notApprovedLine() const
{
    return m_model && m_model->state().kind() == PublishModel::StateKind::NotApproved;
}

// The first reason that applies wins: an unapproved cut without an account reads Approval, and
// Account only once it is approved. Whatever is tested here must lead to gateChanged when it
// changes, or the button keeps its old state; approval, accounts, form and copy each do so above.
PublishViewModel::Gate PublishViewModel::gate() const
{
    if (!m_isApproved)
        return Gate::Approval;
    if (!hasAccounts())
        return Gate::Account;
    if (showEmptyState())
        return Gate::Assets;
    if (m_youtubeMdStale)
        return Gate::StaleYoutubeMd;
    if (!m_copy->refusal().isEmpty())
        return Gate::Copy;
    return Gate::None;
}

bool PublishViewModel::publishEnabled() const
{
    return gate() == Gate::None;
}

QString PublishViewModel::publishButtonTitle() const
{
    // Done alone changes the title; after a failed upload the button still says Publish.
    if (m_model && m_model->state().kind() == PublishModel::StateKind::Done)
        return tr("Upload again");
    return tr("Publish");
}

QString PublishViewModel::repeatConfirmText() const
{
    if (!m_model || !m_model->published())
        return {};
    const PublishedRecord &published = *m_model->published();
    const QString when = PublishTexts::statusDate(published.uploadedAt);
    if (published.videoId.isEmpty())
        //: The question before the same render is uploaded again; %1 the date and time of the upload
        return tr("This render went to YouTube on %1. Upload it again as another video?").arg(when);
    //: The question before the same render is uploaded again; %1 the date and time, %2 the video's ID
    return tr("This render went to YouTube on %1 (video %2). Upload it again as another video?")
        .arg(when, published.videoId);
}

void PublishViewModel::handlePublishTap()
{
    if (!m_model)
        return;
    // A confirmation given for an earlier tap never carries over.
    m_model->setConfirmedPublic(false);
    const std::optional<PublishedRecord> &published = m_model->published();
    // The question comes only when the record is of the very render about to go out; with no
    // record, or one of another render, the tap goes straight on.
    if (published && published->isRender(m_model->mp4Path())) {
        // Sent before the question opens, because setModel relays no signal for the published
        // record whose date and ID the question quotes.
        Q_EMIT stateChanged();
        setShowRepeatConfirm(true);
        return;
    }
    publishAfterRepeatCheck();
}

void PublishViewModel::confirmRepeat()
{
    // Closed first, as the next check may open a question of its own. The chain goes on after the
    // repeat check, since starting over would ask the same thing again.
    setShowRepeatConfirm(false);
    if (m_model)
        publishAfterRepeatCheck();
}

void PublishViewModel::cancelRepeatConfirm()
{
    // Nothing needs undoing: no upload has started, and the next tap begins with the first check.
    setShowRepeatConfirm(false);
}

QString PublishViewModel::noThumbnailConfirmText() const
{
    if (!m_model)
        return {};
    //: The question before an upload without a thumbnail; %1 says which picture could not be taken and why
    return tr("%1\n\nUpload the video without a thumbnail? YouTube then shows a frame of its own choosing.")
        .arg(m_model->thumbnailNoticeText());
}

// Callers must have checked the model. A video that has no thumbnail and no notice about one
// passes without a question.
void PublishViewModel::publishAfterRepeatCheck()
{
    // A picture the form could not take is not left out silently.
    if (!m_model->thumbnailURL() && !m_model->thumbnailNoticeText().isEmpty()) {
        setShowNoThumbnailConfirm(true);
        return;
    }
    publishAfterThumbnailCheck();
}

void PublishViewModel::confirmNoThumbnail()
{
    // The model is checked again after closing, since it may have gone while the question stood
    // open.
    setShowNoThumbnailConfirm(false);
    if (m_model)
        publishAfterThumbnailCheck();
}

void PublishViewModel::cancelNoThumbnailConfirm()
{
    setShowNoThumbnailConfirm(false);
}

void PublishViewModel::publishAfterThumbnailCheck()
{
    // Unlisted and scheduled uploads start at once; a public one waits for confirmPublic.
    if (m_model->visibility() == PublishVisibility::publicNow) {
        setShowPublicConfirm(true);
        return;
    }
    m_model->startPublish(false);
}

void PublishViewModel::confirmPublic()
{
    setShowPublicConfirm(false);
    if (!m_model)
        return;
    // Set before the start, because handlePublishTap cleared the flag at the beginning of this
    // tap.
    m_model->setConfirmedPublic(true);
    m_model->startPublish(false);
}

void PublishViewModel::cancelPublicConfirm()
{
    setShowPublicConfirm(false);
    if (!m_model)
        return;
    // Declining uploads nothing but does change the form: the visibility becomes unlisted, which
    // setModel's connection also stores, so the next tap would upload unlisted without asking this
    // question.
    m_model->setVisibility(PublishVisibility::unlisted);
    m_model->setConfirmedPublic(false);
}

} // namespace lumvarde::publish

#include "moc_PublishViewModel.cpp"
