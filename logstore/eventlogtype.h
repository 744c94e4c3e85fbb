#pragma once
#include <QString>
#include <cstdint>

namespace zeq {

// Stored as its ordinal; a file may hold other ordinals, which stay as they are.
enum TZEQ_EventLogType : std::uint8_t {
    eltInformation = 0,
    eltWarning = 1,
    eltError = 2,
    eltException = 3,
};

}  // namespace zeq
