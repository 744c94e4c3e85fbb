#pragma once
// The three-level tree of a read log file: one node per day on which a
// session started, its sessions below it, their events below them. Nodes keep
// only their record; texts and colours are computed when a cell asks.
#include "app/model/logsession.h"
#include "platform/datetime.h"

#include <QAbstractItemModel>
#include <optional>
#include <vector>

namespace zeq {

struct TLogNodeData {
    TDateTime DayDate = 0;  // day nodes: the day; others 0
    bool HasErrors = false; // day nodes: a session under it has errors or exceptions
    TLogSession* LogSession = nullptr;  // session nodes
    TLogEvent* LogEvent = nullptr;      // event nodes
};

enum class TNodeKind { Day, Session, Event };
TNodeKind NodeKind(const TLogNodeData& node);

// Colour numbers: bytes red, green, blue from the lowest.
inline constexpr int kColorRed = 255;
inline constexpr int kColorOlive = 32896;

class TEventTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        // The colour number of a cell, or no value for the normal colour.
        ColorNumberRole = Qt::UserRole + 1,
    };
    enum Column { ColEventDate = 0, ColEventType = 1, ColMessage = 2, ColumnCount = 3 };

    explicit TEventTreeModel(QObject* parent = nullptr, const TFormatSettings& settings = ProcessFormatSettings());

    // Replaces every node with the tree of `sessions`, which must outlive the
    // tree (or the next Clear or BuildEventTree).
    void BuildEventTree(const TLogSessionList& sessions);
    void Clear();

    const TLogNodeData* NodeData(const QModelIndex& index) const;
    QString CellText(const TLogNodeData& node, int column) const;
    std::optional<int> CellColor(const TLogNodeData& node, int column) const;
    // What the session-detail labels show: empty for a date no event set.
    QString SessionDateText(TDateTime value) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct SessionNode {
        TLogNodeData Data;
        int DayRow = 0;
        int Row = 0;
        std::vector<TLogNodeData> Events;
    };
    struct DayNode {
        TLogNodeData Data;
        std::vector<SessionNode> Sessions;
    };

    // Row of the day node for aDay, created as the last top-level node when missing.
    int GetDayNode(TDateTime aDay);

    const TFormatSettings& FSettings;
    std::vector<DayNode> FDays;
};

}  // namespace zeq
