#pragma once
// The real message box behind ShowMessage (platform/dialogs.h).
namespace zeq {

void InstallMessageBox();

}  // namespace zeq
