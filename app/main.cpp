// The viewer's entry: one main window, optionally opening the log file named
// as the first argument.
#include "app/mainwindow.h"
#include "platform/crashreporter.h"
#include "platform/ui/application.h"

int main(int argc, char* argv[])
{
    zeq::TCrashReporter::Install();
    zeq::TZeqApplication app(argc, argv);
    zeq::InstallWidgetPresenters();

    zeq::TfrmZeqEventLogViewer window(QCoreApplication::arguments());
    window.show();
    return app.exec();
}
