#pragma once
// The problems report as a table, for a sortable view.
#include "app/model/problemreport.h"

#include <QAbstractTableModel>
#include <vector>

namespace zeq {

class TProblemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColEvents, ColSessions, ColMachines, ColType, ColTitle, ColSignature, ColVersions, ColFirst, ColLast,
                  ColumnCount };
    // The value a column sorts by: a number for counts and times, text otherwise.
    static constexpr int SortRole = Qt::UserRole;

    explicit TProblemTableModel(QObject* parent = nullptr);

    // Replaces the rows with the report's problems, most events first.
    void SetReport(const TProblemReport& report);
    const TProblem& Problem(int row) const { return FProblems.at(static_cast<std::size_t>(row)); }
    // Whether the Machines column means anything (some observation named its machine).
    bool MachinesKnown() const { return FMachinesKnown; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "Error", "Exception"; other types as their number.
    static QString TypeText(TZEQ_EventLogType type);
    // "Designer 1.0.1.0 (3), Checker ? (1)": ? for a version or program not known.
    static QString VersionsText(const TProblem& problem);

private:
    std::vector<TProblem> FProblems;
    bool FMachinesKnown = false;
};

}  // namespace zeq
