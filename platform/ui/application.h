#pragma once
// The application object of our programs: hands exceptions that leave an
// event handler to the crash reporter, and turns SIGTERM, SIGINT and SIGHUP
// into an orderly quit so that the program's own tear-down still runs.
#include <QApplication>

class QSocketNotifier;

namespace zeq {

class TZeqApplication : public QApplication {
    Q_OBJECT
public:
    TZeqApplication(int& argc, char** argv);
    ~TZeqApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    // A termination signal arrived; the default reaction closes every top-level window.
    void terminationRequested();

private:
    QSocketNotifier* FSignalNotifier = nullptr;
};

// Makes the crash report dialog and the message box the presenters, and
// installs the crash reporter's handlers.
void InstallWidgetPresenters();

}  // namespace zeq
