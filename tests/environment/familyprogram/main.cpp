// A small program of the family, built for the tests only: it installs the
// complete environment as every program of the family does, acquires it once
// and ends. Its version resource differs from the project's, so the events
// it logs show whose version they carry.
//
// Prints "product: <name>" with the session settings' product name, then
// "released" after the release. With ZEQ_TEST_PRESS_EXIT set it prints the
// fault dialog's list when the dialog comes up and presses "Exit ZEQ".
#include "app/familyenvironment.h"
#include "environment/ui/frmseriouserror.h"
#include "environment/zeqsap10.h"
#include "environment/zeqsingle.h"
#include "platform/crashreporter.h"
#include "platform/ui/application.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    zeq::TCrashReporter::Install();
    zeq::TZeqApplication app(argc, argv);
    zeq::InstallFamilyEnvironment();

    if (qEnvironmentVariableIsSet("ZEQ_TEST_PRESS_EXIT")) {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<zeq::TfrmSeriousError*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            std::printf("%s", dialog->memErrors()->toPlainText().toUtf8().constData());
            std::fflush(stdout);
            dialog->btnHalt()->click();
        });
        poll->start(10);
    }

    {
        auto environment = zeq::Acquire<zeq::TZeqSingle>();
        std::printf("product: %s\n", environment->ZeqSAP10()->ProductName().toUtf8().constData());
    }
    std::printf("released\n");
    return 0;
}
