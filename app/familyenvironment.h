#pragma once
// What every program of the family installs before it first acquires the
// environment: the widget presenters, the writeability test's fault dialog,
// and the environment's stages (internet checker, system information,
// reference tables), so that every acquisition builds the complete one.
#include "diagnostics/ocsysteminformation.h"
#include "environment/ui/frmseriouserror.h"
#include "online/checkforinternet.h"
#include "platform/ui/application.h"
#include "refdata/tables.h"

namespace zeq {

inline void InstallFamilyEnvironment()
{
    InstallWidgetPresenters();
    InstallSeriousErrorDialog();
    InstallInternetChecker();
    InstallSystemInformation();
    InstallReferenceTables();
}

}  // namespace zeq
