// The viewer's entry: one main window, optionally opening the log file named
// as the first argument. Every acquisition of the environment in the program
// builds the complete one: tables, system information, internet checker and
// the fault dialog of its writeability test.
#include "app/familyenvironment.h"
#include "app/mainwindow.h"
#include "app/viewercommandline.h"
#include "platform/crashreporter.h"
#include "platform/heaptuning.h"
#include "platform/ui/application.h"

#include <iostream>

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = zeq::AnswerViewerCommandLine(argc, argv, std::cout, std::cerr))
        return *status;
    zeq::TuneHeapForLargeReads();
    zeq::TCrashReporter::Install();
    zeq::TZeqApplication app(argc, argv);
    zeq::InstallFamilyEnvironment();

    // The window's construction runs the product check, whose message box may
    // be up when the session ends; then there is no window to show.
    bool ending = false;
    QObject::connect(&app, &zeq::TZeqApplication::terminationRequested, &app, [&ending] { ending = true; });
    zeq::TfrmZeqEventLogViewer window(QCoreApplication::arguments());
    if (ending)
        return 0;
    window.show();
    return app.exec();
}
