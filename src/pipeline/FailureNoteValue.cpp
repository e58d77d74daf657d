#include "pipeline/FailureNoteValue.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

QVariantMap failureNoteValue(const execution::EngineFailurePresentation &presentation)
{
    QVariantMap value{{u"headline"_s, presentation.headline}, {u"nextStep"_s, presentation.nextStep}};
    if (presentation.detail)
        value.insert(u"detail"_s, *presentation.detail);
    return value;
}

} // namespace lumvarde::pipeline
