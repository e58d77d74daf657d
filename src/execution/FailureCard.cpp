/*
 * Reads a failure card's texts out of an optional presentation, giving empty strings when there is
 * none; failureCard() builds the card from an error and its context.
 */
#include "execution/FailureCard.h"

namespace lumvarde::execution {

FailureCard::FailureCard(EngineFailurePresentation presentation) : m_presentation(std::move(presentation)) {}

QString FailureCard::headline() const
{
    return m_presentation ? m_presentation->headline : QString();
}

QString FailureCard::nextStep() const
{
    return m_presentation ? m_presentation->nextStep : QString();
}

bool FailureCard::hasDetail() const
{
    return m_presentation && m_presentation->detail.has_value();
}

QString FailureCard::detail() const
{
    // hasDetail() is true only when both optionals hold a value, which makes both dereferences
    // valid.
    return hasDetail() ? *m_presentation->detail : QString();
}

FailureCard failureCard(const std::optional<EngineError> &error, EngineFailureContext context)
{
    if (!error)
        return {};
    return FailureCard(error->presentation(context, true));
}

} // namespace lumvarde::execution

#include "moc_FailureCard.cpp"
