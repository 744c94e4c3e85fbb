/*
 * Wraps the construction of the application object in a temporary Qt message handler. Until
 * EndDisplayStart, messages in qt.qpa categories are stored, and a fatal platform-plugin message
 * ends the process with a readable reason. EndDisplayStart reinstalls the previous handler and
 * replays the stored messages to it.
 */
#include "platform/ui/displaystart.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zeq {

namespace {

struct THeldMessage {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
};

QtMessageHandler gPrevious = nullptr;
std::vector<THeldMessage> gHeld;
std::string gProgram;

// Why, as far as the environment tells.
std::string NoDisplayReason()
{
    std::string reason;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // A platform other than xcb or wayland is blamed first, then a missing DISPLAY and
    // WAYLAND_DISPLAY. When both are set, the X display is named rather than Wayland.
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        reason = "the Qt platform '" + platform.toStdString() + "' (QT_QPA_PLATFORM) cannot start";
    else if (x11.isEmpty() && wayland.isEmpty())
        reason = "no display (DISPLAY is not set)";
    else if (!x11.isEmpty())
        reason = "cannot connect to the display " + x11.toStdString();
    else
        reason = "cannot connect to the Wayland display " + wayland.toStdString();
    return reason;
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        // No platform plugin could start: the library would abort next.
        const std::string line = gProgram + ": cannot open a window: " + NoDisplayReason() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        // _Exit skips atexit handlers and avoids the abort that the fatal message would otherwise
        // lead to.
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        gHeld.push_back({type, QByteArray(context.category), text});
        return;
    }
    gPrevious(type, context, text);
}

}  // namespace

int& BeginDisplayStart(int& argc, char** argv)
{
    const char* name = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    // For "/opt/bin/tool" this keeps "tool"; a name without a slash is kept whole, and a missing
    // argv[0] gives "program".
    gProgram = name ? name + 1 : (argc > 0 && argv[0] ? argv[0] : "program");
    gHeld.clear();
    gPrevious = qInstallMessageHandler(OnStartMessage);
    return argc;
}

void EndDisplayStart()
{
    qInstallMessageHandler(gPrevious);
    for (const THeldMessage& m : gHeld)
        gPrevious(m.Type, QMessageLogContext(nullptr, 0, nullptr, m.Category.constData()), m.Text);
    gHeld.clear();
}

}  // namespace zeq
