/*
 * Keeps a copy of the readiness model's current cut blocker and derives the strip's symbol, text
 * and button from it. Each change of the model leads to update(), which replaces the copy and
 * notifies the views only when the blocker differs. A press of the button goes through fix() to
 * the handler given at construction.
 */
#include "readiness/ReadinessBannerModel.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

ReadinessBannerModel::ReadinessBannerModel(ReadinessModel *readiness, FixHandler handler, QObject *parent)
    : QObject(parent), m_readiness(readiness), m_handler(std::move(handler))
{
    // Without a model nothing is connected and update() finds no blocker, so the strip stays
    // hidden.
    if (readiness)
        connect(readiness, &ReadinessModel::changed, this, &ReadinessBannerModel::update);
    update();
}

void ReadinessBannerModel::update()
{
    auto blocker = m_readiness ? m_readiness->cutBlocker() : std::nullopt;
    if (blocker == m_blocker)
        return;
    m_blocker = std::move(blocker);
    Q_EMIT changed();
}

QString ReadinessBannerModel::symbol() const
{
    return m_blocker && m_blocker->check == ReadinessCheck::speechModel ? u"arrow.down.circle.fill"_s
                                                                        : u"exclamationmark.circle.fill"_s;
}

QString ReadinessBannerModel::text() const
{
    if (!m_blocker)
        return {};
    return QCoreApplication::translate("ReadinessBanner", "%1: %2",
                                       "Readiness banner: row title and its status line")
        .arg(readinesscheck::title(m_blocker->check), m_blocker->status.line().value_or(QString()));
}

bool ReadinessBannerModel::hasFix() const
{
    return m_blocker && m_blocker->status.is(ReadinessStatus::Kind::needsAction) && m_blocker->status.fix();
}

QString ReadinessBannerModel::fixLabel() const
{
    return hasFix() ? m_blocker->status.fix()->label() : QString();
}

void ReadinessBannerModel::fix()
{
    // Checked again because the blocker may have gone since the button was drawn; calling an empty
    // std::function would throw.
    if (hasFix() && m_handler)
        m_handler(*m_blocker->status.fix());
}

} // namespace lumvarde::readiness

#include "moc_ReadinessBannerModel.cpp"
