#include "export/ExportModel.h"

#include "execution/MessageCodes.h"
#include "export/ExportLog.h"
#include "project/DumpRedactionGuard.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const support::OperationCancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The redaction marks are read from files: both the capture and the check run on a worker thread.
QFuture<project::DumpRedactionGuard> captureGuard(const QString &edl, const QStringList &inputs,
                                                  const QString &staleText)
{
    return QtConcurrent::run([edl, inputs, staleText] {
        return project::DumpRedactionGuard(edl, inputs, u"translate_captions"_s, staleText);
    });
}

QFuture<std::optional<execution::EngineError>> checkGuard(const project::DumpRedactionGuard &guard)
{
    return QtConcurrent::run([guard] { return guard.check(); });
}

} // namespace

// Removes the answers folder once the engine step is over, whatever happened.
struct TranslateAnswersFolder
{
    QString folder;
    ~TranslateAnswersFolder()
    {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

QCoro::Task<> ExportModel::runOptionalTranslate(quint64 token, std::optional<QString> sourceTranscript)
{
    setEnSrt(std::nullopt);
    setTranslateWarning(std::nullopt);
    setTranslateRunNote(std::nullopt);
    if (!m_translateEnglish)
        co_return;
    co_await runAssistantTranslate(token, std::move(sourceTranscript));
}

QCoro::Task<> ExportModel::runAssistantTranslate(quint64 token, std::optional<QString> sourceTranscript)
{
    QPointer<ExportModel> self(this);
    const std::shared_ptr<EnglishSubtitleAssistant> assistant = m_setup.subtitles;

    std::optional<SubtitleFallback> fallback;
    if (assistant && assistant->hasFallbackChooser()) {
        setState(StateKind::TranslatingCaptions);
        bool changed = false;
        try {
            fallback = co_await assistant->resolveFallback();
        } catch (...) {
            changed = true;
        }
        if (!self || token != m_runToken)
            co_return;
        if (changed) {
            setTranslateWarning(tr("English subtitles not generated: the assistant was changed during the "
                                   "check. Export again."));
            co_return;
        }
    }

    const SubtitleRoute route =
        fallback ? fallback->route : (assistant ? assistant->selectedRoute() : SubtitleRoute::none());
    const std::optional<assistant::AssistantDestination> destination =
        fallback ? std::optional(fallback->destination)
                 : (assistant ? std::optional(assistant->selectedDestination()) : std::nullopt);
    if (!route.consentDestination || !destination || *route.consentDestination != *destination) {
        setTranslateWarning(tr("English subtitles not generated: no assistant is set up. Choose one in "
                               "Settings \u203a Assistant."));
        co_return;
    }
    const bool onDevice = route.isOnDevice;
    if (!assistant->permits(*destination, onDevice)) {
        if (!fallback)
            setTranslateEnglish(false);
        setTranslateWarning(translateConsentHint(*destination));
        co_return;
    }

    setState(StateKind::TranslatingCaptions);
    setTranslateWarning(std::nullopt);
    const support::CancellationToken cancel;
    m_translateCancel = cancel;
    // Only a file this run writes counts as the English subtitles.
    const std::optional<execution::Job::FileStamp> before =
        execution::Job::fileStamp(editFile(u"final.en.srt"_s));

    std::shared_ptr<execution::Job> job;
    std::exception_ptr failure;
    try {
        job = co_await translateOperation(route, *destination, onDevice, token, sourceTranscript, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (m_translateCancel && *m_translateCancel == cancel)
        m_translateCancel.reset();
    if (token != m_runToken)
        co_return;
    setActiveJob(nullptr);

    if (!failure && job) {
        finishTranslate(*job, before);
        setTranslateRunNote(fallback ? std::optional(fallback->note(m_enSrt.has_value())) : std::nullopt);
        co_return;
    }

    const std::optional<assistant::AssistantDestination> live = assistant->liveDestination(fallback);
    if (!assistant->permits(*destination, onDevice) || !live || *live != *destination) {
        if (!fallback)
            setTranslateEnglish(false);
        setTranslateWarning(translateConsentHint(*destination));
        co_return;
    }
    if (!failure || isCancellation(failure))
        co_return;
    QString diagnostic = translateFailureReason(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const SubtitleAssistantFailure &assistantFailure) {
        diagnostic = assistantFailure.diagnostic();
    } catch (...) {
    }
    exportlog::failure("translate via assistant failed (soft-fail):", diagnostic);
    setTranslateWarning(translateFailureReason(failure));
    setTranslateRunNote(fallback ? std::optional(fallback->note(false)) : std::nullopt);
}

void ExportModel::finishTranslate(const execution::Job &job,
                                  const std::optional<execution::Job::FileStamp> &before)
{
    collectWarnings(job);
    const QString enSrt = editFile(u"final.en.srt"_s);
    switch (job.stateKind()) {
    case execution::Job::StateKind::Succeeded:
        if (execution::Job::isNonEmptyFile(enSrt, before))
            setEnSrt(enSrt);
        else
            // A step that claims success but left no new file (or an old one) delivered nothing.
            setTranslateWarning(execution::MessageCodes::publishFailureText(u"translate_captions"_s));
        return;
    case execution::Job::StateKind::Failed: {
        const QString reason = job.state().error()
                                   ? translateFailureReason(*job.state().error())
                                   : execution::MessageCodes::publishFailureText(u"translate_captions"_s);
        exportlog::failure("translate_captions failed (soft-fail \u2014 export still succeeds):", reason);
        setTranslateWarning(reason);
        return;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        setTranslateWarning(tr("English subtitles: the translation step did not reach a terminal state"));
        return;
    }
}

QCoro::Task<std::shared_ptr<execution::Job>>
ExportModel::translateOperation(SubtitleRoute route, assistant::AssistantDestination destination,
                                bool onDevice, quint64 token, std::optional<QString> sourceTranscript,
                                support::CancellationToken cancel)
{
    switch (route.kind) {
    case SubtitleRoute::Kind::AppGenerated:
        co_return co_await translateWithAssistant(route, destination, onDevice, token, sourceTranscript,
                                                  cancel);
    case SubtitleRoute::Kind::EngineEndpoint: {
        QStringList arguments{editFile(u"final.srt"_s), u"--to"_s,     u"en"_s,
                              u"--glossary"_s,          u"--format"_s, u"both"_s,
                              u"--base-url"_s,          route.baseUrl};
        if (!route.model.isEmpty())
            arguments << u"--model"_s << route.model;
        if (onDevice)
            arguments << u"--zero-cloud"_s;
        arguments << u"--source-edl"_s << m_setup.edlPath;
        if (sourceTranscript)
            arguments << u"--source-transcript"_s << *sourceTranscript;
        // The engine sends to the endpoint itself, so its whole step is the gated run: consent
        // withdrawn while it runs stops the step.
        QPointer<ExportModel> self(this);
        std::shared_ptr<execution::Job> job;
        std::function<QCoro::Task<>(support::CancellationToken)> send =
            [self, &job, arguments, token](support::CancellationToken runCancel) -> QCoro::Task<> {
            if (!self)
                throw support::OperationCancelled();
            job = self->m_engine.start(u"translate_captions"_s, u"helpers.translate_captions"_s, arguments);
            QCoro::Task<std::shared_ptr<execution::Job>> awaiting =
                self->awaitTranslateJob(job, token, runCancel);
            co_await std::move(awaiting);
        };
        const std::shared_ptr<EnglishSubtitleAssistant> assistant = m_setup.subtitles;
        QCoro::Task<> running = assistant->runEngineSend(destination, onDevice, cancel, std::move(send));
        co_await std::move(running);
        co_return job;
    }
    case SubtitleRoute::Kind::None:
        break;
    }
    throw support::OperationCancelled();
}

QCoro::Task<std::shared_ptr<execution::Job>>
ExportModel::translateWithAssistant(SubtitleRoute route, assistant::AssistantDestination destination,
                                    bool onDevice, quint64 token, std::optional<QString> sourceTranscript,
                                    support::CancellationToken cancel)
{
    QPointer<ExportModel> self(this);
    const std::shared_ptr<EnglishSubtitleAssistant> assistant = m_setup.subtitles;
    const QString input = editFile(u"final.srt"_s);
    QStringList inputs{input};
    if (sourceTranscript)
        inputs << *sourceTranscript;
    // The redaction marks as they stand while the captions are read for the assistant; every send
    // is refused once they changed. Reading them touches files, so it happens off the GUI thread.
    QFuture<project::DumpRedactionGuard> capturing =
        captureGuard(m_setup.edlPath, inputs,
                     execution::MessageCodes::localizedText(execution::MessageCode::CaptionSourceStale));
    co_await capturing;
    if (!self)
        throw support::OperationCancelled();
    const project::DumpRedactionGuard guard = capturing.result();

    const QStringList languages(u"en"_s);
    const execution::TranslationRequestDump dump = co_await m_engine.translationRequests(
        input, languages, true, m_setup.edlPath, sourceTranscript, cancel);

    nlohmann::json translations = nlohmann::json::object();
    for (const execution::TranslationRequestDump::Language &language : dump.languages) {
        nlohmann::json batches = nlohmann::json::array();
        for (const execution::TranslationRequestDump::Batch &batch : language.batches) {
            for (int attempt = 0;; ++attempt) {
                if (cancel.isCancelled() || !self || token != m_runToken)
                    throw support::OperationCancelled();
                assistant->checkBeforeSend(destination, onDevice);
                QFuture<std::optional<execution::EngineError>> checking = checkGuard(guard);
                co_await checking;
                if (!self)
                    throw support::OperationCancelled();
                if (const std::optional<execution::EngineError> refusal = checking.result())
                    throw *refusal;
                const QString answer =
                    co_await assistant->completeJSON(route, batch.prompt, batch.schema, cancel);
                if (!self)
                    throw support::OperationCancelled();
                assistant->checkAfterAnswer(destination, onDevice);
                if (const std::optional<QStringList> lines =
                        execution::TranslationRequestDump::linesFromAnswer(answer, batch.count)) {
                    nlohmann::json array = nlohmann::json::array();
                    for (const QString &line : *lines)
                        array.push_back(utf8(line));
                    batches.push_back(std::move(array));
                    break;
                }
                if (attempt == 2)
                    throw SubtitleAssistantFailure(
                        tr("Brain response could not be read: %1")
                            .arg(tr("the assistant did not return one line per subtitle")),
                        u"translation answer without one line per subtitle"_s);
            }
        }
        translations[utf8(language.code)] = std::move(batches);
    }
    assistant->checkAfterAnswer(destination, onDevice);
    QFuture<std::optional<execution::EngineError>> lastCheck = checkGuard(guard);
    co_await lastCheck;
    if (!self)
        throw support::OperationCancelled();
    if (const std::optional<execution::EngineError> refusal = lastCheck.result())
        throw *refusal;

    nlohmann::json answers = nlohmann::json::object();
    answers["source_digest"] = utf8(dump.sourceDigest);
    answers["translations"] = std::move(translations);
    const std::string text = answers.dump();
    QString writeError;
    const std::optional<QString> file =
        writePrivateAnswers(QByteArray(text.data(), qsizetype(text.size())), &writeError);
    if (!file)
        throw execution::EngineError::launchFailed(u"helpers.translate_captions"_s, writeError);
    TranslateAnswersFolder cleanup{QFileInfo(*file).absolutePath()};

    QStringList arguments{input,
                          u"--to"_s,
                          u"en"_s,
                          u"--glossary"_s,
                          u"--format"_s,
                          u"both"_s,
                          u"--translations-json"_s,
                          *file,
                          u"--source-edl"_s,
                          m_setup.edlPath};
    if (sourceTranscript)
        arguments << u"--source-transcript"_s << *sourceTranscript;
    std::shared_ptr<execution::Job> job =
        m_engine.start(u"translate_captions"_s, u"helpers.translate_captions"_s, arguments);
    co_return co_await awaitTranslateJob(job, token, cancel);
}

QCoro::Task<std::shared_ptr<execution::Job>>
ExportModel::awaitTranslateJob(std::shared_ptr<execution::Job> job, quint64 token,
                               support::CancellationToken cancel)
{
    QPointer<ExportModel> self(this);
    setActiveJob(job);
    co_await job->awaitTerminalStoppingOnCancel(cancel, m_setup.pollInterval, mirrorWhileCurrent(token));
    co_return job;
}

} // namespace lumvarde
