/*
 * Shows a TProblemReport as a flat table. SetReport copies the report's sorted problems and its
 * machines flag, and data reads them back by row and column. DisplayRole gives text, SortRole
 * gives numbers and TDateTime values for counts and dates, and every cell's tooltip is the
 * problem's example detail.
 */
#include "app/model/problemtablemodel.h"

#include "platform/datetime.h"

#include <QStringList>

namespace zeq {

TProblemTableModel::TProblemTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TProblemTableModel::SetReport(const TProblemReport& report)
{
    // Bracketing the copy with a reset makes attached views drop their old rows; the model keeps
    // its own vector, so the report may change afterwards.
    beginResetModel();
    FProblems = report.Problems();
    FMachinesKnown = report.MachinesKnown();
    endResetModel();
}

int TProblemTableModel::rowCount(const QModelIndex& parent) const
{
    // Only the top level has rows; a valid parent has no children, which keeps the table flat for
    // views and proxies.
    return parent.isValid() ? 0 : static_cast<int>(FProblems.size());
}

int TProblemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TProblemTableModel::TypeText(TZEQ_EventLogType type)
{
    switch (type) {
    case eltError: return QStringLiteral("Error");
    case eltException: return QStringLiteral("Exception");
    case eltWarning: return QStringLiteral("Warning");
    case eltInformation: return QStringLiteral("Information");
    }
    return QString::number(static_cast<int>(type));
}

QString TProblemTableModel::VersionsText(const TProblem& problem)
{
    QStringList parts;
    for (const TProblemVersion& v : problem.Versions)
        parts << QStringLiteral("%1 %2 (%3)")
                     .arg(v.Program.isEmpty() ? QStringLiteral("?") : v.Program,
                          v.Version.isEmpty() ? QStringLiteral("?") : v.Version)
                     .arg(v.Events);
    return parts.join(QStringLiteral(", "));
}

QVariant TProblemTableModel::data(const QModelIndex& index, int role) const
{
    // Guards rows past the end, since Problem uses at(), which throws.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TProblem& p = Problem(index.row());
    const auto column = static_cast<Column>(index.column());
    // Checked before the column, so every column shows the example as its tooltip.
    if (role == Qt::ToolTipRole)
        return p.Example;
    if (role == Qt::TextAlignmentRole && (column == ColEvents || column == ColSessions || column == ColMachines))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    const bool sort = role == SortRole;
    switch (column) {
    case ColEvents: return sort ? QVariant(qint64(p.Events)) : QVariant(QString::number(p.Events));
    case ColSessions: return sort ? QVariant(qint64(p.Sessions)) : QVariant(QString::number(p.Sessions));
    case ColMachines:
        // When no observation named a machine, the cell stays blank and sorts as 0.
        if (!FMachinesKnown)
            return sort ? QVariant(qint64(0)) : QVariant(QString());
        return sort ? QVariant(qint64(p.Machines)) : QVariant(QString::number(p.Machines));
    // Text columns give the same string for both roles, so they sort by text.
    case ColType: return TypeText(p.Key.Type);
    case ColTitle: return p.Key.Title;
    case ColSignature: return p.Key.Signature;
    case ColVersions: return VersionsText(p);
    case ColFirst: return sort ? QVariant(p.First) : QVariant(DateTimeToStr(p.First, ProcessFormatSettings()));
    case ColLast: return sort ? QVariant(p.Last) : QVariant(DateTimeToStr(p.Last, ProcessFormatSettings()));
    case ColumnCount: break;
    }
    return {};
}

QVariant TProblemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Captions follow the Column order. Sections outside it get an empty caption, and other roles
    // or vertical headers go to the base class.
    static const char* const kCaptions[ColumnCount] = {"Events",    "Sessions", "Machines",   "Type",      "Title",
                                                       "Signature", "Versions", "First seen", "Last seen"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kCaptions[section]) : QString();
}

}  // namespace zeq
