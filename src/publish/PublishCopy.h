#pragma once

#include "publish/CopyDraft.h"
#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace lumvarde::publish {

class CopyDraftWriter;

// The upload copy of the publish form (title, description and tags) and where it came from.
// youtube.md's copy fills the fields only while they hold no manual edits; otherwise it waits as
// the pending copy, and only when the file is another one than the fields came from (its text,
// else its modification time, differs) and not one the user declined. The copy the user typed is
// kept beside youtube.md as a draft while the fields differ from the file's copy, so that it
// survives a quit: written on a worker after every change, removed once the fields match the file
// again. GUI thread only; it reads no file itself: the owner reads the folder on a worker
// (readFolder()) and hands over what it found.
class PublishCopy : public QObject
{
    Q_OBJECT

public:
    using ParsedCopy = publish::ParsedCopy;

    // youtube.md and the draft as a worker read them from the folder.
    struct FolderRead
    {
        YoutubeMDParser::TextRead youtubeMd;
        std::optional<QDateTime> youtubeMdModified;
        // youtube.md is missing, or not newer than the cut.
        bool youtubeMdOlderThanCut = true;
        std::optional<CopyDraft> draft;
        QString draftRefusal;
    };

    explicit PublishCopy(support::EditFolder folder, QObject *parent = nullptr);
    ~PublishCopy() override;

    // Reads youtube.md and, with `withDraft`, the draft; off the GUI thread.
    [[nodiscard]] static FolderRead readFolder(const support::EditFolder &folder, bool withDraft);
    // Takes what readFolder() found: at the first read a draft of an earlier run comes back into
    // the fields; then the file's copy fills them or waits.
    void adopt(const FolderRead &read, bool first);
    // Takes youtube.md as readFolder() found it again; false when it could not be read (only the
    // warnings change).
    bool takeReload(const FolderRead &read);
    // Offers the copy of youtube.md as readFolder() found it without applying it, unless the file
    // is not newer than the cut.
    void offerCurrent(const FolderRead &read);
    void applyPending();
    // "Keep my changes": that state of the file is not offered again.
    void dismissPending();
    // Removes the draft (after an upload); the next change of a field writes it again.
    void dropDraft();
    // Copy that came from youtube.md whose file is gone or not newer than the cut.
    [[nodiscard]] bool staleForCut() const;
    [[nodiscard]] bool hasManualEdits() const;

    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &value);
    [[nodiscard]] const QString &description() const { return m_description; }
    void setDescription(const QString &value);
    [[nodiscard]] const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &value);
    [[nodiscard]] const std::optional<ParsedCopy> &pending() const { return m_pending; }
    void setPending(const std::optional<ParsedCopy> &value);
    [[nodiscard]] QVariant pendingValue() const;
    [[nodiscard]] bool cameFromYoutubeMd() const { return m_cameFromYoutubeMd; }
    // The title of the copy the fields came from was the engine's placeholder, left out.
    [[nodiscard]] bool titleLeftEmpty() const { return m_titleLeftEmpty; }
    [[nodiscard]] const std::optional<QDateTime> &sourceModified() const { return m_sourceModified; }
    // The placeholder texts, the refusals of youtube.md, the draft and thumbnail.json.
    [[nodiscard]] const QStringList &warnings() const { return m_warnings; }
    void refreshWarnings();

Q_SIGNALS:
    void titleChanged();
    void descriptionChanged();
    void tagsChanged();
    void pendingChanged();
    void cameFromYoutubeMdChanged();
    void sourceModifiedChanged();
    void hasManualEditsChanged();
    void warningsChanged();
    // The draft file was written or removed, and no further change waits.
    void draftSaved();

private:
    // The copy of youtube.md as read, noting why a file that is there was refused.
    [[nodiscard]] std::optional<ParsedCopy> takeYoutubeMd(const FolderRead &read);
    // Fills the fields from a copy and makes it the baseline of manual edits.
    void apply(const ParsedCopy &copy);
    void takeOrOffer(const ParsedCopy &copy);
    // Whether the copy was read from the same state of youtube.md as the fields' copy.
    [[nodiscard]] bool isFieldsSource(const ParsedCopy &copy) const;
    // Puts a draft of an earlier run back into the fields; false when there is none.
    bool restoreDraft(const CopyDraft *draft, const std::optional<ParsedCopy> &file);
    // After a change of a field: the warnings, then the draft.
    void changed();
    void saveDraft();
    [[nodiscard]] std::optional<QByteArray> draftBytes() const;
    void setLoaded(const QString &title, const QString &description, const QStringList &tags);
    void setCameFromYoutubeMd(bool value);
    void setSourceModified(const std::optional<QDateTime> &value);
    void noteEdits();

    support::EditFolder m_folder;
    QString m_title;
    QString m_description;
    QStringList m_tags;
    QString m_loadedTitle;
    QString m_loadedDescription;
    QStringList m_loadedTags;
    std::optional<ParsedCopy> m_pending;
    bool m_cameFromYoutubeMd = false;
    bool m_titleLeftEmpty = false;
    std::optional<QDateTime> m_sourceModified;
    std::optional<QString> m_sourceDigest;
    // The state of youtube.md whose copy the user declined with "Keep my changes".
    std::optional<QString> m_declinedDigest;
    // Why the last read of youtube.md refused the file (a pipe, a device, too large); empty otherwise.
    QString m_youtubeMdRefusal;
    QString m_draftRefusal;
    QStringList m_warnings;
    // While the fields are filled from a file, no draft is written for the change.
    bool m_filling = false;
    // Writes the drafts on a worker, the last one handed over winning; outlives the copy, so a
    // draft handed over just before the project closes still reaches the disk.
    std::shared_ptr<CopyDraftWriter> m_draftWriter;
    // The draft last handed over (none: the file removed); unset before the first.
    std::optional<std::optional<QByteArray>> m_lastDraft;
    bool m_draftDropped = false;
    bool m_lastHasManualEdits = false;
};

} // namespace lumvarde::publish
