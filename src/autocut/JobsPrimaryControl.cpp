/*
 * Builds the same enabled action on each call; only the label can differ, following the
 * translation in use.
 */
#include "autocut/JobsPrimaryControl.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

JobsPrimaryControl JobsPrimaryControl::resolve()
{
    //: Primary CTA label
    return {Action::proposeCut, QCoreApplication::translate("JobsPanel", "Suggest cut"), u"wand.and.stars"_s,
            true};
}

} // namespace lumvarde::autocut
