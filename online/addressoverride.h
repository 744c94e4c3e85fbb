#pragma once
#include <QString>

namespace zeq {

// The address in the environment variable when it is set, else the fixed
// one. Only https:// addresses are taken: the portal's requests carry its
// key, which must never travel in clear. Another kind raises EConvertError
// naming the variable.
QString HttpsAddressFromEnvironment(const char* aVariable, const char* aFixed);

}  // namespace zeq
