#pragma once
// The rows of one batch on their way from the thread that reads the logs to
// the thread that sends them, a few chunks at a time: the server parses one
// chunk while the next is read, and memory stays the same however many rows
// the batch holds.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace zeq {

class TShipRowStream {
public:
    explicit TShipRowStream(std::size_t maxChunks = 4) : FMaxChunks(maxChunks) {}

    // Reader's side. Waits while `maxChunks` wait to be sent; false when the
    // sender has stopped taking them (its request ended).
    bool Push(std::string chunk);
    // Every row of the batch was pushed.
    void Finish();
    // The batch will not be completed: the sender is to abandon its request.
    void Abandon();

    // Sender's side. The next chunk: true with it, false at the end of the
    // batch; raises TAbandoned when the reader gave the batch up.
    struct TAbandoned {};
    bool Next(std::string& chunk);
    // The request ended, however: pushes no longer wait.
    void Close();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::string> FChunks;
    const std::size_t FMaxChunks;
    bool FFinished = false;
    bool FAbandoned = false;
    bool FClosed = false;
};

}  // namespace zeq
