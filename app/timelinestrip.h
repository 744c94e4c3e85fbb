#pragma once
// The timeline above the event tree: what the tree shows, as bars per day (or
// per hour over two days or less) stacked by type in the tree's colours.
// Hovering gives a bar's counts, a click selects its day in the tree, and a
// drag across bars sets the filter bar's range to them.
#include "app/model/timelinebuckets.h"

#include <QTimer>
#include <QWidget>
#include <array>

class QAction;

namespace zeq {

class TframeZeqEventLogViewer;

class TTimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineStrip(TframeZeqEventLogViewer* frame, QWidget* parent = nullptr);

    // Counts again now rather than at the next turn of the event loop.
    void Refresh();
    // Whether a change awaits the next Refresh (done once the strip shows).
    bool Stale() const { return FStale; }
    const TTimeline& Timeline() const { return FTimeline; }

    // The bucket under a point's x, or -1; and the columns a bucket takes.
    int BucketAt(int x) const;
    QRect BucketRect(int bucket) const;
    // Heights of a bar's parts in the stacking order of TTimelineLayer, for
    // a bucket drawn `height` pixels high at most. Errors and exceptions get
    // a few pixels however few they are beside the largest bar.
    static std::array<int, kTimelineLayers> StackHeights(const TTimelineCounts& counts, std::int64_t most, int height);
    static QColor LayerColour(TTimelineLayer layer, const QPalette& palette);
    // What hovering a bucket shows: its date (and hour) and counts per type.
    QString BucketToolTip(int bucket) const;

    // Expands and selects, in the tree, the day a bucket starts (for a day
    // without its own node, the node of the session that runs into it).
    void SelectBucketDay(int bucket);
    // Sets the filter bar's range to the buckets from `first` to `last` (in
    // either order), opening the bar when it is closed.
    void FilterToBuckets(int first, int last);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RefreshSoon();
    QRect BarArea() const;
    void PaintLabels(class QPainter& painter, const QRect& area) const;

    TframeZeqEventLogViewer* FFrame;
    TTimeline FTimeline;
    QTimer FRefresh;
    bool FStale = true;
    int FPressed = -1;  // bucket under the left button's press
    int FDragTo = -1;   // bucket the drag reached; -1 while it is a click
    int FHovered = -1;
};

// Puts the strip into `frame` above the tree, shown as the viewer's settings
// remember, and returns the View menu's checkable "&Timeline" action
// (actTimeline), which shows and hides it and remembers the choice.
QAction* AddTimelineStrip(TframeZeqEventLogViewer* frame);

}  // namespace zeq
