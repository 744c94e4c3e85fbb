// Any bytes as a log file, opened by name as the viewer and zeqlog open it:
// the reader either gives sessions or raises one of our errors, and the tree
// model built from what it read answers every cell of every node.
#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "platform/errors.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

QString gPath;

void WriteImage(const std::uint8_t* data, std::size_t size)
{
    // A journal or WAL file of an earlier input must not meet this one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(gPath + QLatin1String(suffix));
    QFile file(gPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
}

std::size_t VisitAll(const zeq::TEventTreeModel& model, const QModelIndex& parent)
{
    std::size_t events = 0;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const std::optional<zeq::TLogNodeData> node = model.NodeData(index);
        if (!node || model.parent(index) != parent)
            std::abort();
        for (int column = 0; column < zeq::TEventTreeModel::ColumnCount; ++column) {
            (void)model.data(model.index(row, column, parent), Qt::DisplayRole);
            (void)model.data(model.index(row, column, parent), zeq::TEventTreeModel::ColorNumberRole);
        }
        if (zeq::NodeKind(*node) == zeq::TNodeKind::Event)
            ++events;
        events += VisitAll(model, index);
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gPath = QStringLiteral("fuzz-reader-%1.zeqlog").arg(::getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteImage(data, size);
    zeq::TLogSessionList sessions;
    try {
        zeq::GetEventSessions(gPath, sessions);
    } catch (const zeq::EZeqError& e) {
        // The sessions before the failing row stay; the message stays short.
        if (std::string(e.what()).size() > 2000)
            std::abort();
    }
    std::size_t read = 0;
    for (const auto& session : sessions)
        read += session->FEvents.size();
    zeq::TEventTreeModel model;
    model.BuildEventTree(sessions);
    if (VisitAll(model, {}) != read)
        std::abort();  // every event read is in the tree, once
    return 0;
}
