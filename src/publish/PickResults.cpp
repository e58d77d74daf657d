/*
 * Presents the outcome of the thumbnail run, mostly worked out on demand from the publishing
 * model. Two things are kept: the row model and the set of candidates last found to be of an
 * earlier cut. Each `changed` refills the rows from that set at once and starts a new look on a
 * worker, which refills them again if its answer differs. Getters that read the model fall back to
 * an empty or default value without one.
 */
#include "publish/PickResults.h"

#include "execution/EngineFailurePresentation.h"
#include "publish/CutStamp.h"
#include "publish/ThumbnailPickViewModel.h"
#include "support/Detach.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

using StepKind = PublishModel::ThumbnailStepKind;

} // namespace

// The names listed here are the keys `candidates` puts into each map, so a field added to one
// belongs in the other. The rows stay unfilled until the first `changed`.
PickResults::PickResults(ThumbnailPickViewModel *pick)
    : PickSection(pick),
      m_candidateList(new ui::RecordListModel(
          {u"path"_s, u"fileName"_s, u"scored"_s, u"similarity"_s, u"weak"_s, u"unchecked"_s, u"earlier"_s},
          u"path"_s, this))
{
    connect(this, &PickSection::changed, this, [this] {
        // Filled before the look starts, so new candidates and scores show without waiting for the
        // disk; the "earlier" notes may lag until the look ends.
        m_candidateList->setRecords(candidates());
        lookForEarlierCandidates();
    });
}

void PickResults::lookForEarlierCandidates()
{
    // Raised before the empty check, so a look still running is outdated even when the list has
    // just become empty; it would otherwise put old paths back into `m_earlier`.
    const quint64 look = ++m_looks;
    const QStringList files = model() ? model()->thumbnailCandidates() : QStringList();
    if (files.isEmpty()) {
        m_earlier.clear();
        return;
    }
    // The model exists here, because without one the list is empty and the method has returned.
    support::detach(doLookForEarlierCandidates(look, files, model()->folder()));
}

// The list and folder are taken by value, as the coroutine outlives the call that started it and
// references would dangle.
QCoro::Task<> PickResults::doLookForEarlierCandidates(quint64 look, QStringList files,
                                                      support::EditFolder folder)
{
    // The object may be destroyed while the worker reads, so it is watched through a `QPointer`,
    // and the worker's lambda captures only copies, not `this`.
    QPointer<PickResults> self = this;
    // Each candidate's record and the cut are read on a worker.
    QFuture<QSet<QString>> looking = QtConcurrent::run([files, folder] {
        QSet<QString> earlier;
        for (const QString &file : files) {
            if (CutStamp::staleForCut(file, folder))
                earlier.insert(file);
        }
        return earlier;
    });
    QSet<QString> earlier = co_await looking;
    // `self` has to be tested before its members are touched. A look that was overtaken is
    // dropped: if look 4 ends after look 5 was started, `m_looks` is 5 and its answer is ignored.
    // An unchanged set leaves the rows alone.
    if (!self || look != self->m_looks || earlier == self->m_earlier)
        co_return;
    self->m_earlier = std::move(earlier);
    self->m_candidateList->setRecords(self->candidates());
}

PickResults::RunRow PickResults::runRow() const
{
    if (!model())
        return RunRow::None;
    switch (model()->thumbnails()->kind()) {
    case StepKind::Running:
        return RunRow::Running;
    case StepKind::Ready:
        // A run can be ready without any candidates, and then no row is shown.
        return model()->thumbnailCandidates().isEmpty() ? RunRow::None : RunRow::Candidates;
    case StepKind::Skipped:
        return RunRow::Skipped;
    case StepKind::Failed:
        return RunRow::Failed;
    case StepKind::Idle:
        break;
    }
    return RunRow::None;
}

QString PickResults::failedText() const
{
    // A failed step may carry no error, and the text is then empty instead of reading one that is
    // not there.
    if (!model() || model()->thumbnails()->kind() != StepKind::Failed || !model()->thumbnailState().error())
        return {};
    return model()->thumbnailState().error()->description();
}

QString PickResults::skippedHeadline() const
{
    // Only the hint chooses between the two texts, here and in `skippedDetail`; the step's kind is
    // not looked at. The text therefore means something only while `runRow` gives `Skipped`.
    if (model() && model()->thumbnails()->noKeyHint())
        return ThumbnailPickViewModel::tr("OPENROUTER_API_KEY missing: image generation skipped");
    return ThumbnailPickViewModel::tr("Face gate skipped: dependencies missing");
}

QString PickResults::skippedDetail() const
{
    if (model() && model()->thumbnails()->noKeyHint())
        return ThumbnailPickViewModel::tr(
            "Settings → Image gen → enter the OpenRouter key, then click again. Or use safe mode for zero "
            "drift.");
    return ThumbnailPickViewModel::tr(
        "A single thumbnail was written (no ranking). Check it before uploading, or use safe mode for "
        "zero drift.");
}

QVariantList PickResults::candidates() const
{
    QVariantList list;
    if (!model())
        return list;
    const QStringList files = model()->thumbnailCandidates();
    const QList<double> scores = model()->thumbnailScores();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The score list can be shorter than the file list: with three files and two scores the
        // third gets NaN, which stands for no score and keeps the index within the list.
        const double score = i < scores.size() ? scores[i] : std::nan("");
        // Decides three fields together: with a text the row is scored and may be weak; without
        // one it is neither and carries the "unchecked" note instead.
        const std::optional<QString> similarity = ThumbnailPickViewModel::similarityText(score);
        list.append(QVariantMap{
            {u"path"_s, files[i]},
            {u"fileName"_s, QFileInfo(files[i]).fileName()},
            {u"scored"_s, similarity.has_value()},
            {u"similarity"_s, similarity.value_or(QString())},
            {u"weak"_s, similarity.has_value() && ThumbnailPickViewModel::isWeakMatch(score)},
            //: Caption of an AI thumbnail candidate whose face the face check could not compare
            {u"unchecked"_s, similarity ? QString() : ThumbnailPickViewModel::tr("Face not checked")},
            // A candidate of an earlier cut may show what was removed since: it says so before it is
            // picked, as the upload would refuse it.
            {u"earlier"_s, m_earlier.contains(files[i])
                               //: Caption of an AI thumbnail candidate made before the cut last changed
                               ? ThumbnailPickViewModel::tr("Made for an earlier cut")
                               : QString()}});
    }
    return list;
}

QString PickResults::safeModeThumbnail() const
{
    return model() ? model()->thumbnails()->safeModeThumbnail() : QString();
}

QString PickResults::qualityLabel() const
{
    return model() ? label(model()->thumbnails()->quality()) : QString();
}

bool PickResults::qualityEmergency() const
{
    return model() && model()->thumbnails()->quality() == thumbnails::ThumbnailQuality::emergency;
}

QString PickResults::qualityAdvice() const
{
    // Uses the same test as the flag, so the advice appears exactly when `qualityEmergency` is
    // true.
    if (!qualityEmergency())
        return {};
    return ThumbnailPickViewModel::tr(
        "The AI image path was unavailable, so a fallback thumbnail was composited. Check the image model "
        "and the OpenRouter key in Settings › Image Gen before publishing.",
        "Thumbnail emergency-tier advice");
}

QStringList PickResults::warnings() const
{
    return model() ? model()->thumbnailWarnings() : QStringList();
}

// Asked of the pick and not derived from the quality tier here, so the two can differ.
bool PickResults::emergencyConfirmationNeeded() const
{
    return pick()->emergencyConfirmationNeeded();
}

} // namespace lumvarde::publish

#include "moc_PickResults.cpp"
