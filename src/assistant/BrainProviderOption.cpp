#include "assistant/BrainProviderOption.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde {

QString BrainProviderOption::title() const
{
    return QCoreApplication::translate("BrainProviderOption", m_title, "Assistant provider name in pickers");
}

QString BrainProviderOption::subtitle() const
{
    return QCoreApplication::translate("BrainProviderOption", m_subtitle,
                                       "Assistant provider line in pickers");
}

const QList<BrainProviderOption> &BrainProviderOption::all()
{
    static const QList<BrainProviderOption> options{
        {u"local"_s,
         QT_TR_NOOP("Local · Gemma 4"),
         QT_TR_NOOP("Runs 100 % on your computer · no API key"),
         {}},
        {u"claude"_s, QT_TR_NOOP("Claude Code"),
         QT_TR_NOOP("Claude subscription with Claude Code access · no API key"), u"claude"_s},
        {u"codex"_s, QT_TR_NOOP("Codex · GPT Astra"),
         QT_TR_NOOP("Your own ChatGPT or Codex access · no API key"), u"codex"_s},
        {u"gemini"_s, QT_TR_NOOP("Gemini CLI · Google"),
         QT_TR_NOOP("Your own Google account with Gemini CLI · no API key"), u"gemini"_s},
    };
    return options;
}

const QSet<QString> &BrainProviderOption::offeredProviders()
{
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (const auto &option : all())
            set.insert(option.id());
        return set;
    }();
    return ids;
}

std::optional<BrainProviderOption> BrainProviderOption::find(const QString &id)
{
    for (const auto &option : all()) {
        if (option.id() == id)
            return option;
    }
    return std::nullopt;
}

BrainProviderOption BrainProviderOption::option(const QString &id)
{
    return find(id).value_or(all().front());
}

} // namespace lumvarde
