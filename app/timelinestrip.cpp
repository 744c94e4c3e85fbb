/*
 * Draws the event timeline as a strip widget. Refresh recounts from what the frame's tree model
 * shows. paintEvent stacks each bucket's layers from the axis up and labels buckets underneath.
 * Tooltips describe a single bucket. FPressed, FDragTo and FHovered hold bucket indices, -1
 * meaning none. A click on a bar selects that day in the tree, and a drag across bars sets the
 * filter bar's time range. BucketAt and BucketRect invert one another, so hit tests, highlights
 * and bars agree. Changes only mark the strip stale, and counting waits until it is visible.
 */
#include "app/timelinestrip.h"

#include "app/colouredtreemodel.h"
#include "app/filterbar.h"
#include "app/model/logdocument.h"
#include "app/viewerframe.h"
#include "app/viewersettings.h"

#include <QAction>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zeq {

namespace {

// Pixels for the bars; the labels' text line lies below them.
constexpr int kBarsHeight = 44;
constexpr int kMargin = 4;
// Errors and exceptions stay visible beside a bar of a hundred thousand events.
constexpr int kMinProblemHeight = 3;
// One minute as a fraction of a day, 1/1440.
constexpr TDateTime kOneMinute = 1.0 / (24 * 60);

// Indexed by TTimelineLayer, so the order must follow that enum.
const char* const kLayerNames[kTimelineLayers] = {"Exceptions", "Errors", "Warnings", "Information", "Other types"};

// share is a's part: 1 gives a and 0 gives b; black over white at 0.35 gives a grey of 0.65 per
// channel.
QColor Blend(const QColor& a, const QColor& b, double share)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * share + b.redF() * (1 - share)),
                            static_cast<float>(a.greenF() * share + b.greenF() * (1 - share)),
                            static_cast<float>(a.blueF() * share + b.blueF() * (1 - share)));
}

}  // namespace

TTimelineStrip::TTimelineStrip(TframeZeqEventLogViewer* frame, QWidget* parent) : QWidget(parent), FFrame(frame)
{
    setObjectName(QStringLiteral("pnlTimeline"));
    // Fixed height, full width; mouse tracking lets hover work with no button held.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // paintEvent fills the whole rectangle first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // A burst of changes (a read, then its filter) counts once, and only while seen.
    FRefresh.setSingleShot(true);
    FRefresh.setInterval(0);
    connect(&FRefresh, &QTimer::timeout, this, &TTimelineStrip::Refresh);
    TLogDocument* document = FFrame->Document();
    connect(document, &TLogDocument::sessionsChanged, this, &TTimelineStrip::RefreshSoon);
    // Counting reads the tree, so the strip follows the filter the tree has shown rather than the
    // one merely asked for.
    connect(document, &TLogDocument::filterShown, this, &TTimelineStrip::RefreshSoon);
}

QSize TTimelineStrip::sizeHint() const
{
    // Bars, one text line and a margin above and below: a 16-pixel font gives 44 + 16 + 8 = 68.
    return {400, kBarsHeight + fontMetrics().height() + 2 * kMargin};
}

QSize TTimelineStrip::minimumSizeHint() const
{
    // The strip may narrow to 100 pixels but never lose height.
    return {100, sizeHint().height()};
}

// Restarting the single-shot timer folds a burst of signals into one Refresh; while hidden only
// the flag is set.
void TTimelineStrip::RefreshSoon()
{
    FStale = true;
    if (isVisible())
        FRefresh.start();
}

void TTimelineStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FStale)
        FRefresh.start();
}

void TTimelineStrip::Refresh()
{
    FRefresh.stop();
    FStale = false;
    FTimeline = CountShownTimeline(*FFrame->Model());
    // Bucket count and meaning change with a recount, so old indices would point at other bars.
    FPressed = FDragTo = FHovered = -1;
    update();
}

QRect TTimelineStrip::BarArea() const
{
    // Width is at least 1 so BucketAt and BucketRect never divide by zero.
    return {kMargin, kMargin, std::max(width() - 2 * kMargin, 1), kBarsHeight};
}

// Scales the offset into the bucket count: width 392, 30 buckets, x 100 past the left gives 3000 /
// 392 = bucket 7; the last column gives 29.
int TTimelineStrip::BucketAt(int x) const
{
    const auto count = static_cast<qint64>(FTimeline.Buckets.size());
    const QRect area = BarArea();
    if (count == 0 || x < area.left() || x > area.right())
        return -1;
    const qint64 at = (static_cast<qint64>(x - area.left()) * count) / area.width();
    return static_cast<int>(std::min(at, count - 1));
}

QRect TTimelineStrip::BucketRect(int bucket) const
{
    const auto count = static_cast<qint64>(FTimeline.Buckets.size());
    if (bucket < 0 || bucket >= count)
        return {};
    const QRect area = BarArea();
    // The inverse of BucketAt: each bucket starts at the first column that maps to it.
    auto left = [&](qint64 i) { return area.left() + static_cast<int>((i * area.width() + count - 1) / count); };
    const int x0 = left(bucket);
    const int x1 = left(bucket + 1);
    // With more buckets than columns several share a column, each drawn at least 1 wide.
    return {x0, area.top(), std::max(x1 - x0, 1), area.height()};
}

std::array<int, kTimelineLayers> TTimelineStrip::StackHeights(const TTimelineCounts& counts, std::int64_t most,
                                                              int height)
{
    std::array<int, kTimelineLayers> heights{};
    // An empty timeline or no room gives all zero heights.
    if (most <= 0 || height <= 0)
        return heights;
    int used = 0;
    for (std::size_t layer = 0; layer < kTimelineLayers; ++layer) {
        if (counts[layer] <= 0)
            continue;
        // Linear in the bucket's count against the tallest bucket: with height 44 and most 1000, 2
        // exceptions round to 0, raised to 3, and 1000 information events get 44, cut to 41.
        int h = static_cast<int>(std::lround(static_cast<double>(counts[layer]) * height / static_cast<double>(most)));
        if (layer == tlException || layer == tlError)
            h = std::max(h, kMinProblemHeight);
        // The bottom parts come first: what the minimum pushes out is cut at the top.
        h = std::min(h, height - used);
        heights[layer] = h;
        used += h;
    }
    return heights;
}

// Problem and warning colours are fixed; information and other types are blends of text into base,
// so they follow a light or dark palette.
QColor TTimelineStrip::LayerColour(TTimelineLayer layer, const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    switch (layer) {
    // darker(150) lowers the red's brightness to two thirds, setting exceptions apart from errors.
    case tlException: return ColourOfNumber(kColorRed).darker(150);
    case tlError: return ColourOfNumber(kColorRed);
    case tlWarning: return ColourOfNumber(kColorOlive);
    case tlInformation: return Blend(text, base, 0.35);
    case tlOther: return Blend(text, base, 0.15);
    }
    return text;
}

void TTimelineStrip::paintEvent(QPaintEvent*)
{
    // Paint order matters: hover and drag tints go down before the bars, so bars stay on top of
    // them.
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const QRect area = BarArea();
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (FTimeline.Buckets.empty()) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No events to show"));
        return;
    }
    if (FHovered >= 0)
        painter.fillRect(BucketRect(FHovered), Blend(pal.color(QPalette::Highlight), pal.color(QPalette::Base), 0.12));
    if (FPressed >= 0 && FDragTo >= 0) {
        // The range covers both ends whichever way the drag went.
        const QRect from = BucketRect(std::min(FPressed, FDragTo));
        const QRect to = BucketRect(std::max(FPressed, FDragTo));
        painter.fillRect(from.united(to), Blend(pal.color(QPalette::Highlight), pal.color(QPalette::Base), 0.3));
    }
    for (int i = 0; i < static_cast<int>(FTimeline.Buckets.size()); ++i) {
        QRect column = BucketRect(i);
        // A gap between bars wide enough to spare it.
        if (column.width() >= 4)
            column.setWidth(column.width() - 1);
        const auto heights = StackHeights(FTimeline.Buckets[static_cast<std::size_t>(i)].Counts, FTimeline.MostInBucket,
                                          area.height());
        // QRect::bottom is top + height - 1, so stacking starts one below it; each layer rises
        // from the previous one's top.
        int bottom = area.bottom() + 1;
        for (std::size_t layer = 0; layer < kTimelineLayers; ++layer) {
            if (heights[layer] == 0)
                continue;
            bottom -= heights[layer];
            painter.fillRect(QRect(column.left(), bottom, column.width(), heights[layer]),
                             LayerColour(static_cast<TTimelineLayer>(layer), pal));
        }
    }
    painter.setPen(pal.color(QPalette::Mid));
    // The axis sits just beneath the bars, where the labels' ticks start.
    painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);
    PaintLabels(painter, area);
}

void TTimelineStrip::PaintLabels(QPainter& painter, const QRect& area) const
{
    // Labels use the process's date format settings.
    const TFormatSettings& settings = ProcessFormatSettings();
    const bool hours = FTimeline.Unit == TTimelineUnit::Hour;
    const QFontMetrics metrics = fontMetrics();
    // The space one label takes: a sample date plus 12 pixels of gap.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("Wed 30 Sep")) + 12;
    const auto count = static_cast<int>(FTimeline.Buckets.size());
    const double bucketWidth = static_cast<double>(area.width()) / count;
    // Round steps: every hour, 3 or 6 hours; every day, week or month.
    static constexpr std::array<int, 6> kHourSteps{1, 2, 3, 6, 12, 24};
    static constexpr std::array<int, 9> kDaySteps{1, 2, 7, 14, 28, 56, 91, 182, 364};
    int step = 1;
    // step is assigned in the test, so when no candidate fits it is left at the largest one.
    auto pick = [&](const auto& steps) {
        for (const int candidate : steps)
            if ((step = candidate) * bucketWidth >= labelWidth)
                return;
    };
    if (hours)
        pick(kHourSteps);
    else
        pick(kDaySteps);
    // Beyond the largest round step, the step is simply as many buckets as a label needs: 5 px
    // buckets and an 80 px label give 16.
    if (step * bucketWidth < labelWidth)
        step = static_cast<int>(std::ceil(labelWidth / bucketWidth));
    painter.setPen(palette().color(QPalette::Text));
    const int top = area.bottom() + 2;
    for (int i = 0; i < count; i += step) {
        const TTimelineBucket& bucket = FTimeline.Buckets[static_cast<std::size_t>(i)];
        // In hour mode a midnight bucket shows its date, so day changes stand out among the times.
        const bool midnight = TTimelineCounter::HourIndex(bucket.Start) % 24 == 0;
        const QString text = !hours ? FormatDateTime(u"ddd dd mmm", bucket.Start, settings)
                             : midnight ? FormatDateTime(u"ddd dd mmm", bucket.Start, settings)
                                        : FormatDateTime(u"hh:nn", bucket.Start, settings);
        const QRect column = BucketRect(i);
        painter.drawLine(column.left(), top - 1, column.left(), top + 2);
        painter.drawText(QRect(column.left() + 2, top, labelWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         text);
    }
}

// The tip names the bucket's date, its hours in hour mode or its last day for multi-day buckets,
// then the total and each layer's count.
QString TTimelineStrip::BucketToolTip(int bucket) const
{
    if (bucket < 0 || bucket >= static_cast<int>(FTimeline.Buckets.size()))
        return {};
    const TTimelineBucket& b = FTimeline.Buckets[static_cast<std::size_t>(bucket)];
    const TFormatSettings& settings = ProcessFormatSettings();
    QString when = FormatDateTime(u"ddd dd mmm yyyy", b.Start, settings);
    if (FTimeline.Unit == TTimelineUnit::Hour)
        when += QStringLiteral(", %1\u2013%2").arg(FormatDateTime(u"hh:nn", b.Start, settings),
                                                   FormatDateTime(u"hh:nn", b.End, settings));
    else if (FTimeline.DaysPerBucket > 1)
        when += QStringLiteral(" \u2013 %1").arg(FormatDateTime(u"ddd dd mmm yyyy", b.End - 1, settings));
    QStringList lines{when, QStringLiteral("%1 events").arg(b.Total())};
    for (std::size_t layer = 0; layer < kTimelineLayers; ++layer)
        if (b.Counts[layer] > 0 || layer != tlOther)
            lines << QStringLiteral("%1: %2").arg(QLatin1String(kLayerNames[layer])).arg(b.Counts[layer]);
    return lines.join(QLatin1Char('\n'));
}

bool TTimelineStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int bucket = BucketAt(help->pos().x());
        if (bucket < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), BucketToolTip(bucket), this, BucketRect(bucket));
        // The tooltip event is consumed either way, so QWidget adds no tip of its own.
        return true;
    }
    return QWidget::event(event);
}

void TTimelineStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press outside the bars records -1, which ignores the following drag and release.
    FPressed = BucketAt(event->position().toPoint().x());
    FDragTo = -1;
}

void TTimelineStrip::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    const int bucket = BucketAt(x);
    if (bucket != FHovered) {
        FHovered = bucket;
        update();
    }
    // Hover tracking above runs always; the drag only with a valid press and the left button still
    // held.
    if (FPressed < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Past either end, the drag takes in the bars up to that end.
    const QRect area = BarArea();
    // Clamping keeps a drag past either end on the first or last bar.
    const int reached = BucketAt(std::clamp(x, area.left(), area.right()));
    // A drag begins only on reaching another bar; once begun, returning to the pressed bar keeps
    // it as a one-bar range instead of a click.
    if (reached >= 0 && (reached != FPressed || FDragTo >= 0) && reached != FDragTo) {
        FDragTo = reached;
        update();
    }
}

void TTimelineStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || FPressed < 0)
        return QWidget::mouseReleaseEvent(event);
    const int pressed = FPressed;
    const int reached = FDragTo;
    // Cleared before acting so the repaint drops the drag tint.
    FPressed = FDragTo = -1;
    update();
    if (reached >= 0)
        FilterToBuckets(pressed, reached);
    else if (BucketAt(event->position().toPoint().x()) == pressed)
        SelectBucketDay(pressed);
}

void TTimelineStrip::leaveEvent(QEvent* event)
{
    FHovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void TTimelineStrip::SelectBucketDay(int bucket)
{
    if (bucket < 0 || bucket >= static_cast<int>(FTimeline.Buckets.size()))
        return;
    // The day part of the bucket's start; a multi-day bucket selects its first day.
    const TDateTime day = std::trunc(FTimeline.Buckets[static_cast<std::size_t>(bucket)].Start);
    TEventTreeModel* model = FFrame->Model();
    QModelIndex index = model->IndexOfDay(day);
    if (!index.isValid()) {
        // Events after midnight of a session that started the day before.
        TDateTime best = 0;
        // Top-level rows are day nodes; the latest one on or before the day is taken.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex candidate = model->index(row, 0);
            const TDateTime date = model->NodeData(candidate)->DayDate;
            // The first candidate is taken through the invalid index, so best's starting 0 never
            // excludes a date.
            if (date <= day && (!index.isValid() || date > best)) {
                index = candidate;
                best = date;
            }
        }
    }
    if (!index.isValid())
        return;
    QTreeView* tree = FFrame->vstTree;
    tree->expand(index);
    // Makes the day node current and the only selection, whole row.
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void TTimelineStrip::FilterToBuckets(int first, int last)
{
    const int count = static_cast<int>(FTimeline.Buckets.size());
    if (first > last)
        std::swap(first, last);
    // Out-of-range buckets change nothing, and the filter bar stays closed.
    if (first < 0 || last >= count)
        return;
    TFilterBar* bar = FFrame->pnlFilter;
    if (!bar->isVisible())
        FFrame->OpenFilterBar();
    // The Until edit takes in its whole minute: the last minute before the next bucket.
    bar->SetRange(FTimeline.Buckets[static_cast<std::size_t>(first)].Start,
                  FTimeline.Buckets[static_cast<std::size_t>(last)].End - kOneMinute);
}

QAction* AddTimelineStrip(TframeZeqEventLogViewer* frame)
{
    auto* strip = new TTimelineStrip(frame, frame);
    // Between the filter bar and the tree with its detail area.
    auto* layout = qobject_cast<QVBoxLayout*>(frame->layout());
    // The strip is inserted before the splitter only when the frame's layout is a QVBoxLayout
    // holding it; otherwise it stays unplaced.
    const int at = layout ? layout->indexOf(frame->splitter) : -1;
    if (layout && at >= 0)
        layout->insertWidget(at, strip);
    auto* toggle = new QAction(QStringLiteral("&Timeline"), frame);
    toggle->setObjectName(QStringLiteral("actTimeline"));
    toggle->setCheckable(true);
    // Visibility is set before the connect, so restoring the saved state does not save it again.
    const bool shown = TViewerSettings::TimelineShown();
    toggle->setChecked(shown);
    strip->setVisible(shown);
    QObject::connect(toggle, &QAction::toggled, strip, [strip](bool on) {
        strip->setVisible(on);
        TViewerSettings::SaveTimelineShown(on);
    });
    // The action is owned by the frame and returned for the caller to place in a menu.
    return toggle;
}

}  // namespace zeq
