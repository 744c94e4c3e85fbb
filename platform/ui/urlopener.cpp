#include "platform/ui/urlopener.h"

#include <QDesktopServices>

namespace zeq {

namespace {
// Main thread only, as the widgets that open addresses.
TUrlOpener gOpener;
}  // namespace

bool OpenUrl(const QUrl& aUrl)
{
    return gOpener ? gOpener(aUrl) : QDesktopServices::openUrl(aUrl);
}

TUrlOpener SetUrlOpener(TUrlOpener aOpener)
{
    std::swap(gOpener, aOpener);
    return aOpener;
}

TUrlOpenRecorder::TUrlOpenRecorder(bool aAccept)
    : FPrevious(SetUrlOpener([this, aAccept](const QUrl& url) {
          FOpened << url;
          return aAccept;
      }))
{
}

TUrlOpenRecorder::~TUrlOpenRecorder()
{
    SetUrlOpener(std::move(FPrevious));
}

}  // namespace zeq
