#include "assistant/AssistantConsentScope.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::AssistantConsentScope {

QList<Feature> features(const QString &provider, const QString &thumbnailProvider)
{
    if (provider == u"openrouter"_s) {
        if (thumbnailProvider == u"openrouter"_s)
            return {Feature::aiThumbnail};
        return {};
    }
    if (provider == u"imagegen"_s)
        return {Feature::aiThumbnail};
    if (provider == u"voice"_s)
        return {};
    return {Feature::visionCheck, Feature::copilot, Feature::publishCopy, Feature::englishSubtitles};
}

QString line(Feature feature)
{
    switch (feature) {
    case Feature::visionCheck:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• Vision check: video frames and transcript excerpts",
                                           "Consent wording: what the vision check sends");
    case Feature::copilot:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• Copilot: transcript excerpts, project context and video frames",
                                           "Consent wording: what the Copilot sends");
    case Feature::publishCopy:
        return QCoreApplication::translate(
            "AssistantConsentScope", "• Title, description and tags: transcript excerpts and project context",
            "Consent wording: what the title, description and tags generation sends");
    case Feature::aiThumbnail:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• AI thumbnail: image prompt and your reference portrait",
                                           "Consent wording: what the AI thumbnail sends");
    case Feature::englishSubtitles:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• English subtitles: subtitle text and glossary",
                                           "Consent wording: what the English subtitles send");
    }
    return {};
}

} // namespace lumvarde::AssistantConsentScope
