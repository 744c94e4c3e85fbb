#include "refdata/tables.h"

#include "environment/zeqsingle.h"
#include "refdata/fuels.h"
#include "refdata/heating.h"

namespace zeq {

void InstallReferenceTables()
{
    RegisterEnvironmentStage(
        TEnvironmentStage::ReferenceTables,
        [](TZeqSingle& aEnvironment) {
            aEnvironment.SetFuelList(std::make_shared<TSap10FuelList>());
            // The tree's sub-groups look the fuels up through the environment,
            // and the systems need the heating objects in place, so each is
            // published before the next step uses it.
            aEnvironment.SetHeatingObjects(std::make_shared<TSAP10HeatingObjects>());
            aEnvironment.HeatingObjects()->ReadHeatingSAP10();
        },
        [](TZeqSingle& aEnvironment) {
            // The heating objects refer to the fuels: free them first.
            aEnvironment.SetHeatingObjects(nullptr);
            aEnvironment.SetFuelList(nullptr);
        });
}

}  // namespace zeq
