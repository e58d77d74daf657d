#pragma once

#include <QStringView>

namespace lumvarde::support {

// `text` without the characters at either end for which `isBlank` holds.
template <typename IsBlank> [[nodiscard]] QStringView trimmedBy(QStringView text, IsBlank isBlank)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// `text` without the spaces and tabs at either end. Other white space (line breaks, no-break
// spaces) is kept: the callers read lines that are already split and treat the rest as content.
[[nodiscard]] inline QStringView trimmedSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace lumvarde::support
