#include "review/UnavailableVisionJudge.h"

#include <QCoreApplication>

namespace lumvarde::review {

QCoro::Task<> UnavailableVisionJudge::run(support::CancellationToken)
{
    State skipped;
    skipped.kind = StateKind::skipped;
    //: auto-cut: the build has no vision judge to run
    skipped.skipReason =
        QCoreApplication::translate("VisionJudge", "The vision check is not available in this version.");
    if (!(m_state == skipped)) {
        m_state = skipped;
        Q_EMIT stateChanged();
    }
    co_return;
}

} // namespace lumvarde::review

#include "moc_UnavailableVisionJudge.cpp"
