#pragma once

#include "assistant/BrainProvider.h"

namespace lumvarde::assistant {

// A back end whose requests run on a copy of itself, so a caller may drop its own while one runs:
// every request hands a copy of the adapter to the adapter's static coroutine of that request
// (`doNarrate`, `doSpar`, `doJudge`, `doCompleteJSON`, `doReadiness`), whose frame keeps it.
// `doJudge` is given at least one pause.
// The adapter makes this class a friend so its coroutines may stay private.
template <typename Adapter> class CopyingBrainProvider : public BrainProvider
{
public:
    using BrainProvider::spar;

    [[nodiscard]] QCoro::Task<BrainNarration> narrate(AssistantSendContext context,
                                                      BrainNarrationInput input) const override
    {
        return Adapter::doNarrate(adapter(), std::move(context), std::move(input));
    }
    [[nodiscard]] QCoro::Task<QString> spar(AssistantSendContext context, QString prompt,
                                            BrainNarrationInput input,
                                            QList<QByteArray> images) const override
    {
        return Adapter::doSpar(adapter(), std::move(context), std::move(prompt), std::move(input),
                               std::move(images));
    }
    // Judging no pauses sends nothing and finds no verdicts; judging any pause sends pictures.
    [[nodiscard]] QCoro::Task<QList<VisionVerdict>> judgePauses(AssistantSendContext context,
                                                                QList<VisionPause> pauses) const override
    {
        if (pauses.isEmpty())
            return noVerdicts();
        context.sendsImages = true;
        return Adapter::doJudge(adapter(), std::move(context), std::move(pauses));
    }
    [[nodiscard]] QCoro::Task<QString> completeJSON(AssistantSendContext context, QString prompt,
                                                    QString schema) const override
    {
        return Adapter::doCompleteJSON(adapter(), std::move(context), std::move(prompt), std::move(schema));
    }
    [[nodiscard]] QCoro::Task<BrainReadiness> readiness() const override
    {
        return Adapter::doReadiness(adapter());
    }

private:
    [[nodiscard]] const Adapter &adapter() const { return static_cast<const Adapter &>(*this); }
    [[nodiscard]] static QCoro::Task<QList<VisionVerdict>> noVerdicts() { co_return {}; }
};

} // namespace lumvarde::assistant
