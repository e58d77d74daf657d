#pragma once

#include "assistant/AssistantDestination.h"
#include "execution/EngineError.h"
#include "support/EditFolder.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace lumvarde::publish {

class PublishModel;

// The runs that make a publishing model's thumbnail pictures: AI candidates behind the consent
// gate with the on-device face ranking, and the safe-mode picture from the real portrait. Drives
// the model's thumbnail run; every run applies results only while the guard it began with is
// current. Owned by the model; GUI thread only.
class ThumbnailGeneration
{
public:
    explicit ThumbnailGeneration(PublishModel &model);

    QCoro::Task<> faceGateRun(QString referencePortrait, std::optional<int> episode);
    QCoro::Task<> safeModeRun(QString referencePortrait, std::optional<QString> background,
                              std::optional<int> episode, thumbnails::ThumbnailQuality tier);
    // The AI candidates in the edit folder, sorted by name.
    [[nodiscard]] static QStringList candidatesIn(const QString &editDir);

private:
    // What a run reads from the folder before it starts, on a worker: the episode (the one given,
    // else the folder's) and the stamp of the cut, when there is one.
    struct RunFacts
    {
        std::optional<int> episode;
        bool hasCut = false;
        std::optional<QString> cutStamp;
    };
    [[nodiscard]] static RunFacts readRunFacts(const support::EditFolder &folder, std::optional<int> episode);
    [[nodiscard]] bool refusesRun(const assistant::AssistantDestination &destination, bool onDevice) const;
    void noteRefusal(const assistant::AssistantDestination &destination, bool onDevice);
    // Ends the thumbnail run as failed with `error`.
    void fail(const execution::EngineError &error);
    // Ends the thumbnail run as refused by the app, saying why.
    void refuse(const QString &reason);
    [[nodiscard]] QString file(const QString &name) const;

    PublishModel &m_model;
};

} // namespace lumvarde::publish
