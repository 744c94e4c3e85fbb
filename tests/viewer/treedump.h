#pragma once
// The tree a model shows, as text, for comparing whole trees in tests.
#include "app/model/eventtreemodel.h"

#include <string>

namespace zeq::test {

// "day/session/event title" of an event row; "none" for no row. The session
// is shown by the first character of its GUID (after a brace).
inline std::string DescribeEvent(const TEventTreeModel& model, const QModelIndex& event)
{
    if (!event.isValid())
        return "none";
    const QModelIndex session = event.parent();
    return model.CellText(*model.NodeData(session.parent()), 0).toStdString() + "/" +
           model.NodeData(session)->LogSession->SessionGUID().left(2).remove(QLatin1Char('{')).toStdString() + "/" +
           model.NodeData(event)->LogEvent->Title().toStdString();
}

// Every event row in tree order, each followed by ";".
inline std::string DumpTree(const TEventTreeModel& model)
{
    std::string out;
    for (int d = 0; d < model.rowCount(); ++d) {
        const QModelIndex day = model.index(d, 0);
        for (int s = 0; s < model.rowCount(day); ++s) {
            const QModelIndex session = model.index(s, 0, day);
            for (int e = 0; e < model.rowCount(session); ++e)
                out += DescribeEvent(model, model.index(e, 0, session)) + ";";
        }
    }
    return out;
}

}  // namespace zeq::test
