// Linked into every test executable: the same state, settings and shared
// folders and closed network addresses as CTest gives, set before main, so a
// test executable started by hand writes nothing into the real home folder
// or /var/lib either and never reaches out.
#include "zeqtestenvironment.h"

#include <cstdlib>
#include <string>

namespace {

const bool gTestHomeSet = [] {
    for (const char* pair : kZeqTestEnvironment) {
        const std::string text(pair);
        const auto equals = text.find('=');
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
    }
    return true;
}();

}  // namespace
