#include "execution/FailureCard.h"

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

QVariantMap failureCard(const std::optional<EngineError> &error, EngineFailureContext context)
{
    if (!error)
        return {};
    const EngineFailurePresentation shown = error->presentation(context, true);
    QVariantMap value{{u"headline"_s, shown.headline}, {u"nextStep"_s, shown.nextStep}};
    if (shown.detail)
        value.insert(u"detail"_s, *shown.detail);
    return value;
}

} // namespace lumvarde::execution
