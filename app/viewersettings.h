#pragma once
// What the viewer remembers per user between runs, in the per-user settings
// store: the window's geometry, the detail area's width, the columns' widths
// and order, whether the timeline shows, and the recently opened files. A store that cannot be read or
// written never stops the viewer: reads then give the defaults, and the
// failure goes to the diagnostic log.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zeq {

struct TViewerWindowState {
    QByteArray Geometry;   // QWidget::saveGeometry
    QByteArray Columns;    // QHeaderView::saveState
    int DetailWidth = 0;   // 0: not remembered
};

class TViewerSettings {
public:
    static constexpr int kMaxRecentFiles = 8;

    // Software\Quarn\ZEQ Event Log Viewer
    static QString KeyPath();

    static TViewerWindowState LoadWindowState();
    static void SaveWindowState(const TViewerWindowState& state);

    // Whether the timeline above the tree shows; it does unless hidden.
    static bool TimelineShown();
    static void SaveTimelineShown(bool shown);

    // Newest first.
    static QStringList RecentFiles();
    static void SaveRecentFiles(const QStringList& files);
    // `files` with `path` moved (or added) to the front, without duplicates,
    // at most kMaxRecentFiles long.
    static QStringList WithRecent(QStringList files, const QString& path);
};

}  // namespace zeq
