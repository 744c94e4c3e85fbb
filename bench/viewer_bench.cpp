// Times the real viewer window on a log file, offscreen.
//   open FILE    constructs the window with FILE as its argument, shows it and
//                returns once the tree, and the timeline and problems panels
//                when shown, have been painted (for timing whole runs);
//                the start-up product check is left out, as it is not reading
//   start [nocheck]
//                starts as the program does (environment stages, product check
//                at construction, message boxes answered at once) and returns
//                when the empty window has been painted; with nocheck, without
//                the product check. Prints the time spent in the construction.
//   scroll FILE  opens FILE, expands every node, then scrolls from top to end
//                page by page and jumps back and forth, painting after every
//                step; prints the time of the expansion and per step
//   filter FILE  opens FILE and the filter bar, then types, deletes and
//                toggles as a user would; per step prints the time from the
//                key to the repainted window, to the filtered tree painted,
//                and the longest slice of work on the window's thread (time
//                spent waiting for the worker, when a key would be served
//                at once, not counted)
#include "app/filterbar.h"
#include "app/mainwindow.h"
#include "app/problemspanel.h"
#include "app/timelinestrip.h"
#include "app/viewerframe.h"
#include "diagnostics/ocsysteminformation.h"
#include "environment/ui/frmseriouserror.h"
#include "online/checkforinternet.h"
#include "platform/dialogs.h"
#include "platform/heaptuning.h"
#include "refdata/tables.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

int Usage()
{
    std::fputs("Usage: zeq-viewer-bench open|scroll|filter FILE | start [nocheck]\n", stderr);
    return 2;
}

// Opens the file the way the program does (the first argument, read once the
// window shows) and returns when the first rows have been painted.
bool OpenAndShow(zeq::TfrmZeqEventLogViewer& window)
{
    bool handled = false;
    QObject::connect(&window, &zeq::TfrmZeqEventLogViewer::startupFileHandled, [&] { handled = true; });
    window.show();
    while (!handled)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTreeView* tree = window.frameZeqEventLogViewer1->vstTree;
    tree->viewport()->repaint();
    // Opening ends when the timeline and problems panels that are shown have
    // counted what was read, not only when the tree shows.
    auto awaitShown = [](QWidget* panel, const auto& stale) {
        if (!panel || !panel->isVisible())
            return;
        while (stale())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        panel->repaint();
    };
    auto* timeline = window.findChild<zeq::TTimelineStrip*>();
    awaitShown(timeline, [&] { return timeline->Stale(); });
    auto* problems = window.findChild<zeq::TProblemsPanel*>();
    awaitShown(problems, [&] { return problems->Stale(); });
    return tree->model()->rowCount() > 0;
}

double Milliseconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void PrintSteps(const char* name, std::vector<double> steps)
{
    if (steps.empty())
        return;
    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (double s : steps)
        sum += s;
    std::printf("%-22s steps %6zu  mean %7.3f ms  median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, steps.size(),
                sum / static_cast<double>(steps.size()), steps[steps.size() / 2],
                steps[std::min(steps.size() - 1, steps.size() * 99 / 100)], steps.back());
}

int Scroll(zeq::TfrmZeqEventLogViewer& window)
{
    QTreeView* tree = window.frameZeqEventLogViewer1->vstTree;
    QElapsedTimer timer;
    timer.start();
    tree->expandAll();
    tree->viewport()->repaint();
    std::printf("%-22s %10.1f ms\n", "expand all", Milliseconds(timer));

    QScrollBar* bar = tree->verticalScrollBar();
    std::printf("%-22s %10d\n", "scroll range (rows)", bar->maximum());

    std::vector<double> pages;
    const int page = std::max(bar->pageStep(), 1);
    // Every page over the first stretch, then in strides to the end.
    const int stride = std::max(page, bar->maximum() / 2000);
    for (int value = 0; value <= bar->maximum(); value += value < 50 * page ? page : stride) {
        timer.restart();
        bar->setValue(value);
        tree->viewport()->repaint();
        pages.push_back(Milliseconds(timer));
    }
    PrintSteps("page down to the end", pages);

    std::vector<double> jumps;
    for (int i = 0; i < 50; ++i) {
        timer.restart();
        bar->setValue(i % 2 ? 0 : bar->maximum());
        tree->viewport()->repaint();
        jumps.push_back(Milliseconds(timer));
    }
    PrintSteps("jump top <-> end", jumps);
    return 0;
}

struct FilterStep {
    const char* Name;
    std::function<void(zeq::TFilterBar&)> Do;
};

void Key(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

int Filter(zeq::TfrmZeqEventLogViewer& window)
{
    zeq::TframeZeqEventLogViewer* frame = window.frameZeqEventLogViewer1;
    zeq::TFilterBar* bar = frame->pnlFilter;
    frame->OpenFilterBar();
    window.repaint();
    QCoreApplication::processEvents();

    std::vector<FilterStep> steps;
    for (QChar c : QStringLiteral("disk"))
        steps.push_back({"type a letter", [c](zeq::TFilterBar& b) { Key(b.edtText, c.unicode(), QString(c)); }});
    for (int i = 0; i < 4; ++i)
        steps.push_back({"delete a letter", [](zeq::TFilterBar& b) { Key(b.edtText, Qt::Key_Backspace); }});
    for (QChar c : QStringLiteral("warn"))
        steps.push_back({"type a letter", [c](zeq::TFilterBar& b) { Key(b.edtText, c.unicode(), QString(c)); }});
    steps.push_back({"select all, type over", [](zeq::TFilterBar& b) {
                         b.edtText->selectAll();
                         Key(b.edtText, 'f', QStringLiteral("f"));
                     }});
    steps.push_back({"regex on", [](zeq::TFilterBar& b) { b.chkRegularExpression->setChecked(true); }});
    for (QChar c : QStringLiteral("ail(ed|ure)"))
        steps.push_back({"type into a regex", [c](zeq::TFilterBar& b) { Key(b.edtText, c.unicode(), QString(c)); }});
    steps.push_back({"errors only", [](zeq::TFilterBar& b) {
                         for (std::size_t type : {0U, 1U, 3U})
                             b.btnTypes[type]->click();
                     }});
    steps.push_back({"escape (everything)", [](zeq::TFilterBar& b) { Key(b.edtText, Qt::Key_Escape); }});

    std::printf("%-24s %12s %14s %12s %9s\n", "step", "to_repaint", "to_tree_shown", "longest_ms", "matches");
    double worstRepaint = 0;
    double worstFreeze = 0;
    double worstShown = 0;
    QElapsedTimer timer;
    QElapsedTimer slice;
    for (const FilterStep& step : steps) {
        timer.start();
        slice.start();
        step.Do(*bar);
        // The key's own handling and the typing timer, then a repaint.
        QCoreApplication::processEvents();
        window.repaint();
        const double toRepaint = Milliseconds(timer);
        double longest = Milliseconds(slice);
        // Only the main thread's work counts towards the longest slice, not
        // its waiting for the worker: it would serve a key then.
        while (frame->Model()->FilterPending()) {
            slice.restart();
            QCoreApplication::processEvents();
            longest = std::max(longest, Milliseconds(slice));
            if (frame->Model()->FilterPending())
                QThread::usleep(200);
        }
        slice.restart();
        window.repaint();
        longest = std::max(longest, Milliseconds(slice));
        const double toShown = Milliseconds(timer);
        const long long matches = frame->Model()->MatchCounts().Events;
        std::printf("%-24s %9.1f ms %11.1f ms %9.1f ms %9lld\n", step.Name, toRepaint, toShown, longest, matches);
        worstRepaint = std::max(worstRepaint, toRepaint);
        worstShown = std::max(worstShown, toShown);
        worstFreeze = std::max(worstFreeze, longest);
    }
    std::printf("worst: key to repaint %.1f ms, key to filtered tree %.1f ms, longest slice of work on the window's thread %.1f ms\n",
                worstRepaint, worstShown, worstFreeze);
    std::fflush(stdout);
    std::_Exit(0);
}

// The program's start up to the painted window, as main does it.
int Start(bool withCheck)
{
    zeq::InstallSeriousErrorDialog();
    zeq::InstallInternetChecker();
    zeq::InstallSystemInformation();
    zeq::InstallReferenceTables();
    zeq::SetMessagePresenter([](const QString&, const QString& message) {
        std::fprintf(stderr, "message: %s\n", message.toLocal8Bit().constData());
    });
    std::optional<zeq::ScopedProductCheckOverride> noCheck;
    if (!withCheck)
        noCheck.emplace([] {});
    QElapsedTimer timer;
    timer.start();
    zeq::TfrmZeqEventLogViewer window(QCoreApplication::arguments().mid(0, 1));
    const double constructed = Milliseconds(timer);
    window.show();
    window.repaint();
    QCoreApplication::processEvents();
    std::printf("construction %.1f ms, shown %.1f ms\n", constructed, Milliseconds(timer));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char* argv[])
{
    // As the program does.
    zeq::TuneHeapForLargeReads();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("start"))
        return Start(arguments.value(2) != QLatin1String("nocheck"));
    // Reading is timed here, not the portal.
    const zeq::ScopedProductCheckOverride noCheck([] {});
    if (arguments.size() != 3 || (arguments[1] != QLatin1String("open") && arguments[1] != QLatin1String("scroll") &&
                                  arguments[1] != QLatin1String("filter")))
        return Usage();

    QElapsedTimer timer;
    timer.start();
    zeq::TfrmZeqEventLogViewer window({arguments[0], arguments[2]});
    if (!OpenAndShow(window)) {
        std::fputs("the tree is empty: not a readable log file?\n", stderr);
        return 1;
    }
    if (arguments[1] == QLatin1String("scroll")) {
        std::printf("%-22s %10.1f ms\n", "open until shown", Milliseconds(timer));
        return Scroll(window);
    }
    if (arguments[1] == QLatin1String("filter")) {
        std::printf("%-22s %10.1f ms\n", "open until shown", Milliseconds(timer));
        return Filter(window);
    }
    // The measurement ends when the tree is shown: freeing a month of events
    // when the window closes is not part of opening (ZEQ_BENCH_FULL_EXIT=1 keeps it).
    if (qEnvironmentVariableIsEmpty("ZEQ_BENCH_FULL_EXIT"))
        std::_Exit(0);
    return 0;
}
