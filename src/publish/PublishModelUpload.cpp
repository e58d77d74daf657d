/*
 * Runs the two YouTube steps of the publish form as coroutines: uploading the MP4, and setting a
 * publish time on a video. Both take the channel's token out of the keyring into a private file,
 * hand that file to an engine job, wait for the job to end, store the token again and delete the
 * file. State, progress and messages go to m_upload and m_publishTime, which callers watch because
 * the tasks run detached. A run guard is checked after the waits, so a withdrawn run stops without
 * touching state that may belong to a newer one.
 */
#include "publish/PublishModel.h"

#include "publish/FollowJob.h"

#include "execution/Job.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace lumvarde::publish {

using namespace Qt::StringLiterals;

namespace {

const QString uploadStep = u"youtube_upload"_s;

// The channel's token as a private file for one engine step, with the keyring entry it came from,
// or why there is none. No file is left when the run was withdrawn meanwhile.
struct TokenFile
{
    QString path;
    // persistToken later writes to this same entry, so a refreshed token returns to where it was
    // read.
    QString keychainAccount;
    // Empty when no account was given and the fallback entry was used; noteStepFailure then has no
    // account to mark.
    std::optional<QUuid> accountId;
    // When set, path is empty and the step must not start.
    std::optional<QString> refusal;
};

QCoro::Task<TokenFile> materializeToken(std::optional<preferences::YouTubeAccountDescriptor> account,
                                        std::shared_ptr<YouTubeTokenKeychain> keychain,
                                        execution::RunGuard guard)
{
    TokenFile token;
    token.keychainAccount = account ? account->keychainAccount : u"settings.youtubeToken"_s;
    token.accountId = account ? std::optional<QUuid>(account->id) : std::nullopt;
    const QString keychainAccount = token.keychainAccount;
    try {
        QCoro::Task<QString> materializing = YouTubeTokenStore::materializeLater(keychainAccount, keychain);
        token.path = co_await std::move(materializing);
    } catch (const support::KeychainError &e) {
        token.refusal = u"Token unavailable: "_s + e.plainWords();
    } catch (const YouTubeTokenFileError &e) {
        token.refusal = u"Token unavailable: "_s + e.description;
    }
    // The store can finish without an exception and still leave no file; that is treated as
    // nothing being stored for this entry.
    if (!token.refusal && !QFileInfo::exists(token.path)) {
        YouTubeTokenStore::cleanup(token.path);
        token.path.clear();
        token.refusal = u"No YouTube token stored. Connect a channel in Settings › YouTube first."_s;
    }
    // The keyring wait may outlast the run. Callers return at once on a withdrawn run, so the file
    // has to be removed here.
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(token.path);
        token.path.clear();
    }
    co_return token;
}

// Keeps a token the engine refreshed during the step; the one stored before still stands when
// that fails.
QCoro::Task<> persistToken(QString path, QString keychainAccount,
                           std::shared_ptr<YouTubeTokenKeychain> keychain)
{
    // Errors of every kind end here, because the engine step is already over and its result must
    // still be reported.
    try {
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(path, keychainAccount, keychain);
        co_await std::move(persisting);
    } catch (...) {
    }
}

// A failed step is logged; a refused token refresh marks the channel's sign-in as expired.
void noteStepFailure(const execution::Job::State &ended, const std::optional<QUuid> &accountId,
                     preferences::Settings &settings, const char *step)
{
    // Success, and an ending without an error, leave no log entry and no mark on the account.
    if (ended.kind() != execution::Job::StateKind::Failed || !ended.error())
        return;
    const QString description = ended.error()->description();
    qCCritical(Log::engine()) << step << "failed:" << Log::priv(description);
    if (accountId && YouTubeAccountModel::isTokenRefreshFailure(description))
        YouTubeAccountModel::markTokenInvalid(*settings.publishing(), *accountId);
}

} // namespace

void PublishModel::startPublish(bool isFullAuto)
{
    support::detach(publish(isFullAuto));
}

QCoro::Task<> PublishModel::publish(bool isFullAuto)
{
    // Nothing is awaited between this check and settling on Uploading below, so a second call
    // cannot slip in between and start another upload.
    if (m_upload->kind() == StateKind::Uploading)
        co_return;
    // Used only before begin(), while there is no job or token file to tidy up. The checks below
    // run in order and the first refusal is the one shown.
    const auto refuse = [this](const QString &text) {
        m_upload->settle(State::failed(execution::EngineError::appRefusal(uploadStep, text)));
        m_upload->setMessage({});
    };
    collectCaptions();
    // Missing approval has a state of its own and is not reported as a failure.
    if (!isApproved()) {
        m_upload->settle(State(StateKind::NotApproved));
        m_upload->setMessage({});
        co_return;
    }
    if (const auto text = thumbnails::ThumbnailPublishGate::refusal(m_editDir, m_thumbnailURL,
                                                                    m_thumbnails->quality(), isFullAuto))
        co_return refuse(*text);
    if (const auto text = staleYoutubeMDUploadRefusal())
        co_return refuse(*text);
    // Matters only when the form's own fields are sent. The current texts are offered first, so
    // that the Apply named in the message has something to apply.
    if (!useYoutubeMd() && copyFieldsAreStaleForCut()) {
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

    // The upload shows as running while the keyring hands over the token, which may take a while.
    const execution::RunGuard guard = m_upload->begin();
    // Clears what the previous run left, so old warnings and byte counts do not show beside the
    // new one.
    setUploadWarnings({});
    m_upload->setProgress(std::nullopt, std::nullopt, 0);
    m_upload->settle(State(StateKind::Uploading));
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    QCoro::Task<TokenFile> materializing = materializeToken(resolvedUploadAccount(), keychain, guard);
    const TokenFile token = co_await std::move(materializing);
    // No cleanup is needed here: materializeToken has already removed the file of a withdrawn run.
    if (!guard.still())
        co_return;
    if (token.refusal) {
        m_upload->settle(State::failed(execution::EngineError::appRefusal(uploadStep, *token.refusal)));
        co_return;
    }
    const QString tokenFile = token.path;

    // Taken after the keyring wait, so the elapsed time shown counts the upload and not the time
    // spent getting the token.
    const QDateTime startedAt = now();
    // Scheduled videos count as private here, since any visibility other than the two named falls
    // through to it. The text is used for the video record made on success.
    const QString privacy = m_visibility == PublishVisibility::unlisted    ? u"unlisted"_s
                            : m_visibility == PublishVisibility::publicNow ? u"public"_s
                                                                           : u"private"_s;

    std::shared_ptr<execution::Job> job;
    QString fieldsFile;
    QString fieldsError;
    if (!useYoutubeMd()) {
        nlohmann::json tags = nlohmann::json::array();
        for (const QString &tag : std::as_const(m_tags))
            tags.push_back(tag.toStdString());
        nlohmann::ordered_json fields;
        const QString title = m_title.isEmpty() ? tr("Untitled") : m_title;
        fields["title"] = title.toStdString();
        fields["description"] = m_description.toStdString();
        fields["tags"] = tags;
        // A failed write becomes an empty path, which is tested just below, with the reason kept
        // in fieldsError.
        fieldsFile = execution::EngineClient::writePrivateJSONFile(
                         nlohmann::json::parse(fields.dump()),
                         execution::EngineClient::PayloadPrefix::YtFields, &fieldsError)
                         .value_or(QString());
    }
    // A job that has already failed stands in for the engine's, so this case takes the same way
    // through token storage, failure note and cleanup as a real one.
    if (!useYoutubeMd() && fieldsFile.isEmpty()) {
        job = std::make_shared<execution::Job>(uploadStep);
        job->fail(execution::EngineError::appRefusal(
            uploadStep,
            u"The upload could not start because the video texts could not be "
            "prepared. Nothing was uploaded. Try again."_s,
            fieldsError));
    } else {
        job = m_engine.start(uploadStep, u"helpers.youtube_upload"_s,
                             uploadArguments(mp4Path(), *edl, fieldsFile), {},
                             {{u"YOUTUBE_TOKEN_PATH"_s, tokenFile}}, guard.token());
        // Tied to the end of the job, so the early returns below need not deal with this file.
        if (!fieldsFile.isEmpty())
            execution::EngineClient::removeWhenTerminal(fieldsFile, job.get());
    }
    m_upload->setJob(job);

    // Can still be called after the run was withdrawn, hence the guard. Elapsed time is passed in
    // seconds: 1500 ms becomes 1.5.
    const execution::Job::ProgressCallback progress = [this, guard, startedAt](execution::Job *polled) {
        if (!guard.still())
            return;
        m_upload->setPercent(polled->pct());
        m_upload->setMessage(polled->messageText());
        m_upload->setProgress(polled->uploadedBytes(), polled->totalBytes(),
                              static_cast<double>(startedAt.msecsTo(now())) / 1000.0);
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    m_upload->setJob(nullptr);
    // Warnings come from the job itself and, if the engine exited with an error code, also from
    // the end of its stderr.
    QStringList warnings = job->warnings();
    if (ended.error())
        if (const auto *exit = ended.error()->as<execution::EngineError::NonZeroExit>())
            warnings += execution::EngineError::warnLines(exit->stderrTail);
    setUploadWarnings(warnings);
    // Must come before cleanup, as it reads the token file. It also runs after a failed upload,
    // because the engine may have refreshed the token before failing.
    QCoro::Task<> persisting = persistToken(tokenFile, token.keychainAccount, keychain);
    co_await std::move(persisting);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }

    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        // The link is taken from the job's output, else from its message, else it is the studio
        // page. A message such as "Done" parses as a valid relative URL, so a scheme is required
        // too.
        QUrl result = ended.output().value_or(QUrl());
        if (result.isEmpty() && job->message()) {
            const QUrl fromMessage(*job->message(), QUrl::StrictMode);
            if (fromMessage.isValid() && !fromMessage.scheme().isEmpty())
                result = fromMessage;
        }
        if (result.isEmpty())
            result = QUrl(studioPage.toString());
        m_upload->setPercent(100);
        m_upload->setMessage({});
        const QDateTime finished = now();
        // Set before settling on done, so whoever reacts to that state finds the video already
        // there.
        m_upload->setVideo({extractVideoId(result), privacy,
                            m_visibility == PublishVisibility::scheduledPublic
                                ? std::optional<QDateTime>(m_publishAtDate)
                                : std::nullopt,
                            finished});
        // Proposes a time 30 minutes after the upload ended: finished at 14:00 gives 14:30.
        setSetPublishAtDate(finished.addSecs(1800));
        m_upload->settle(State::done(result));
        YouTubeTokenStore::cleanup(tokenFile);
        // What was typed has gone out with the video; the next showing starts from youtube.md.
        dropCopyDraft();
        QCoro::Task<> rotation = persistSeriesRotation();
        co_await std::move(rotation);
        co_return;
    }
    noteStepFailure(ended, token.accountId, *m_setup.settings, "youtube_upload");
    // An ending with neither success nor an error must also leave Uploading, or the check at the
    // top would turn away every later upload.
    if (ended.kind() == execution::Job::StateKind::Failed && ended.error())
        m_upload->settle(State::failed(*ended.error()));
    else
        m_upload->settle(State::failed(execution::EngineError::launchFailed(
            u"helpers.youtube_upload"_s, u"Upload reached no final state"_s)));
    YouTubeTokenStore::cleanup(tokenFile);
}

void PublishModel::startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate)
{
    support::detach(setPublishAt(videoId, publishAtDate));
}

// The parameters are taken by value because the detached task outlives the caller's references.
QCoro::Task<> PublishModel::setPublishAt(QString videoId, QDateTime publishAtDate)
{
    // Looks only at m_publishTime, so a running upload does not hold this step back.
    if (m_publishTime->kind() == StepKind::Running)
        co_return;
    const execution::RunGuard guard = m_publishTime->begin();
    m_publishTime->settle(SetPublishAtState(StepKind::Running));
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    QCoro::Task<TokenFile> materializing = materializeToken(resolvedUploadAccount(), keychain, guard);
    const TokenFile token = co_await std::move(materializing);
    if (!guard.still())
        co_return;
    if (token.refusal) {
        m_publishTime->settle(
            SetPublishAtState::failed(execution::EngineError::appRefusal(uploadStep, *token.refusal)));
        co_return;
    }
    const QString tokenFile = token.path;
    const std::shared_ptr<execution::Job> job =
        m_engine.setPublishAt(videoId, publishAtText(publishAtDate), tokenFile);
    QCoro::Task<execution::Job::State> ending = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(ending);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    m_publishTime->setJob(nullptr);
    QCoro::Task<> persisting = persistToken(tokenFile, token.keychainAccount, keychain);
    co_await std::move(persisting);
    // Done before the guard check, so one call covers both a current and a withdrawn run.
    YouTubeTokenStore::cleanup(tokenFile);
    if (!guard.still())
        co_return;
    noteStepFailure(ended, token.accountId, *m_setup.settings, "set_publish_at");
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        m_publishTime->setMessage({});
        m_publishTime->settle(SetPublishAtState(StepKind::Done));
    } else if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        m_publishTime->settle(SetPublishAtState::failed(*ended.error()));
    } else {
        m_publishTime->settle(SetPublishAtState::failed(execution::EngineError::launchFailed(
            u"helpers.youtube_upload"_s, u"set-publish-at reached no final state"_s)));
    }
}

} // namespace lumvarde::publish
