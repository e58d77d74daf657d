#pragma once

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "export/EnglishSubtitleAssistant.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace lumvarde {

class ExportChain;
class ExportModel;

// The English subtitles step of an export: final.en.srt translated from the captions, through the
// engine's own endpoint or with the answers of the chosen assistant, only while the destination is
// allowed. It never fails the export: what went wrong becomes the model's translate warning.
class ExportSubtitles
{
    Q_DECLARE_TR_FUNCTIONS(lumvarde::ExportModel)

public:
    ExportSubtitles(ExportModel &model, ExportChain &chain);

    // Makes the English subtitles when the model's switch is on; ends when the step has ended.
    // Every wait is cut short by the run's cancel handle.
    QCoro::Task<> run(execution::RunGuard guard, std::optional<QString> sourceTranscript);

    [[nodiscard]] static QString translateConsentHint(const assistant::AssistantDestination &destination);
    // The warning for a failed translation: an application refusal's reason, an assistant's
    // description, else the safe sentence.
    [[nodiscard]] static QString translateFailureReason(const std::exception_ptr &error);
    [[nodiscard]] static QString translateFailureReason(const execution::EngineError &error);

    // Writes the answers for the engine into a new 0700 "lumvarde-translate-<UUID>" folder in the
    // per-user private folder, as "translations.json" (0600, created exclusively). Returns the
    // file's path, or none with the reason in `error`; on failure nothing is left behind.
    [[nodiscard]] static std::optional<QString> writePrivateAnswers(const QByteArray &bytes,
                                                                    QString *error = nullptr);

private:
    QCoro::Task<> runWithAssistant(execution::RunGuard guard, std::optional<QString> sourceTranscript);
    QCoro::Task<std::shared_ptr<execution::Job>> operation(SubtitleRoute route,
                                                           assistant::AssistantDestination destination,
                                                           bool onDevice, execution::RunGuard guard,
                                                           std::optional<QString> sourceTranscript);
    QCoro::Task<std::shared_ptr<execution::Job>>
    translateWithAssistant(SubtitleRoute route, assistant::AssistantDestination destination, bool onDevice,
                           execution::RunGuard guard, std::optional<QString> sourceTranscript);
    QCoro::Task<std::shared_ptr<execution::Job>> awaitJob(std::shared_ptr<execution::Job> job,
                                                          execution::RunGuard guard,
                                                          support::CancellationToken cancel);
    void finish(const execution::Job &job, const std::optional<execution::Job::FileStamp> &before);

    ExportModel &m_model;
    ExportChain &m_chain;
};

} // namespace lumvarde
