/*
 * Sleeps in slices of at most 50 ms and checks the cancel flag before each one, so a cancel ends
 * the pause within about one slice; zero or negative seconds return at once.
 */
#include "app/model/readcontrol.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zeq {

void PauseUnlessCancelled(double seconds, const TReadControl& control)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    while (!control.Cancelled()) {
        const auto left = until - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(50)));
    }
}

}  // namespace zeq
