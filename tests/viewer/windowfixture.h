/*
 * A Google Test fixture that starts the viewer's main window over a four-session log written into
 * its own temporary folder. SetUp points the settings and common application-data variables into
 * that folder and installs a crash presenter that records reports, and TearDown restores both.
 * StartWindow shows a window and, when given a file, waits until that file is read. The static
 * helpers reach the tree view through the frame to find, click and expand rows by position.
 */
#pragma once
// A shown main window over the four-session log, with a crash-report
// recorder, a message recorder, and settings and log folders of its own.
#include "app/mainwindow.h"
#include "app/viewerframe.h"
#include "platform/crashreporter.h"
#include "platform/dialogs.h"
#include "viewerfixture.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace zeq {

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Each test remembers its own settings and sees no other log folders.
        FPreviousConfig = qgetenv("XDG_CONFIG_HOME");
        FPreviousAppData = qgetenv("ZEQ_COMMON_APPDATA");
        qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("ZEQ_COMMON_APPDATA", FDir.filePath(QStringLiteral("appdata")).toUtf8());
        FGoodFile = FDir.filePath(QStringLiteral("good.zeqlog"));
        test::WriteLogFile(FGoodFile, test::FourSessions());
        // Reports are kept in FReports instead of being shown, and returning Continue keeps the
        // window running; the old presenter is held so TearDown can restore it.
        FPreviousPresenter = TCrashReporter::SetPresenter([this](const TCrashReport& report) {
            FReports.push_back(report);
            return TCrashAction::Continue;
        });
    }
    void TearDown() override
    {
        TCrashReporter::SetPresenter(std::move(FPreviousPresenter));
        qputenv("XDG_CONFIG_HOME", FPreviousConfig);
        qputenv("ZEQ_COMMON_APPDATA", FPreviousAppData);
    }

    // A shown window; with a file argument, returns once that file is read.
    std::unique_ptr<TfrmZeqEventLogViewer> StartWindow(const QStringList& arguments)
    {
        auto window = std::make_unique<TfrmZeqEventLogViewer>(arguments);
        // The spy is attached before show() so that a signal sent while the window appears is
        // still caught.
        QSignalSpy handled(window.get(), &TfrmZeqEventLogViewer::startupFileHandled);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Only an existing file given after the program name is waited for. The isEmpty check
        // covers a signal that was already caught, which wait() would not see.
        if (arguments.size() > 1 && QFileInfo::exists(arguments[1])) {
            EXPECT_TRUE(!handled.isEmpty() || handled.wait(5000));
        }
        QCoreApplication::processEvents();
        return window;
    }

    std::unique_ptr<TfrmZeqEventLogViewer> StartWithGoodFile()
    {
        return StartWindow({QStringLiteral("zeq-event-log-viewer"), FGoodFile});
    }

    static void OpenThroughDialog(TfrmZeqEventLogViewer& window, const QString& file)
    {
        // The runner answers in place of the modal dialog, so triggering the action opens the file
        // without user input.
        window.SetOpenDialogRunner([file](QFileDialog&) { return file; });
        window.actOpen->trigger();
    }

    static TframeZeqEventLogViewer& Frame(TfrmZeqEventLogViewer& window) { return *window.frameZeqEventLogViewer1; }

    // Index by rows from the top: {day}, {day, session}, {day, session, event}.
    static QModelIndex At(TfrmZeqEventLogViewer& window, const std::vector<int>& rows, int column = 0)
    {
        QAbstractItemModel* model = Frame(window).vstTree->model();
        QModelIndex index;
        std::size_t level = 0;
        for (int row : rows)
            index = model->index(row, ++level == rows.size() ? column : 0, index);
        return index;
    }

    static QStringList TopLevelTexts(TfrmZeqEventLogViewer& window)
    {
        QStringList texts;
        QAbstractItemModel* model = Frame(window).vstTree->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    }

    static void Click(TfrmZeqEventLogViewer& window, const QModelIndex& index)
    {
        QTreeView* tree = Frame(window).vstTree;
        QCoreApplication::processEvents();  // pending layouts first, so the row stays where it is aimed at
        // visualRect is empty for a row scrolled out of view. A failed ASSERT here returns from
        // this helper only, not from the calling test.
        tree->scrollTo(index);
        const QRect rect = tree->visualRect(index);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static void ExpandAll(TfrmZeqEventLogViewer& window)
    {
        Frame(window).vstTree->expandAll();
        QCoreApplication::processEvents();
    }

    QTemporaryDir FDir;
    QByteArray FPreviousConfig;
    QByteArray FPreviousAppData;
    QString FGoodFile;
    std::vector<TCrashReport> FReports;
    TCrashPresenter FPreviousPresenter;
    TMessageRecorder FMessages;
};

}  // namespace zeq
