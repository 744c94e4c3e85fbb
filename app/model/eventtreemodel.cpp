#include "app/model/eventtreemodel.h"

#include <QColor>
#include <cmath>

namespace zeq {

namespace {
// internalId of an index: 0 for day rows; for session rows the address of
// their day node; for event rows the address of their session node with the
// low bit set. Node vectors do not change between rebuilds, so the addresses
// hold for as long as the indexes do.
constexpr quintptr kEventTag = 1;
}  // namespace

TNodeKind NodeKind(const TLogNodeData& node)
{
    if (node.LogSession)
        return TNodeKind::Session;
    if (node.LogEvent)
        return TNodeKind::Event;
    return TNodeKind::Day;
}

TEventTreeModel::TEventTreeModel(QObject* parent, const TFormatSettings& settings)
    : QAbstractItemModel(parent), FSettings(settings)
{
}

int TEventTreeModel::GetDayNode(TDateTime aDay)
{
    for (std::size_t row = 0; row < FDays.size(); ++row) {
        const TLogNodeData& d = FDays[row].Data;
        if (!d.LogSession && !d.LogEvent && d.DayDate == aDay)
            return static_cast<int>(row);
    }
    DayNode day;
    day.Data.DayDate = aDay;
    FDays.push_back(std::move(day));
    return static_cast<int>(FDays.size() - 1);
}

void TEventTreeModel::BuildEventTree(const TLogSessionList& sessions)
{
    beginResetModel();
    FDays.clear();
    for (const auto& session : sessions) {
        const int dayRow = GetDayNode(std::trunc(session->FSessionStart));
        DayNode& day = FDays[static_cast<std::size_t>(dayRow)];
        SessionNode node;
        node.Data.LogSession = session.get();
        node.DayRow = dayRow;
        node.Row = static_cast<int>(day.Sessions.size());
        if (session->FExceptionCount > 0 || session->FErrorCount > 0)
            day.Data.HasErrors = true;
        node.Events.resize(session->FEvents.size());
        for (std::size_t i = 0; i < session->FEvents.size(); ++i)
            node.Events[i].LogEvent = session->FEvents[i].get();
        day.Sessions.push_back(std::move(node));
    }
    endResetModel();
}

void TEventTreeModel::Clear()
{
    beginResetModel();
    FDays.clear();
    endResetModel();
}

const TLogNodeData* TEventTreeModel::NodeData(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const quintptr id = index.internalId();
    const auto row = static_cast<std::size_t>(index.row());
    if (id == 0)
        return &FDays[row].Data;
    if (id & kEventTag)
        return &reinterpret_cast<const SessionNode*>(id & ~kEventTag)->Events[row];
    return &reinterpret_cast<const DayNode*>(id)->Sessions[row].Data;
}

QModelIndex TEventTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return static_cast<std::size_t>(row) < FDays.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    const quintptr id = parent.internalId();
    if (id & kEventTag)
        return {};  // events have no children
    if (id == 0) {
        const DayNode& day = FDays[static_cast<std::size_t>(parent.row())];
        if (static_cast<std::size_t>(row) >= day.Sessions.size())
            return {};
        return createIndex(row, column, reinterpret_cast<quintptr>(&day));
    }
    const SessionNode& session = reinterpret_cast<const DayNode*>(id)->Sessions[static_cast<std::size_t>(parent.row())];
    if (static_cast<std::size_t>(row) >= session.Events.size())
        return {};
    return createIndex(row, column, reinterpret_cast<quintptr>(&session) | kEventTag);
}

QModelIndex TEventTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    if (id == 0)
        return {};
    if (id & kEventTag) {
        const auto* session = reinterpret_cast<const SessionNode*>(id & ~kEventTag);
        return createIndex(session->Row, 0, reinterpret_cast<quintptr>(&FDays[static_cast<std::size_t>(session->DayRow)]));
    }
    const auto* day = reinterpret_cast<const DayNode*>(id);
    return createIndex(static_cast<int>(day - FDays.data()), 0, quintptr(0));
}

int TEventTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(FDays.size());
    if (parent.column() != 0)
        return 0;
    const quintptr id = parent.internalId();
    if (id & kEventTag)
        return 0;
    if (id == 0)
        return static_cast<int>(FDays[static_cast<std::size_t>(parent.row())].Sessions.size());
    return static_cast<int>(
        reinterpret_cast<const DayNode*>(id)->Sessions[static_cast<std::size_t>(parent.row())].Events.size());
}

int TEventTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QString TEventTreeModel::SessionDateText(TDateTime value) const
{
    return value == NoSessionDate ? QString() : DateTimeToStr(value, FSettings);
}

QString TEventTreeModel::CellText(const TLogNodeData& node, int column) const
{
    switch (NodeKind(node)) {
    case TNodeKind::Day:
        return column == ColEventDate ? FormatDateTime(u"ddd dd mmm", node.DayDate, FSettings) : QString();
    case TNodeKind::Session: {
        if (column == ColEventDate)
            return QStringLiteral("Session");
        if (column != ColMessage)
            return {};
        const bool noStart = node.LogSession->FSessionStart == NoSessionDate;
        const bool noEnd = node.LogSession->FSessionEnd == NoSessionDate;
        if (noStart && noEnd)
            return QStringLiteral("No session start or end dates");
        if (noEnd)
            return QStringLiteral("No session end date");
        if (noStart)
            return QStringLiteral("No session start date");
        return {};
    }
    case TNodeKind::Event:
        switch (column) {
        case ColEventDate:
            return DateTimeToStr(node.LogEvent->EventDate(), FSettings);
        case ColEventType:
            switch (node.LogEvent->ZEQ_EventLogType()) {
            case eltInformation: return QStringLiteral("Inf");
            case eltWarning: return QStringLiteral("Warn");
            case eltError: return QStringLiteral("Err");
            case eltException: return QStringLiteral("Except");
            default: return {};
            }
        case ColMessage:
            return node.LogEvent->Title();
        default:
            return {};
        }
    }
    return {};
}

std::optional<int> TEventTreeModel::CellColor(const TLogNodeData& node, int column) const
{
    switch (NodeKind(node)) {
    case TNodeKind::Session:
        if (column == ColEventDate && (node.LogSession->FExceptionCount > 0 || node.LogSession->FErrorCount > 0))
            return kColorRed;
        break;
    case TNodeKind::Event:
        if (column == ColEventType) {
            const TZEQ_EventLogType type = node.LogEvent->ZEQ_EventLogType();
            if (type == eltError || type == eltException)
                return kColorRed;
            if (type == eltWarning)
                return kColorOlive;
        }
        break;
    case TNodeKind::Day:
        if (column == ColEventDate && node.HasErrors)
            return kColorRed;
        break;
    }
    return std::nullopt;
}

QVariant TEventTreeModel::data(const QModelIndex& index, int role) const
{
    const TLogNodeData* node = NodeData(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*node, index.column());
    case Qt::ForegroundRole:
    case ColorNumberRole: {
        const std::optional<int> color = CellColor(*node, index.column());
        if (!color)
            return {};
        if (role == ColorNumberRole)
            return *color;
        return QColor(*color & 0xFF, (*color >> 8) & 0xFF, (*color >> 16) & 0xFF);
    }
    default:
        return {};
    }
}

QVariant TEventTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColEventDate: return QStringLiteral("Event date");
    case ColEventType: return QStringLiteral("Event Type");
    case ColMessage: return QStringLiteral("Message");
    default: return {};
    }
}

Qt::ItemFlags TEventTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (NodeKind(*NodeData(index)) == TNodeKind::Event)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

}  // namespace zeq
