#pragma once
// Opening a web address in the user's browser through the desktop's services.
// Tests replace the opener, so that nothing is opened while they run.
#include <QList>
#include <QUrl>
#include <functional>

namespace zeq {

// Returns whether the desktop accepted the address.
using TUrlOpener = std::function<bool(const QUrl&)>;

bool OpenUrl(const QUrl& aUrl);
// Returns the opener it replaces; an empty opener restores the desktop's.
TUrlOpener SetUrlOpener(TUrlOpener aOpener);

// Records the addresses instead of opening them while it exists.
class TUrlOpenRecorder {
public:
    // aAccept: what the recorder answers, as a desktop that could or could not open them.
    explicit TUrlOpenRecorder(bool aAccept = true);
    ~TUrlOpenRecorder();
    TUrlOpenRecorder(const TUrlOpenRecorder&) = delete;
    TUrlOpenRecorder& operator=(const TUrlOpenRecorder&) = delete;

    const QList<QUrl>& Opened() const { return FOpened; }

private:
    TUrlOpener FPrevious;
    QList<QUrl> FOpened;
};

}  // namespace zeq
