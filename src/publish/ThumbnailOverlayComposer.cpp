#include "publish/ThumbnailOverlayComposer.h"

#include "execution/Job.h"
#include "execution/requests/ThumbnailComposeRequest.h"
#include "publish/CutStamp.h"
#include "publish/FollowJob.h"
#include "publish/PublishModel.h"
#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

const QString composeStep = execution::stepName(execution::EngineStep::thumbnailCompose);
const QString composeModule = execution::engineModule(execution::EngineStep::thumbnailCompose);
const QString composedName = support::EditFolder::name(support::EditFile::composedThumbnail);

} // namespace

ThumbnailOverlayComposer::ThumbnailOverlayComposer(PublishModel &model) : m_model(model) {}

QString ThumbnailOverlayComposer::file(const QString &name) const
{
    return m_model.folder().fileNamed(name);
}

std::optional<QString> ThumbnailOverlayComposer::input() const
{
    return inputIn(m_model.folder(), m_model.thumbnailURL(), m_base);
}

std::optional<QString> ThumbnailOverlayComposer::inputIn(const support::EditFolder &folder,
                                                         const std::optional<QString> &chosen,
                                                         const std::optional<QString> &base)
{
    if (!chosen)
        return std::nullopt;
    const auto file = [&folder](const QString &name) { return folder.fileNamed(name); };
    const QString composed = file(composedName);
    if (QDir::cleanPath(*chosen) != composed)
        return chosen;
    if (base)
        return base;
    // After a restart: the picture the record describes, which the composed one was made from.
    const std::optional<QByteArray> bytes = support::projectfile::readOrNone(
        folder.file(support::EditFile::thumbnailRecord), support::projectfile::sentRecord);
    if (!bytes)
        return std::nullopt;
    const nlohmann::json record = support::jsonread::parseOrDiscard(*bytes);
    const auto name = record.is_object() ? record.find("file") : record.end();
    if (!record.is_object() || name == record.end() || !name->is_string())
        return std::nullopt;
    const QString recorded = QString::fromStdString(name->get<std::string>());
    if (recorded.isEmpty() || recorded.contains(u'/') || recorded == u"."_s || recorded == u".."_s ||
        recorded == composedName || !support::paths::isNonEmptyFile(file(recorded)))
        return std::nullopt;
    return file(recorded);
}

ThumbnailOverlayComposer::Checked ThumbnailOverlayComposer::check(const support::EditFolder &folder,
                                                                  const std::optional<QString> &chosen,
                                                                  const std::optional<QString> &base)
{
    Checked checked;
    checked.input = inputIn(folder, chosen, base);
    if (!checked.input)
        return checked;
    checked.olderThanCut =
        YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(*checked.input), folder.path());
    if (checked.olderThanCut)
        return checked;
    checked.madeForAnotherCut = CutStamp::madeForAnotherCut(*checked.input, folder);
    checked.stamped = checked.madeForAnotherCut && CutStamp::recordedFor(*checked.input, folder).has_value();
    return checked;
}

QCoro::Task<> ThumbnailOverlayComposer::compose(QString main, QString accent, QString badge, QString side)
{
    if (!m_model.thumbnailURL() || m_model.overlay()->kind() == PublishModel::StepKind::Running)
        co_return;
    // The record, the cut and the picture are looked at on a worker.
    const execution::RunGuard alive = execution::RunGuard::of(&m_model);
    const std::optional<QString> chosen = m_model.thumbnailURL();
    QFuture<Checked> checking =
        QtConcurrent::run(&ThumbnailOverlayComposer::check, m_model.folder(), chosen, m_base);
    const Checked checked = co_await checking;
    // Another picture chosen meanwhile, or an overlay started, is not this request's to change.
    if (!alive.still() || m_model.thumbnailURL() != chosen ||
        m_model.overlay()->kind() == PublishModel::StepKind::Running)
        co_return;
    const std::optional<QString> &input = checked.input;
    if (!input) {
        //: Thumbnail text overlay refused because the picture under an earlier overlay is no longer known
        m_model.overlay()->settle(PublishModel::ComposeState::failed(execution::EngineError::appRefusal(
            composeStep,
            PublishModel::tr(
                "No text on this picture: the picture under the earlier text could not be found. "
                "Choose the thumbnail again, then add the text."))));
        co_return;
    }
    if (checked.olderThanCut) {
        //: Thumbnail text overlay refused because the picture predates the last change to the cut, e.g. a
        //: redaction (#447)
        m_model.overlay()->settle(PublishModel::ComposeState::failed(execution::EngineError::appRefusal(
            composeStep,
            PublishModel::tr("No text on this picture: it is older than the cut and may still show what you "
                             "removed since. Generate the thumbnail again, then add the text."))));
        co_return;
    }
    if (checked.madeForAnotherCut) {
        const QString text =
            checked.stamped
                //: Thumbnail text overlay refused because thumbnail.json names another cut
                //: than the EDL on disk (#447-6 M2)
                ? PublishModel::tr("No text on this picture: it may have been made for an earlier cut and "
                                   "still show what you "
                                   "removed since. Generate the thumbnail again, then add the text.")
                //: Thumbnail text overlay refused because the picture carries no cut stamp
                //: in thumbnail.json while the cut has a redaction or force-cut mark (#447)
                : PublishModel::tr("No text on this picture: nothing records which cut it was made for, "
                                   "and the cut now has a "
                                   "removed or redacted passage the picture may still show. Generate the "
                                   "thumbnail again (the "
                                   "new picture records the cut), then add the text.");
        m_model.overlay()->settle(
            PublishModel::ComposeState::failed(execution::EngineError::appRefusal(composeStep, text)));
        co_return;
    }

    m_base = *input;
    const execution::RunGuard guard = m_model.overlay()->begin();
    m_model.overlay()->setMessage({});
    m_model.overlay()->settle(PublishModel::ComposeState(PublishModel::StepKind::Running));
    const QString output = file(composedName);
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(output);

    execution::requests::ThumbnailComposeRequest request;
    request.picture = *input;
    request.main = main;
    request.accent = accent;
    request.badge = badge;
    // A side the form does not know puts the text on the left, as the form's own default does.
    request.side = execution::requests::ThumbnailComposeRequest::sideFrom(side).value_or(
        execution::requests::ThumbnailComposeRequest::Side::left);
    request.output = output;
    QString writeError;
    std::shared_ptr<execution::Job> job;
    if (!request.writeTextsFile(&writeError)) {
        job = std::make_shared<execution::Job>(composeStep);
        //: Thumbnail text overlay refused because the temporary file with the thumbnail texts could not be
        //: written
        job->fail(execution::EngineError::appRefusal(
            composeStep,
            PublishModel::tr("The text could not be added to the thumbnail because it could not "
                             "be prepared. The picture is unchanged. Try again."),
            writeError));
    } else {
        job = m_model.engine().start(request.request());
        execution::EngineClient::removeWhenTerminal(request.textsFile, job.get());
    }
    QCoro::Task<execution::Job::State> waiting = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(waiting);
    if (!guard.still())
        co_return;
    m_model.overlay()->setJob(nullptr);

    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        m_model.overlay()->settle(PublishModel::ComposeState::failed(
            jobFailure(ended, composeModule,
                       //: Engine job ended without a terminal state
                       PublishModel::tr("thumbnail_compose reached no final state"), "thumbnail_compose")));
        co_return;
    }
    if (!execution::Job::isNonEmptyFile(output, before)) {
        m_model.overlay()->settle(
            PublishModel::ComposeState::failed(execution::Job::missingFileError(job->step(), output)));
        co_return;
    }
    m_model.overlay()->setMessage({});
    // Recorded as the choice, so the picture with its text is the one after a restart too.
    m_model.chooseThumbnail(output);
    m_model.overlay()->settle(PublishModel::ComposeState(PublishModel::StepKind::Done));
}

} // namespace lumvarde::publish
