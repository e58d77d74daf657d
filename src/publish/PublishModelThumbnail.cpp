// The thumbnail members of the publishing model: the pictures already in the edit folder, the
// cancellation of the thumbnail and text-overlay steps, and the record in thumbnail.json that ties
// a picture to the exact cut it was made for.

#include "publish/PublishModel.h"

#include "execution/Job.h"
#include "project/EDL.h"
#include "publish/FolderEntries.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// thumbnail.json of the folder as an object; none when missing, unreadable or no object.
std::optional<nlohmann::json> readThumbnailRecord(const QString &editDir)
{
    const QString path = editDir + u"/thumbnail.json"_s;
    const support::projectfile::Read read = support::projectfile::read(path, support::projectfile::record);
    if (!read.bytes) {
        if (read.refusal != support::projectfile::Refusal::none)
            qCWarning(Log::app).noquote() << read.message(path);
        return std::nullopt;
    }
    nlohmann::json record = support::jsonread::parseOrDiscard(*read.bytes);
    if (!record.is_object())
        return std::nullopt;
    return record;
}

bool isNonEmptyString(const nlohmann::json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

// What thumbnail.json says about the user's choice.
struct RecordedChoice
{
    enum class Kind { none, cleared, picture } kind = Kind::none;
    // The file name, for a picture.
    QString name;
};

RecordedChoice recordedChoice(const std::optional<nlohmann::json> &record)
{
    if (!record)
        return {};
    const auto chosen = record->find("chosen");
    if (chosen == record->end())
        return {};
    if (chosen->is_null())
        return {RecordedChoice::Kind::cleared, {}};
    if (!isNonEmptyString(*chosen))
        return {};
    const QString name = QString::fromStdString(chosen->get<std::string>());
    // Only a file of the folder itself: a name with a path in it is no choice of ours.
    if (name.contains(u'/') || name == u"."_s || name == u".."_s)
        return {};
    return {RecordedChoice::Kind::picture, name};
}

bool writeThumbnailRecord(const QString &editDir, const nlohmann::json &record)
{
    QString failure;
    try {
        const std::string text = record.dump(2) + '\n';
        if (const auto error = support::paths::writeFileAtomically(editDir + u"/thumbnail.json"_s,
                                                                   QByteArray::fromStdString(text)))
            failure = *error;
    } catch (const nlohmann::json::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        qCCritical(Log::engine).noquote() << "thumbnail record not written:" << Log::priv(failure);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> PublishModel::cutStamp(const QString &path)
{
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(path, support::projectfile::document);
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
}

QStringList PublishModel::scanCandidates() const
{
    QStringList names = folderEntries(m_editDir).value_or(QStringList());
    names.removeIf([](const QString &name) {
        return !name.startsWith(u"candidate_") || QFileInfo(name).suffix() != u"png";
    });
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(editFile(name));
    return paths;
}

void PublishModel::discoverThumbnail()
{
    const QStringList candidates = scanCandidates();
    if (!candidates.isEmpty()) {
        m_thumbnails->setCandidates(candidates);
        if (m_thumbnails->kind() != ThumbnailStepKind::Running)
            m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
    }
    const QString fallback = editFile(u"thumbnail.png"_s);
    const std::optional<QString> standIn = candidates.isEmpty() && support::paths::isNonEmptyFile(fallback)
                                               ? std::optional<QString>(fallback)
                                               : std::nullopt;

    std::optional<QString> choice;
    if (m_thumbnailURL && support::paths::isNonEmptyFile(*m_thumbnailURL)) {
        // A picture chosen in this run stays while it exists.
        choice = m_thumbnailURL;
    } else {
        const RecordedChoice recorded = recordedChoice(readThumbnailRecord(m_editDir));
        switch (recorded.kind) {
        case RecordedChoice::Kind::picture:
            if (support::paths::isNonEmptyFile(editFile(recorded.name))) {
                choice = editFile(recorded.name);
                break;
            }
            choice = standIn;
            setThumbnailNotice(
                standIn
                    //: Thumbnail notice; %1 is the chosen picture's file name, %2 the one shown instead
                    ? tr("The chosen thumbnail %1 is no longer in the project folder, so %2 is shown "
                         "instead.")
                          .arg(recorded.name, QFileInfo(*standIn).fileName())
                    //: Thumbnail notice; %1 is the chosen picture's file name
                    : tr("The chosen thumbnail %1 is no longer in the project folder. Choose another one.")
                          .arg(recorded.name));
            break;
        case RecordedChoice::Kind::cleared:
            break;
        case RecordedChoice::Kind::none:
            // A folder from before choices were recorded: its picture counts as chosen.
            choice = standIn;
            break;
        }
    }
    if (choice && thumbnailStaleForCut(*choice)) {
        // The choice may show what the cut removed since: the user picks again, with the old one
        // marked in the picking layout.
        setStaleThumbnail(choice);
        choice.reset();
        m_composeBase.reset();
    }
    // A safe-mode picture of an earlier cut is no longer offered for picking either.
    const QString safeMode = m_thumbnails->safeModeThumbnail();
    if (!safeMode.isEmpty() && thumbnailStaleForCut(safeMode))
        m_thumbnails->setSafeModeThumbnail({});
    setThumbnailURL(choice);
}

bool PublishModel::thumbnailStaleForCut(const QString &picture) const
{
    return YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(picture), m_editDir) ||
           thumbnailMadeForAnotherCut(picture);
}

void PublishModel::chooseThumbnail(const QString &path)
{
    if (path.isEmpty())
        return;
    const bool running = m_thumbnails->kind() == ThumbnailStepKind::Running;
    setStaleThumbnail(std::nullopt);
    setThumbnailNotice(std::nullopt);
    setThumbnailURL(path);
    // During a run thumbnail.json is the run's to write; the pick is recorded by the next one.
    if (running)
        return;
    (void)recordPickedCandidate(path, m_editDir);
    (void)recordChosenThumbnail(path, m_editDir);
}

void PublishModel::clearThumbnailChoice()
{
    const bool running = m_thumbnails->kind() == ThumbnailStepKind::Running;
    setThumbnailNotice(std::nullopt);
    m_composeBase.reset();
    setThumbnailURL(std::nullopt);
    if (!running)
        (void)recordChosenThumbnail(std::nullopt, m_editDir);
}

bool PublishModel::recordChosenThumbnail(const std::optional<QString> &picture, const QString &editDir)
{
    nlohmann::json chosen;
    if (picture) {
        const QFileInfo info(*picture);
        if (support::paths::canonicalFolderPath(info.absolutePath()) !=
            support::paths::canonicalFolderPath(editDir))
            return false;
        chosen = info.fileName().toStdString();
    }
    std::optional<nlohmann::json> record = readThumbnailRecord(editDir);
    if (!record)
        return false;
    (*record)["chosen"] = chosen;
    return writeThumbnailRecord(editDir, *record);
}

void PublishModel::cancelThumbnail()
{
    m_thumbnails->cancel();
    m_thumbnails->setJob(nullptr);
    if (m_thumbnails->kind() == ThumbnailStepKind::Running)
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Idle));
}

void PublishModel::cancelCompose()
{
    m_overlay->cancel();
    m_overlay->setJob(nullptr);
    if (m_overlay->kind() == StepKind::Running)
        m_overlay->settle(ComposeState(StepKind::Idle));
}

std::optional<QString> PublishModel::thumbnailCutStamp(const QString &picture) const
{
    const QString name = QFileInfo(picture).fileName();
    const std::optional<nlohmann::json> record = readThumbnailRecord(m_editDir);
    if (!record)
        return std::nullopt;
    const auto stamp = record->find("edl_sha256");
    if (stamp == record->end() || !isNonEmptyString(*stamp))
        return std::nullopt;
    const auto file = record->find("file");
    const bool describesPicture = file != record->end() && file->is_string() &&
                                  QString::fromStdString(file->get<std::string>()) == name;
    // The composed picture carries the text over the recorded picture: the same cut.
    if (!describesPicture && name != u"thumbnail_composed.png")
        return std::nullopt;
    return QString::fromStdString(stamp->get<std::string>());
}

bool PublishModel::thumbnailMadeForAnotherCut(const QString &picture) const
{
    const std::optional<QString> stamp = thumbnailCutStamp(picture);
    const std::optional<QString> edl = projectEDLPath();
    if (stamp) {
        if (!edl)
            return true;
        const std::optional<QString> current = cutStamp(*edl);
        return !current || *current != stamp->toLower();
    }
    if (!edl)
        return false;
    const std::optional<QByteArray> read =
        support::projectfile::readOrNone(*edl, support::projectfile::document);
    if (!read)
        return true;
    const QByteArray &bytes = *read;
    const auto decoded = project::EDL::decode(bytes);
    if (!decoded.ok())
        return true;
    return !decoded.value().audit.forceCutSpans.isEmpty() || !decoded.value().audit.redactSpans.isEmpty();
}

bool PublishModel::recordPickedCandidate(const QString &candidate, const QString &editDir)
{
    const QFileInfo info(candidate);
    if (support::paths::canonicalFolderPath(info.absolutePath()) !=
        support::paths::canonicalFolderPath(editDir))
        return false;
    const QString name = info.fileName();
    std::optional<nlohmann::json> record = readThumbnailRecord(editDir);
    if (!record)
        return false;
    const auto candidates = record->find("candidates");
    if (candidates == record->end() || !candidates->is_array() ||
        !std::all_of(candidates->begin(), candidates->end(),
                     [](const nlohmann::json &e) { return e.is_object(); }))
        return false;
    const auto entry = std::find_if(candidates->begin(), candidates->end(), [&name](const nlohmann::json &e) {
        const auto file = e.find("file");
        return file != e.end() && file->is_string() &&
               QString::fromStdString(file->get<std::string>()) == name;
    });
    if (entry == candidates->end())
        return false;

    // The stamp of the picture the engine put at the top never passes to another picture: the
    // picked one carries its own entry's stamp or none.
    const nlohmann::json picked = *entry;
    record->erase("edl_sha256");
    for (const auto &[key, value] : picked.items())
        (*record)[key] = value;
    if (const auto stamp = record->find("edl_sha256"); stamp != record->end() && !isNonEmptyString(*stamp))
        record->erase(stamp);
    (*record)["file"] = name.toStdString();
    return writeThumbnailRecord(editDir, *record);
}

std::optional<QString> PublishModel::thumbnailConsentHint() const
{
    if (const auto &consentNeeded = m_thumbnails->consentNeeded()) {
        //: #422: AI thumbnail blocked by missing consent; names the destination and the way to allow it
        return tr("Thumbnail not requested: %1 is not allowed yet. Choose AI generate in the thumbnail panel "
                  "and allow it.")
            .arg(consentNeeded->origin);
    }
    if (m_thumbnails->needsImages())
        return thumbnailNeedsImagesHint();
    return std::nullopt;
}

QString PublishModel::thumbnailNeedsImagesHint()
{
    //: #422: AI thumbnail blocked by the image switch; names the switch and where it is
    static const QString hint =
        tr("Thumbnail not requested: AI generate sends your reference portrait, and "
           "assistants may not receive images yet. Turn on “Assistant may send frames "
           "from the video” in Settings › Assistant.");
    return hint;
}

bool PublishModel::needsEmergencyThumbnailConfirmation() const
{
    return thumbnails::ThumbnailPublishGate::refusal(m_editDir, m_thumbnailURL, m_thumbnails->quality(),
                                                     false)
        .has_value();
}

} // namespace lumvarde::publish
