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

namespace lumvarde {

namespace {

// thumbnail.json of the folder as an object; none when missing, unreadable or no object.
std::optional<nlohmann::json> readThumbnailRecord(const QString &editDir)
{
    const QString path = editDir + u"/thumbnail.json"_s;
    const projectfile::Read read = projectfile::read(path, projectfile::record);
    if (!read.bytes) {
        if (read.refusal != projectfile::Refusal::none)
            qCWarning(Log::app).noquote() << read.message(path);
        return std::nullopt;
    }
    nlohmann::json record = jsonread::parseOrDiscard(*read.bytes);
    if (!record.is_object())
        return std::nullopt;
    return record;
}

bool isNonEmptyString(const nlohmann::json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

} // namespace

std::optional<QString> PublishModel::cutStamp(const QString &path)
{
    const std::optional<QByteArray> bytes = projectfile::readOrNone(path, projectfile::document);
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
        setThumbnailCandidates(candidates);
        setThumbnailState(ThumbnailState(ThumbnailStepKind::Ready));
        return;
    }
    // A picture the user chose (a composed one, say) stays while it exists.
    if (m_thumbnailURL && paths::isNonEmptyFile(*m_thumbnailURL))
        return;
    const QString fallback = editFile(u"thumbnail.png"_s);
    setThumbnailURL(paths::isNonEmptyFile(fallback) ? std::optional<QString>(fallback) : std::nullopt);
}

void PublishModel::cancelThumbnail()
{
    if (m_thumbnailJob)
        m_thumbnailJob->cancelReader();
    setThumbnailJob(nullptr);
    raiseThumbnailToken();
    if (m_thumbnailState.kind() == ThumbnailStepKind::Running)
        setThumbnailState(ThumbnailState(ThumbnailStepKind::Idle));
}

void PublishModel::cancelCompose()
{
    if (m_composeJob)
        m_composeJob->cancelReader();
    setComposeJob(nullptr);
    raiseComposeToken();
    if (m_composeState.kind() == StepKind::Running)
        setComposeState(ComposeState(StepKind::Idle));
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
    const std::optional<QByteArray> read = projectfile::readOrNone(*edl, projectfile::document);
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
    if (paths::canonicalFolderPath(info.absolutePath()) != paths::canonicalFolderPath(editDir))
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

    QString failure;
    try {
        const std::string text = record->dump(2) + '\n';
        if (const auto error =
                paths::writeFileAtomically(editDir + u"/thumbnail.json"_s, QByteArray::fromStdString(text)))
            failure = *error;
    } catch (const nlohmann::json::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        qCCritical(Log::engine).noquote() << "thumbnail pick not recorded:" << Log::priv(failure);
        return false;
    }
    return true;
}

std::optional<QString> PublishModel::thumbnailConsentHint() const
{
    if (m_thumbnailConsentNeeded) {
        //: #422: AI thumbnail blocked by missing consent; names the destination and the way to allow it
        return tr("Thumbnail not requested: %1 is not allowed yet. Choose AI generate in the thumbnail panel "
                  "and allow it.")
            .arg(m_thumbnailConsentNeeded->origin);
    }
    if (m_thumbnailNeedsImages)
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
    return ThumbnailPublishGate::refusal(m_editDir, m_thumbnailURL, m_thumbnailQuality, false).has_value();
}

} // namespace lumvarde
