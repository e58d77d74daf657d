#pragma once

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "export/EnglishSubtitleAssistant.h"
#include "export/steps/ExportStep.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace lumvarde {

// The English subtitles step of an export: final.en.srt translated from the captions, through the
// engine's own endpoint or with the answers of the chosen assistant, only while the destination is
// allowed. It never fails the export: what went wrong becomes the export's translate warning.
class ExportSubtitles : public ExportStep
{
    Q_OBJECT

public:
    explicit ExportSubtitles(ExportContext &context);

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

protected:
    // Makes the English subtitles when the export asks for them; ends when the step has ended.
    // Every wait is cut short by the run's cancel handle.
    QCoro::Task<> work(execution::RunGuard guard) override;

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
    // The switch that asked for the subtitles goes off, for want of consent.
    void withdraw();
};

} // namespace lumvarde
