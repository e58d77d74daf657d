#pragma once

#include "cut/PauseListModel.h"
#include "cut/PauseMapModel.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the pause adjustment panel shows of a PauseMapModel: the summary of its silence pauses, the
// tiles of the frame strip with the selected one, every row, the error line of a refused write,
// and the keep switch of the selected pause. The rows are built once per change of the model's cut,
// on a worker from a copy of the cut (a long cut has thousands), and kept; the lists the views
// show are `rowModel` and `tileModel`. Until the first rows of a model are in, the panel is
// neither empty nor counts any pause. The selection is the panel's own and falls back to the
// first silence pause when it is stale.
class PauseAdjustPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::PauseMapModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString selectedPauseId READ selectedPauseId WRITE setSelectedPauseId NOTIFY changed)
    LUMVARDE_COMPUTED(QString, resolvedId)
    Q_PROPERTY(lumvarde::cut::PauseListModel *rowModel READ rowModel CONSTANT)
    Q_PROPERTY(lumvarde::cut::PauseListModel *tileModel READ tileModel CONSTANT)
    LUMVARDE_COMPUTED(bool, isEmpty)
    LUMVARDE_COMPUTED(bool, stripScrolls)
    LUMVARDE_COMPUTED(QString, pausesFoundText)
    LUMVARDE_COMPUTED(QString, keptCutText)
    // The shortest silence pause in the locale's notation; empty when there is none.
    LUMVARDE_COMPUTED(QString, shortestText)
    LUMVARDE_COMPUTED(bool, hasSelection)
    LUMVARDE_COMPUTED(bool, selectedKept)
    LUMVARDE_COMPUTED(QString, selectedKeepLabel)
    LUMVARDE_COMPUTED(bool, errorShown)
    LUMVARDE_COMPUTED(QString, errorText)
    LUMVARDE_COMPUTED(bool, bannerShown)
    LUMVARDE_COMPUTED(QString, bannerLabel)
    // The banner's spans, keyed by their times (see PauseRowText::bannerSpans).
    Q_PROPERTY(lumvarde::ui::RecordListModel *bannerSpans READ bannerSpans CONSTANT)

public:
    explicit PauseAdjustPresenter(QObject *parent = nullptr);

    [[nodiscard]] PauseMapModel *model() const { return m_model; }
    [[nodiscard]] PauseListModel *rowModel() const { return m_rowModel; }
    [[nodiscard]] PauseListModel *tileModel() const { return m_tileModel; }
    [[nodiscard]] ui::RecordListModel *bannerSpans() const { return m_bannerSpans; }
    void setModel(PauseMapModel *model);
    [[nodiscard]] const QString &selectedPauseId() const { return m_selectedPauseId; }
    void setSelectedPauseId(const QString &id);

    // The silence pauses, in order; fillers and other reasons stay in the row list only.
    [[nodiscard]] static QList<PauseMapModel::PauseRow> stripRows(const QList<PauseMapModel::PauseRow> &rows);
    // The selected id when a strip row has it, else the first strip row's, else none.
    [[nodiscard]] static QString resolvedSelection(const QString &selected,
                                                   const QList<PauseMapModel::PauseRow> &strip);

    // Every record of the row and tile lists at once, for callers outside the views.
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QVariantList tiles() const;

    // A tile pressed: selects its pause.
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void setKeep(const QString &id, bool keep);
    // The summary's switch: acts on the resolved selection, nothing when none resolves.
    Q_INVOKABLE void setSelectedKeep(bool keep);
    // A banner span's button: cuts the passage the engine kept, or keeps it again.
    Q_INVOKABLE void setSpanCut(const QString &id, bool cut);

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    // Builds the rows of the model's cut again, on a worker, and hands them to the lists.
    void reload();
    // The rows built for the model's latest cut.
    void take(QList<PauseMapModel::PauseRow> rows, QList<PauseMapModel::PauseRow> strip);
    // Hands the rows and the resolved selection to the lists.
    void publish();
    [[nodiscard]] std::optional<PauseMapModel::PauseRow> selectedRow() const;

    QPointer<PauseMapModel> m_model;
    QString m_selectedPauseId;
    QList<PauseMapModel::PauseRow> m_rows;
    QList<PauseMapModel::PauseRow> m_strip;
    // Whether the rows are those of the model's cut (none before the first are built).
    bool m_loaded = false;
    // The latest building of the rows asked for; an older one that ends later is dropped.
    quint64 m_building = 0;
    PauseListModel *m_rowModel;
    PauseListModel *m_tileModel;
    ui::RecordListModel *m_bannerSpans;
};

} // namespace lumvarde::cut
