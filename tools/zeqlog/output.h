#pragma once
// Output gathered in a buffer and written in large pieces; a write that fails
// (a full disk, a pipe closed while SIGPIPE is ignored) raises EOutputFailed.
#include <cerrno>
#include <ostream>
#include <string>

namespace zeq {

struct EOutputFailed {
    int Error = 0;  // errno of the failed write, 0 when unknown
};

class TOutputBuffer {
public:
    explicit TOutputBuffer(std::ostream& out) : FOut(out) { FText.reserve(kLimit + 4096); }

    std::string& Text() { return FText; }
    void FlushWhenFull()
    {
        if (FText.size() >= kLimit)
            Write();
    }
    // Writes what is gathered and hands it on to the stream's file.
    void Flush()
    {
        Write();
        errno = 0;
        FOut.flush();
        Check();
    }

private:
    static constexpr std::size_t kLimit = 64 * 1024;

    void Write()
    {
        errno = 0;
        FOut.write(FText.data(), static_cast<std::streamsize>(FText.size()));
        FText.clear();
        Check();
    }
    void Check()
    {
        if (!FOut)
            throw EOutputFailed{errno};
    }

    std::ostream& FOut;
    std::string FText;
};

}  // namespace zeq
