#pragma once

#include "support/EditFolder.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumvarde::publish {

class PublishModel;

// The text overlay of a publishing model's thumbnail: puts the text block on the chosen picture,
// or, while the chosen one is the composed picture, on the one it was composed from, so texts
// never pile up. Drives the model's overlay run and makes the composed picture the thumbnail.
// Owned by the model; GUI thread only.
class ThumbnailOverlayComposer
{
public:
    explicit ThumbnailOverlayComposer(PublishModel &model);

    // The picture an overlay goes on (remembered, else the picture thumbnail.json records); none
    // when that is unknown. May read the record on the calling thread.
    [[nodiscard]] std::optional<QString> input() const;
    // A picture that may show what the cut removed since is refused without a run; the folder is
    // looked at on a worker first. Ignored while the overlay runs.
    QCoro::Task<> compose(QString main, QString accent, QString badge, QString side);
    // The chosen picture changed: the one under the last overlay is no longer the input.
    void forgetBase() { m_base.reset(); }

private:
    // What compose() checks before a run, read on a worker.
    struct Checked
    {
        std::optional<QString> input;
        bool olderThanCut = false;
        bool madeForAnotherCut = false;
        // thumbnail.json records a cut for the input.
        bool stamped = false;
    };
    [[nodiscard]] static std::optional<QString> inputIn(const support::EditFolder &folder,
                                                        const std::optional<QString> &chosen,
                                                        const std::optional<QString> &base);
    [[nodiscard]] static Checked check(const support::EditFolder &folder,
                                       const std::optional<QString> &chosen,
                                       const std::optional<QString> &base);
    [[nodiscard]] QString file(const QString &name) const;

    PublishModel &m_model;
    // The picture the last overlay was put on.
    std::optional<QString> m_base;
};

} // namespace lumvarde::publish
