#include "tools/zeqlog/shiprowstream.h"

namespace zeq {

bool TShipRowStream::Push(std::string chunk)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FClosed || FChunks.size() < FMaxChunks; });
    if (FClosed)
        return false;
    FChunks.push_back(std::move(chunk));
    FChanged.notify_all();
    return true;
}

void TShipRowStream::Finish()
{
    const std::lock_guard lock(FMutex);
    FFinished = true;
    FChanged.notify_all();
}

void TShipRowStream::Abandon()
{
    const std::lock_guard lock(FMutex);
    FAbandoned = true;
    FChanged.notify_all();
}

bool TShipRowStream::Next(std::string& chunk)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FAbandoned || FFinished || !FChunks.empty(); });
    if (FAbandoned)
        throw TAbandoned{};
    if (FChunks.empty())
        return false;
    chunk = std::move(FChunks.front());
    FChunks.pop_front();
    FChanged.notify_all();
    return true;
}

void TShipRowStream::Close()
{
    const std::lock_guard lock(FMutex);
    FClosed = true;
    FChunks.clear();
    FChanged.notify_all();
}

}  // namespace zeq
