/*
 * Turns the readiness model's statuses into display rows for QML. The static functions decide the
 * order of the checks and the look of a single row, while the instance holds the model, relays its
 * change signal and builds the row maps afresh on each read. Nothing is cached, so a view is
 * current once it rereads after changed().
 */
#include "readiness/ReadinessChecklist.h"

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

const QList<ReadinessCheck> &ReadinessChecklist::rows()
{
    static const QList<ReadinessCheck> checks{ReadinessCheck::speechModel, ReadinessCheck::disk,
                                              ReadinessCheck::assistant};
    return checks;
}

ReadinessChecklist::Row ReadinessChecklist::row(ReadinessCheck check, const ReadinessStatus &status)
{
    Row row{check, readinesscheck::title(check), {}, false, status.line().value_or(QString())};
    switch (status.kind()) {
    case ReadinessStatus::Kind::ready:
        row.symbol = u"checkmark.circle.fill"_s;
        row.symbolAccented = true;
        break;
    case ReadinessStatus::Kind::needsAction:
        row.symbol = u"circle"_s;
        break;
    // The symbol stays empty here, which tells the view to draw its activity indicator, in the
    // accent colour.
    case ReadinessStatus::Kind::working:
    case ReadinessStatus::Kind::checking:
        row.symbolAccented = true;
        break;
    case ReadinessStatus::Kind::notApplicable:
        row.symbol = u"minus.circle"_s;
        break;
    }
    return row;
}

void ReadinessChecklist::setReadiness(ReadinessModel *readiness)
{
    if (m_readiness == readiness)
        return;
    // Drops the link to the previous model, which would otherwise go on triggering changed() here.
    // On the first call the connection is empty and this does nothing.
    disconnect(m_watch);
    m_readiness = readiness;
    if (readiness)
        m_watch = connect(readiness, &ReadinessModel::changed, this, &ReadinessChecklist::changed);
    Q_EMIT readinessChanged();
    Q_EMIT changed();
}

QVariantList ReadinessChecklist::rowsVariant() const
{
    QVariantList list;
    // No model set, or the model already destroyed: the list is empty.
    if (!m_readiness)
        return list;
    for (const ReadinessCheck check : rows()) {
        const Row r = row(check, m_readiness->status(check));
        const QString raw = readinesscheck::rawValue(check);
        list.append(QVariantMap{{u"check"_s, raw},
                                {u"identifier"_s, u"onboarding.readiness."_s + raw},
                                {u"title"_s, r.title},
                                {u"symbol"_s, r.symbol},
                                {u"symbolAccented"_s, r.symbolAccented},
                                {u"line"_s, r.line}});
    }
    return list;
}

bool ReadinessChecklist::showsIntro() const
{
    // Without a model the assistant counts as not ready, so the introduction shows.
    return !m_readiness || showsIntro(m_readiness->status(ReadinessCheck::assistant));
}

} // namespace lumvarde::readiness

#include "moc_ReadinessChecklist.cpp"
