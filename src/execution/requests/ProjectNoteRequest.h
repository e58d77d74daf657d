#pragma once

#include "execution/EngineRequest.h"

namespace lumvarde::execution::requests {

// A note (and its outcome) added to the project notes of `folder`; the note itself travels in
// the private JSON file `feedbackJson`, never on the command line.
struct ProjectNoteRequest
{
    QString folder;
    QString feedbackJson;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        return {EngineStep::projectMd, {folder, u"--feedback-json"_s, feedbackJson}, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
