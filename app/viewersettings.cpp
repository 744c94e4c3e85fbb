/*
 * Loads and saves the viewer's per-user settings through a registry-style store opened at KeyPath,
 * a fresh store for each call. Every read and write runs inside Guarded, so a std::exception from
 * the store goes to the diagnostic log instead of reaching the caller. Reads then return whatever
 * their defaults or partial results hold.
 */
#include "app/viewersettings.h"

#include "platform/diaglog.h"
#include "platform/registry.h"

#include <exception>

namespace zeq {

namespace {

const QString kWindowSection = QStringLiteral("Window");
const QString kRecentSection = QStringLiteral("Recent Files");

// Runs `work` and sends any std::exception it throws to the diagnostic log, tagged with `what`;
// exceptions of other types still propagate.
template <class F>
void Guarded(const char* what, F&& work)
{
    try {
        std::forward<F>(work)();
    } catch (const std::exception& e) {
        TDiagLog::SendException(QString::fromLatin1(what), e);
    }
}

}  // namespace

QString TViewerSettings::KeyPath()
{
    return QStringLiteral("Software\\Quarn\\ZEQ Event Log Viewer");
}

TViewerWindowState TViewerSettings::LoadWindowState()
{
    TViewerWindowState state;
    // `state` starts at its defaults, so a throw partway leaves the fields read before it set and
    // the rest default, e.g. Geometry read, Columns empty, DetailWidth 0.
    Guarded("Reading the viewer's window settings", [&] {
        const TRegistryIniFile store(KeyPath());
        state.Geometry = store.ReadBinaryData(kWindowSection, QStringLiteral("Geometry"));
        state.Columns = store.ReadBinaryData(kWindowSection, QStringLiteral("Columns"));
        state.DetailWidth = store.ReadInteger(kWindowSection, QStringLiteral("DetailWidth"), 0);
    });
    return state;
}

void TViewerSettings::SaveWindowState(const TViewerWindowState& state)
{
    Guarded("Saving the viewer's window settings", [&] {
        TRegistryIniFile store(KeyPath());
        store.WriteBinaryData(kWindowSection, QStringLiteral("Geometry"), state.Geometry);
        store.WriteBinaryData(kWindowSection, QStringLiteral("Columns"), state.Columns);
        store.WriteInteger(kWindowSection, QStringLiteral("DetailWidth"), state.DetailWidth);
    });
}

bool TViewerSettings::TimelineShown()
{
    bool shown = true;
    Guarded("Reading the viewer's timeline setting", [&] {
        const TRegistryIniFile store(KeyPath());
        shown = store.ReadBool(kWindowSection, QStringLiteral("Timeline"), true);
    });
    return shown;
}

void TViewerSettings::SaveTimelineShown(bool shown)
{
    Guarded("Saving the viewer's timeline setting", [&] {
        TRegistryIniFile store(KeyPath());
        store.WriteBool(kWindowSection, QStringLiteral("Timeline"), shown);
    });
}

QStringList TViewerSettings::RecentFiles()
{
    QStringList files;
    Guarded("Reading the recent files", [&] {
        const TRegistryIniFile store(KeyPath());
        // Reads keys File1 to File8 in order; empty and repeated entries are skipped, so gaps
        // close up and the list can be shorter than eight.
        for (int i = 1; i <= kMaxRecentFiles; ++i) {
            const QString file = store.ReadString(kRecentSection, QStringLiteral("File%1").arg(i), QString());
            if (!file.isEmpty() && !files.contains(file))
                files << file;
        }
    });
    return files;
}

void TViewerSettings::SaveRecentFiles(const QStringList& files)
{
    Guarded("Saving the recent files", [&] {
        TRegistryIniFile store(KeyPath());
        // Erasing first keeps entries from an earlier, longer list from surviving past the new
        // list's end.
        store.EraseSection(kRecentSection);
        for (int i = 0; i < files.size() && i < kMaxRecentFiles; ++i)
            store.WriteString(kRecentSection, QStringLiteral("File%1").arg(i + 1), files[i]);
    });
}

QStringList TViewerSettings::WithRecent(QStringList files, const QString& path)
{
    // Example: {a,b,c} with path b becomes {a,c}, then {b,a,c}; a ninth entry after prepending is
    // dropped from the end.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kMaxRecentFiles)
        files.removeLast();
    return files;
}

}  // namespace zeq
