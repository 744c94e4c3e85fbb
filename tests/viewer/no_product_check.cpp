// These window tests look at the viewer, not at the portal: the product check
// that every window runs at the end of its construction does nothing here.
#include "app/mainwindow.h"

namespace {
const zeq::ScopedProductCheckOverride gNoProductCheck([] {});
}  // namespace
