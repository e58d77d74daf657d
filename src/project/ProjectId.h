#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <compare>

namespace lumvarde::project {

// Which project a row, a run or a held access belongs to. A project is the one kept in its edit
// folder, so its id is made from the folder exactly as the project's record names it, and two ids
// are the same project when their texts are equal. The id is not a path: nothing opens a file
// through it (ask the project for its folder). `text()` is its form in the library's index, in the
// sidebar and in the views' object names.
class ProjectId
{
public:
    ProjectId() = default;
    // The id whose text form is `text`, as the index and the views carry it.
    [[nodiscard]] static ProjectId fromText(const QString &text)
    {
        ProjectId id;
        id.m_text = text;
        return id;
    }

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] bool isEmpty() const { return m_text.isEmpty(); }

    friend bool operator==(const ProjectId &, const ProjectId &) = default;
    friend std::strong_ordering operator<=>(const ProjectId &a, const ProjectId &b)
    {
        return QString::compare(a.m_text, b.m_text) <=> 0;
    }
    friend size_t qHash(const ProjectId &id, size_t seed = 0) noexcept { return qHash(id.m_text, seed); }

private:
    QString m_text;
};

} // namespace lumvarde::project

Q_DECLARE_METATYPE(lumvarde::project::ProjectId)
