#include "publish/PublishModel.h"

#include "execution/Job.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Log.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace lumvarde::publish {

using namespace Qt::StringLiterals;

namespace {

const QString uploadStep = u"youtube_upload"_s;

} // namespace

void PublishModel::startPublish(bool isFullAuto)
{
    [](QPointer<PublishModel> self, bool fullAuto) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> running = self->publish(fullAuto);
        co_await std::move(running);
    }(this, isFullAuto);
}

QCoro::Task<> PublishModel::publish(bool isFullAuto)
{
    if (m_state.kind() == StateKind::Uploading)
        co_return;
    const auto refuse = [this](const QString &text) {
        setState(State::failed(execution::EngineError::appRefusal(uploadStep, text)));
        setMessage(std::nullopt);
    };
    collectCaptions();
    if (!isApproved()) {
        setState(State(StateKind::NotApproved));
        setMessage(std::nullopt);
        co_return;
    }
    if (const auto text = thumbnails::ThumbnailPublishGate::refusal(m_editDir, m_thumbnailURL,
                                                                    m_thumbnailQuality, isFullAuto))
        co_return refuse(*text);
    if (const auto text = staleYoutubeMDUploadRefusal())
        co_return refuse(*text);
    if (!m_useYoutubeMd && copyFieldsAreStaleForCut()) {
        offerCurrentYoutubeMdCopy();
        co_return refuse(
            u"Upload refused: title, description and chapters in the fields come from YouTube texts "
            "that are older than the cut or no longer exist. Click Apply above to take the current "
            "texts, or generate the YouTube texts again."_s);
    }
    if (const auto text = placeholderUploadRefusal())
        co_return refuse(*text);
    if (!QFileInfo(mp4Path()).isFile())
        co_return refuse(
            u"There is no MP4 to upload. Export the video again or convert the ProRes master first."_s);
    const std::optional<QString> edl = projectEDLPath();
    if (!edl)
        co_return refuse(u"The cut list could not be read."_s);
    if (const auto text = staleDeliveryUploadRefusal())
        co_return refuse(*text);

    const quint64 token = raiseRunToken();
    setUploadWarnings({});
    const std::optional<preferences::YouTubeAccountDescriptor> account = resolvedUploadAccount();
    const QString keychainAccount = account ? account->keychainAccount : u"settings.youtubeToken"_s;
    const std::optional<QUuid> accountId = account ? std::optional<QUuid>(account->id) : std::nullopt;
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    // The upload shows as running while the keyring hands over the token, which may take a while.
    setPct(0);
    setMessage(std::nullopt);
    setUploadedBytes(std::nullopt);
    setUploadTotalBytes(std::nullopt);
    setUploadElapsed(0);
    setState(State(StateKind::Uploading));
    QString tokenFile;
    QPointer<PublishModel> guard(this);
    try {
        QCoro::Task<QString> materializing = YouTubeTokenStore::materializeLater(keychainAccount, keychain);
        tokenFile = co_await std::move(materializing);
    } catch (const support::KeychainError &e) {
        if (guard && runToken() == token)
            setState(State::failed(
                execution::EngineError::appRefusal(uploadStep, u"Token unavailable: "_s + e.plainWords())));
        co_return;
    } catch (const YouTubeTokenFileError &e) {
        if (guard && runToken() == token)
            setState(State::failed(
                execution::EngineError::appRefusal(uploadStep, u"Token unavailable: "_s + e.description)));
        co_return;
    }
    if (!guard || runToken() != token) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    if (!QFileInfo::exists(tokenFile)) {
        setState(State::failed(execution::EngineError::appRefusal(
            uploadStep, u"No YouTube token stored. Connect a channel in Settings › YouTube first."_s)));
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }

    const QDateTime startedAt = now();
    const QString privacy = m_visibility == PublishVisibility::unlisted    ? u"unlisted"_s
                            : m_visibility == PublishVisibility::publicNow ? u"public"_s
                                                                           : u"private"_s;

    std::shared_ptr<execution::Job> job;
    QString fieldsFile;
    QString fieldsError;
    if (!m_useYoutubeMd) {
        nlohmann::json tags = nlohmann::json::array();
        for (const QString &tag : std::as_const(m_tags))
            tags.push_back(tag.toStdString());
        nlohmann::ordered_json fields;
        const QString title = m_title.isEmpty() ? tr("Untitled") : m_title;
        fields["title"] = title.toStdString();
        fields["description"] = m_description.toStdString();
        fields["tags"] = tags;
        fieldsFile = execution::EngineClient::writePrivateJSONFile(
                         nlohmann::json::parse(fields.dump()),
                         execution::EngineClient::PayloadPrefix::YtFields, &fieldsError)
                         .value_or(QString());
    }
    if (!m_useYoutubeMd && fieldsFile.isEmpty()) {
        job = std::make_shared<execution::Job>(uploadStep);
        job->fail(execution::EngineError::appRefusal(
            uploadStep,
            u"The upload could not start because the video texts could not be "
            "prepared. Nothing was uploaded. Try again."_s,
            fieldsError));
    } else {
        job = m_engine.start(uploadStep, u"helpers.youtube_upload"_s,
                             uploadArguments(mp4Path(), *edl, fieldsFile), {},
                             {{u"YOUTUBE_TOKEN_PATH"_s, tokenFile}});
        if (!fieldsFile.isEmpty())
            execution::EngineClient::removeWhenTerminal(fieldsFile, job.get());
    }
    setActiveJob(job);

    QPointer<PublishModel> self(this);
    const execution::Job::ProgressCallback progress = [self, token, startedAt](execution::Job *polled) {
        if (!self || self->runToken() != token)
            return;
        self->setPct(polled->pct());
        self->setMessage(polled->message());
        self->setUploadedBytes(polled->uploadedBytes());
        self->setUploadTotalBytes(polled->totalBytes());
        self->setUploadElapsed(static_cast<double>(startedAt.msecsTo(self->now())) / 1000.0);
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    if (!self || self->runToken() != token) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    setActiveJob(nullptr);
    QStringList warnings = job->warnings();
    if (ended.error())
        if (const auto *exit = ended.error()->as<execution::EngineError::NonZeroExit>())
            warnings += execution::EngineError::warnLines(exit->stderrTail);
    setUploadWarnings(warnings);
    try {
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(tokenFile, keychainAccount, keychain);
        co_await std::move(persisting);
    } catch (...) {
        // The token stored before the upload still stands.
    }
    if (!self || self->runToken() != token)
        co_return;

    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        QUrl result = ended.output().value_or(QUrl());
        if (result.isEmpty() && job->message()) {
            const QUrl fromMessage(*job->message(), QUrl::StrictMode);
            if (fromMessage.isValid() && !fromMessage.scheme().isEmpty())
                result = fromMessage;
        }
        if (result.isEmpty())
            result = QUrl(studioPage.toString());
        setPct(100);
        setMessage(std::nullopt);
        setAlreadyUploadedVideoId(extractVideoId(result));
        setUploadedPrivacyStatus(privacy);
        setUploadedPublishAt(m_visibility == PublishVisibility::scheduledPublic
                                 ? std::optional<QDateTime>(m_publishAtDate)
                                 : std::nullopt);
        const QDateTime finished = now();
        setUploadedAt(finished);
        setSetPublishAtDate(finished.addSecs(1800));
        setState(State::done(result));
        // What was typed has gone out with the video; the next showing starts from youtube.md.
        dropCopyDraft();
        QCoro::Task<> rotation = persistSeriesRotation();
        co_await std::move(rotation);
    } else if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        const QString description = ended.error()->description();
        qCCritical(Log::engine()) << "youtube_upload failed:" << Log::priv(description);
        if (accountId && YouTubeAccountModel::isTokenRefreshFailure(description))
            YouTubeAccountModel::markTokenInvalid(*m_setup.settings->publishing(), *accountId);
        setState(State::failed(*ended.error()));
    } else {
        setState(State::failed(execution::EngineError::launchFailed(u"helpers.youtube_upload"_s,
                                                                    u"Upload reached no final state"_s)));
    }
    YouTubeTokenStore::cleanup(tokenFile);
}

void PublishModel::startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate)
{
    [](QPointer<PublishModel> self, QString id, QDateTime at) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> running = self->setPublishAt(id, at);
        co_await std::move(running);
    }(this, videoId, publishAtDate);
}

QCoro::Task<> PublishModel::setPublishAt(const QString &videoId, const QDateTime &publishAtDate)
{
    if (m_setPublishAtState.kind() == StepKind::Running)
        co_return;
    const quint64 token = raiseSetPublishAtToken();
    const std::optional<preferences::YouTubeAccountDescriptor> account = resolvedUploadAccount();
    const QString keychainAccount = account ? account->keychainAccount : u"settings.youtubeToken"_s;
    const std::optional<QUuid> accountId = account ? std::optional<QUuid>(account->id) : std::nullopt;
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    setSetPublishAtMessage(std::nullopt);
    setSetPublishAtState(SetPublishAtState(StepKind::Running));
    QString tokenFile;
    QPointer<PublishModel> guard(this);
    try {
        QCoro::Task<QString> materializing = YouTubeTokenStore::materializeLater(keychainAccount, keychain);
        tokenFile = co_await std::move(materializing);
    } catch (const support::KeychainError &e) {
        if (guard && setPublishAtToken() == token)
            setSetPublishAtState(SetPublishAtState::failed(
                execution::EngineError::appRefusal(uploadStep, u"Token unavailable: "_s + e.plainWords())));
        co_return;
    } catch (const YouTubeTokenFileError &e) {
        if (guard && setPublishAtToken() == token)
            setSetPublishAtState(SetPublishAtState::failed(
                execution::EngineError::appRefusal(uploadStep, u"Token unavailable: "_s + e.description)));
        co_return;
    }
    if (!guard || setPublishAtToken() != token) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    if (!QFileInfo::exists(tokenFile)) {
        setSetPublishAtState(SetPublishAtState::failed(execution::EngineError::appRefusal(
            uploadStep, u"No YouTube token stored. Connect a channel in Settings › YouTube first."_s)));
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    const std::shared_ptr<execution::Job> job =
        m_engine.setPublishAt(videoId, publishAtText(publishAtDate), tokenFile);
    setSetPublishAtJob(job);
    QPointer<PublishModel> self(this);
    const execution::Job::ProgressCallback progress = [self, token](execution::Job *polled) {
        if (self && self->setPublishAtToken() == token)
            self->setSetPublishAtMessage(polled->message());
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    if (!self || self->setPublishAtToken() != token) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    setSetPublishAtJob(nullptr);
    try {
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(tokenFile, keychainAccount, keychain);
        co_await std::move(persisting);
    } catch (...) {
        // The token stored before the change still stands.
    }
    if (!self || self->setPublishAtToken() != token)
        co_return;
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        setSetPublishAtMessage(std::nullopt);
        setSetPublishAtState(SetPublishAtState(StepKind::Done));
    } else if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        const QString description = ended.error()->description();
        qCCritical(Log::engine()) << "set_publish_at failed:" << Log::priv(description);
        if (accountId && YouTubeAccountModel::isTokenRefreshFailure(description))
            YouTubeAccountModel::markTokenInvalid(*m_setup.settings->publishing(), *accountId);
        setSetPublishAtState(SetPublishAtState::failed(*ended.error()));
    } else {
        setSetPublishAtState(SetPublishAtState::failed(execution::EngineError::launchFailed(
            u"helpers.youtube_upload"_s, u"set-publish-at reached no final state"_s)));
    }
    YouTubeTokenStore::cleanup(tokenFile);
}

} // namespace lumvarde::publish
