// The timeline strip in the window: above the tree and counting what it
// shows, drawn in stacked colours with errors always in sight, selecting a
// day on a click, setting the filter's range on a drag, and hidden from the
// View menu for good.
#include "app/filterbar.h"
#include "app/timelinestrip.h"
#include "treedump.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenuBar>

namespace zeq {
namespace {

using test::LogRow;

TTimelineStrip* StripOf(TfrmZeqEventLogViewer& window)
{
    return window.findChild<TTimelineStrip*>(QStringLiteral("pnlTimeline"));
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Press on one bucket, move over the next ones, release on the last.
void Drag(TTimelineStrip& strip, int from, int to)
{
    SendMouse(&strip, QEvent::MouseButtonPress, strip.BucketRect(from).center(), Qt::LeftButton);
    const int step = from <= to ? 1 : -1;
    for (int bucket = from + step; bucket != to + step; bucket += step)
        SendMouse(&strip, QEvent::MouseMove, strip.BucketRect(bucket).center(), Qt::LeftButton);
    SendMouse(&strip, QEvent::MouseButtonRelease, strip.BucketRect(to).center(), Qt::NoButton);
}

QString SelectedText(TframeZeqEventLogViewer& frame)
{
    const QModelIndexList rows = frame.vstTree->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

TEST_F(ViewerWindowTest, TimelineCountsTheTreesDaysAndAClickSelectsADay)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    TTimelineStrip* strip = StripOf(*window);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    EXPECT_LT(strip->mapTo(window.get(), QPoint()).y(), frame.vstTree->mapTo(window.get(), QPoint()).y());
    // 3 to 6 February.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Buckets.size() == 4; }));
    EXPECT_EQ(strip->Timeline().Totals, (TTimelineCounts{1, 1, 2, 7, 1}));
    EXPECT_EQ(strip->BucketAt(strip->BucketRect(2).center().x()), 2);
    const QString tip = strip->BucketToolTip(2);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Wed 05 Feb 2025\n3 events\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Exceptions: 1"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Information: 2"))) << tip.toStdString();

    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->BucketRect(2).center());
    EXPECT_EQ(SelectedText(frame), QStringLiteral("Wed 05 Feb"));
    EXPECT_TRUE(frame.vstTree->isExpanded(frame.vstTree->selectionModel()->selectedRows().first()));
    // 4 February has no node of its own: its events are A's, under the day A started.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->BucketRect(1).center());
    EXPECT_EQ(SelectedText(frame), QStringLiteral("Mon 03 Feb"));

    // It grows as the followed file does.
    test::WriteLogFile(FGoodFile, {LogRow{"08/02/2025 09:00:00", "Unhandled", "E", "", 3}});
    frame.PollFollower();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Buckets.size() == 6; }));
    EXPECT_EQ(strip->Timeline().Buckets.back().Counts[tlException], 1);
    EXPECT_TRUE(FReports.empty());
}

TEST_F(ViewerWindowTest, DraggingOverTheTimelineSetsTheFiltersRangeAndEscapeUndoesIt)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    TTimelineStrip* strip = StripOf(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Buckets.size() == 4; }));
    ASSERT_FALSE(frame.pnlFilter->isVisible());

    // From 6 back to 5 February: the same range as forwards.
    Drag(*strip, 3, 2);
    frame.WaitForFilter();
    TFilterBar& bar = *frame.pnlFilter;
    ASSERT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.chkFrom->isChecked());
    EXPECT_TRUE(bar.chkUntil->isChecked());
    EXPECT_EQ(bar.dtpFrom->dateTime(), QDateTime(QDate(2025, 2, 5), QTime(0, 0)));
    EXPECT_EQ(bar.dtpUntil->dateTime(), QDateTime(QDate(2025, 2, 6), QTime(23, 59)));
    EXPECT_EQ(test::DumpTree(*frame.Model()),
              "Thu 06 Feb/D/Application Finish;Thu 06 Feb/D/No internet;Thu 06 Feb/D/Application Start;"
              "Wed 05 Feb/C/Application Finish;Wed 05 Feb/C/Unhandled;Wed 05 Feb/C/Application Start;");
    // The strip shows what the tree shows: two days, so hours.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Unit == TTimelineUnit::Hour; }));
    EXPECT_EQ(strip->Timeline().Buckets.size(), 48u);
    EXPECT_EQ(strip->Timeline().Totals, (TTimelineCounts{1, 0, 1, 4, 0}));

    // A drag over hours narrows to those hours: 08:00 to 09:59 on 5 February.
    Drag(*strip, 8, 9);
    frame.WaitForFilter();
    EXPECT_EQ(bar.dtpFrom->dateTime(), QDateTime(QDate(2025, 2, 5), QTime(8, 0)));
    EXPECT_EQ(bar.dtpUntil->dateTime(), QDateTime(QDate(2025, 2, 5), QTime(9, 59)));
    EXPECT_EQ(test::DumpTree(*frame.Model()),
              "Wed 05 Feb/C/Application Finish;Wed 05 Feb/C/Unhandled;Wed 05 Feb/C/Application Start;");

    QTest::keyClick(bar.edtText, Qt::Key_Escape);
    frame.WaitForFilter();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(frame.Model()->MatchCounts().Events, 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Buckets.size() == 4; }));

    // Past the right end, the drag takes in the last day.
    SendMouse(strip, QEvent::MouseButtonPress, strip->BucketRect(1).center(), Qt::LeftButton);
    SendMouse(strip, QEvent::MouseMove, QPoint(strip->width() + 40, 10), Qt::LeftButton);
    SendMouse(strip, QEvent::MouseButtonRelease, QPoint(strip->width() + 40, 10), Qt::NoButton);
    frame.WaitForFilter();
    EXPECT_EQ(bar.dtpFrom->dateTime(), QDateTime(QDate(2025, 2, 4), QTime(0, 0)));
    EXPECT_EQ(bar.dtpUntil->dateTime(), QDateTime(QDate(2025, 2, 6), QTime(23, 59)));
    EXPECT_EQ(frame.Model()->MatchCounts().Events, 9);
    EXPECT_TRUE(FReports.empty());
}

TEST(TimelineStackTest, ErrorsAndExceptionsKeepAFewPixelsAtTheBottom)
{
    struct Case {
        TTimelineCounts Counts;
        std::int64_t Most;
        std::array<int, kTimelineLayers> Heights;
    };
    const Case cases[] = {
        {{10, 10, 10, 10, 0}, 40, {10, 10, 10, 10, 0}},
        {{0, 1, 0, 100000, 0}, 100001, {0, 3, 0, 37, 0}},  // one error beside a crowd
        {{1, 1, 0, 0, 0}, 2, {20, 20, 0, 0, 0}},
        {{1, 1, 0, 0, 0}, 1000, {3, 3, 0, 0, 0}},
        {{0, 0, 1, 1, 0}, 1000, {0, 0, 0, 0, 0}},  // only problems are kept in sight
        {{0, 40, 0, 40, 1}, 81, {0, 20, 0, 20, 0}},
        {{0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Counts));
        const auto heights = TTimelineStrip::StackHeights(c.Counts, c.Most, 40);
        EXPECT_EQ(heights, c.Heights);
        int total = 0;
        for (int h : heights)
            total += h;
        EXPECT_LE(total, 40);
    }
}

TEST_F(ViewerWindowTest, TimelineStacksProblemsAtTheBottomInTheTreesColours)
{
    // 10 February: ten of each type; 11 February: one error among 400 events.
    auto at = [](const char* day, int hour, int minute, int second) {
        return QStringLiteral("%1 %2:%3:%4")
            .arg(QLatin1String(day))
            .arg(hour, 2, 10, QLatin1Char('0'))
            .arg(minute, 2, 10, QLatin1Char('0'))
            .arg(second, 2, 10, QLatin1Char('0'))
            .toStdString();
    };
    std::vector<LogRow> rows;
    for (int type = 0; type < 4; ++type)
        for (int i = 0; i < 10; ++i)
            rows.push_back({at("10/02/2025", 10 + type, i, 0), "Even", "A", "", type});
    for (int i = 0; i < 400; ++i)
        rows.push_back({at("11/02/2025", 9, i / 60, i % 60), "Busy", "B", "", i == 200 ? 2 : 0});
    const QString file = FDir.filePath(QStringLiteral("stack.zeqlog"));
    test::WriteLogFile(file, rows);
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer"), file});
    TTimelineStrip* strip = StripOf(*window);
    // Two days: per hour; 10:00 to 13:00 on the first, 09:00 on the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Timeline().Buckets.size() == 48; }));
    EXPECT_EQ(strip->Timeline().MostInBucket, 400);

    const QImage image = strip->grab().toImage();
    auto colourAt = [&](int bucket, int fromBottom) {
        const QRect column = strip->BucketRect(bucket);
        return image.pixelColor(column.left(), column.bottom() - fromBottom).rgb();
    };
    auto colourOf = [&](TTimelineLayer layer) { return TTimelineStrip::LayerColour(layer, strip->palette()).rgb(); };
    // Ten of a type are 10/400 of the height: one pixel, with errors and exceptions at three.
    EXPECT_EQ(colourAt(13, 0), colourOf(tlException));
    EXPECT_EQ(colourAt(13, 2), colourOf(tlException));
    EXPECT_EQ(colourAt(12, 0), colourOf(tlError));
    EXPECT_EQ(colourAt(11, 0), colourOf(tlWarning));
    EXPECT_EQ(colourAt(10, 0), colourOf(tlInformation));
    EXPECT_NE(colourAt(10, 2), colourOf(tlInformation));
    // The lone error stands on the axis under the 399 other events.
    EXPECT_EQ(colourAt(24 + 9, 0), colourOf(tlError));
    EXPECT_EQ(colourAt(24 + 9, 2), colourOf(tlError));
    EXPECT_EQ(colourAt(24 + 9, 3), colourOf(tlInformation));
    EXPECT_EQ(colourAt(24 + 9, strip->BucketRect(0).height() - 1), colourOf(tlInformation));
    // The tree's colours: red for both problem types, olive for warnings.
    EXPECT_EQ(colourOf(tlError), QColor(255, 0, 0).rgb());
    EXPECT_EQ(colourOf(tlWarning), QColor(128, 128, 0).rgb());
}

TEST_F(ViewerWindowTest, TheTimelineCanBeHiddenAndStaysHidden)
{
    {
        auto window = StartWithGoodFile();
        QAction* toggle = window->findChild<QAction*>(QStringLiteral("actTimeline"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isCheckable());
        EXPECT_TRUE(toggle->isChecked());
        QMenu* view = nullptr;
        for (QAction* menu : window->menuBar()->actions())
            if (menu->text() == QStringLiteral("&View"))
                view = menu->menu();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->actions().contains(toggle));
        toggle->trigger();
        EXPECT_FALSE(StripOf(*window)->isVisible());
        window->close();
    }
    {
        auto window = StartWithGoodFile();
        EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("actTimeline"))->isChecked());
        EXPECT_FALSE(StripOf(*window)->isVisible());
        window->findChild<QAction*>(QStringLiteral("actTimeline"))->trigger();
        EXPECT_TRUE(StripOf(*window)->isVisible());
    }
    auto window = StartWithGoodFile();
    EXPECT_TRUE(StripOf(*window)->isVisible());
}

}  // namespace
}  // namespace zeq
