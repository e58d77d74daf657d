#pragma once

#include <QList>

namespace lumvarde::support {

// One member of every row of a table, in the table's order: `tableColumn(kRows, &Row::code)`.
template <typename Rows, typename Row, typename T>
[[nodiscard]] QList<T> tableColumn(const Rows &rows, T Row::*member)
{
    QList<T> column;
    for (const Row &row : rows)
        column.append(row.*member);
    return column;
}

} // namespace lumvarde::support
