#include "review/StoppedExportTexts.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// A step by its stored name, as a sentence names it; empty for a name this build does not know.
QString stepName(const QString &name, bool withArticle)
{
    if (name == u"render"_s)
        //: A step of the export: the video file
        return withArticle ? StoppedExportTexts::tr("the MP4") : StoppedExportTexts::tr("MP4");
    if (name == u"musicBed"_s)
        return withArticle ? StoppedExportTexts::tr("the music bed") : StoppedExportTexts::tr("music bed");
    if (name == u"master"_s)
        return withArticle ? StoppedExportTexts::tr("the ProRes master")
                           : StoppedExportTexts::tr("ProRes master");
    if (name == u"captions"_s)
        return withArticle ? StoppedExportTexts::tr("the captions") : StoppedExportTexts::tr("captions");
    if (name == u"englishSubtitles"_s)
        return withArticle ? StoppedExportTexts::tr("the English subtitles")
                           : StoppedExportTexts::tr("English subtitles");
    return {};
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &names, bool withArticle)
{
    QStringList words;
    for (const QString &name : names) {
        if (const QString word = stepName(name, withArticle); !word.isEmpty())
            words.append(word);
    }
    if (words.size() < 2)
        return words.join(QString());
    const QString last = words.takeLast();
    //: Joins the steps of an export: %1 is the steps before the last, %2 the last one
    return StoppedExportTexts::tr("%1 and %2").arg(words.join(u", "_s), last);
}

} // namespace

QString StoppedExportTexts::rowLabel(const project::StoppedExport &stopped)
{
    if (stopped.cause == project::StoppedExport::Cause::left)
        //: Project state label: an older build stopped the user's export when they left the project
        return QCoreApplication::translate("AppStore", "export stopped when you left");
    const QString undone = listed(stopped.undone, false);
    if (stopped.done.isEmpty() || undone.isEmpty())
        //: Project state label: quitting Lumvarde stopped the export
        return QCoreApplication::translate("AppStore", "export stopped when you quit");
    //: Project state label: quitting stopped the export after some of its steps; %1 is the steps left
    return QCoreApplication::translate("AppStore", "stopped when you quit: %1 to do").arg(undone);
}

QString StoppedExportTexts::notice(const project::StoppedExport &stopped, const QString &at)
{
    if (stopped.cause == project::StoppedExport::Cause::left)
        //: Notice on the review: an older build stopped the export when the user left the project; %1 is when
        return tr("The export was stopped when you left this project (%1).").arg(at);
    //: Notice on the review: quitting Lumvarde stopped the export; %1 is when
    QString text = tr("The export was stopped when you quit Lumvarde (%1).").arg(at);
    const QString done = listed(stopped.done, true);
    const QString undone = listed(stopped.undone, true);
    if (!done.isEmpty() && !undone.isEmpty())
        //: Notice on the review after a stopped export: %1 is the steps made, %2 those not made
        text += u' ' + tr("Done: %1. Stopped before it was made: %2.").arg(done, undone);
    return text;
}

} // namespace lumvarde::review
