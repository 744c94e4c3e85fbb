#pragma once
// The SAP 10 space-heating systems: a fixed tree of heating groups and their
// sub-groups, and the systems of HEATINGSAP10.TXT filed under it.
#include "refdata/controls.h"
#include "refdata/fuels.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq {

class TSAP10HeatingSubGroup;
class TSAP10HeatingSystem;
class TSAP10HeatingGroups;
class TSAP10HeatingObjects;

using TSAP10HeatingSubGroupRefs = std::vector<const TSAP10HeatingSubGroup*>;
using TSAP10HeatingSystemRefs = std::vector<const TSAP10HeatingSystem*>;

inline constexpr const char* kHeatingSystemsFileName = "HEATINGSAP10.TXT";

class TSAP10HeatingGroup {
public:
    explicit TSAP10HeatingGroup(TSAPHeatingSystemGroup aHeatingSystemGroup);
    TSAP10HeatingGroup(const TSAP10HeatingGroup&) = delete;
    TSAP10HeatingGroup& operator=(const TSAP10HeatingGroup&) = delete;

    const TSAP10HeatingSubGroupRefs& SubGroups() const { return FSubGroups; }
    TSAPHeatingSystemGroup HeatingSystemGroup() const { return FHeatingSystemGroup; }
    std::int32_t GroupCode() const;
    QString HeatingGroupName() const;  // empty for a value outside the enumeration
    bool IsWet() const;                 // the groups with water-based distribution

private:
    friend class TSAP10HeatingGroups;
    TSAP10HeatingSubGroupRefs FSubGroups;
    TSAPHeatingSystemGroup FHeatingSystemGroup;
};

class TSAP10HeatingSubGroup {
public:
    // Copies the fuels of aFuelGroup from the environment's fuel table.
    TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup, std::int32_t aSubGroupCode,
                          const QString& aSubGroupName, FuelGroups aFuelGroup);
    // The same with the fuel table given.
    TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup, std::int32_t aSubGroupCode,
                          const QString& aSubGroupName, FuelGroups aFuelGroup, const TSap10FuelList& aFuelList);
    TSAP10HeatingSubGroup(const TSAP10HeatingSubGroup&) = delete;
    TSAP10HeatingSubGroup& operator=(const TSAP10HeatingSubGroup&) = delete;

    FuelGroups FuelGroup() const { return FFuelGroup; }
    const TSAP10HeatingGroup* HeatingSystemGroup() const { return FHeatingSystemGroup; }
    const TSAP10HeatingSystemRefs& HeatingSystems() const { return FHeatingSystems; }
    const TSap10FuelRefs& Fuels() const { return FFuels; }
    std::int32_t SubGroupCode() const { return FSubGroupCode; }
    const QString& SubGroupName() const { return FSubGroupName; }

    bool isCPSUBoiler() const;

private:
    friend class TSAP10HeatingObjects;
    TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup, std::int32_t aSubGroupCode,
                          const QString& aSubGroupName, FuelGroups aFuelGroup,
                          std::shared_ptr<const TSap10FuelList> aFuelList);

    // The environment's fuel table when the fuels came from it: kept, so that
    // releasing the environment cannot free what FFuels points into.
    std::shared_ptr<const TSap10FuelList> FFuelListHeld;
    FuelGroups FFuelGroup;
    const TSAP10HeatingGroup* FHeatingSystemGroup;
    TSAP10HeatingSystemRefs FHeatingSystems;
    TSap10FuelRefs FFuels;
    std::int32_t FSubGroupCode;
    QString FSubGroupName;
};

class TSAP10HeatingGroups {
public:
    // Builds the whole tree; the sub-groups take their fuels from the
    // environment's fuel table, which the tree keeps alive.
    TSAP10HeatingGroups();
    explicit TSAP10HeatingGroups(const TSap10FuelList& aFuelList);
    ~TSAP10HeatingGroups();
    TSAP10HeatingGroups(const TSAP10HeatingGroups&) = delete;
    TSAP10HeatingGroups& operator=(const TSAP10HeatingGroups&) = delete;

    // Every sub-group of the tree, in table order.
    const TSAP10HeatingSubGroupRefs& SubGroups() const { return FSubGroupRefs; }
    const std::vector<const TSAP10HeatingGroup*>& Groups() const { return FGroupRefs; }
    const TSAP10HeatingGroup* UndefinedHeatingGroup() const { return FUndefinedHeatingGroup; }
    // The fuel table the sub-groups took their fuels from.
    const TSap10FuelList& FuelList() const { return *FFuelList; }

    // The group whose value is the lowest 8 bits of aCode; the undefined group
    // when there is none. Never null.
    const TSAP10HeatingGroup* FindGroup(std::int32_t aCode) const;
    const TSAP10HeatingSubGroup* FindSubGroup(TSAPHeatingSystemGroup aHeatingSystemGroup,
                                              std::int32_t aSubGroupCode) const;
    TSAP10HeatingSubGroup* FindSubGroup(TSAPHeatingSystemGroup aHeatingSystemGroup, std::int32_t aSubGroupCode);

private:
    friend class TSAP10HeatingObjects;
    explicit TSAP10HeatingGroups(std::shared_ptr<const TSap10FuelList> aFuelList);

    std::shared_ptr<const TSap10FuelList> FFuelListHeld;  // as in the sub-groups
    std::vector<std::unique_ptr<TSAP10HeatingSubGroup>> FSubGroups;
    std::vector<std::unique_ptr<TSAP10HeatingGroup>> FGroups;
    TSAP10HeatingSubGroupRefs FSubGroupRefs;
    std::vector<const TSAP10HeatingGroup*> FGroupRefs;
    const TSAP10HeatingGroup* FUndefinedHeatingGroup = nullptr;
    const TSap10FuelList* FFuelList = nullptr;
};

class TSAP10HeatingSystem {
public:
    // An empty system in the undefined group of the environment's tree.
    TSAP10HeatingSystem();
    // One line of the heating-system file:
    // group|sub-group code|sort order|name|fuel group|exchange code
    TSAP10HeatingSystem(const QString& aLine, TSAP10HeatingGroups& aSAP10HeatingGroups);
    ~TSAP10HeatingSystem();
    TSAP10HeatingSystem(const TSAP10HeatingSystem&) = delete;
    TSAP10HeatingSystem& operator=(const TSAP10HeatingSystem&) = delete;

    TSAPHeatingSystemGroup HeatingSystemGroup() const { return FHeatingSystemGroup; }
    FuelGroups FuelGroup() const { return FFuelGroup; }
    std::int32_t SortOrder() const { return FSortOrder; }
    std::int32_t XMLSystemCode() const { return FXMLSystemCode; }
    const QString& SystemName() const { return FSystemName; }
    // The tree's sub-group named by the file, else this system's own stand-by
    // sub-group (code 1, no name). Never null.
    const TSAP10HeatingSubGroup* SubGroup() const;
    // True when the file named a sub-group that the tree holds.
    bool HasResolvedSubGroup() const { return FSubGroup != nullptr; }
    QString SystemNameWithCode() const;
    QString TableString() const;

    bool isAutoIgnitionBoiler() const;
    bool isCodensingBoiler() const;
    bool isCombi() const;
    bool IsHeatPump() const;
    bool isRangeCookerBoiler() const;
    bool isSolidFuelBoiler() const;

    bool CanHaveSummerImersionHeater() const;
    std::int32_t SolidFuelBoilerTypeToXML() const;

private:
    friend class TSAP10HeatingObjects;
    void CreateBlankSubGroup(const TSAP10HeatingGroup* aUndefinedGroup, const TSap10FuelList& aFuelList);

    // The environment's tables when the stand-by sub-group came from them.
    std::shared_ptr<const TSAP10HeatingObjects> FHeatingObjectsHeld;
    std::shared_ptr<const TSap10FuelList> FFuelListHeld;
    std::unique_ptr<TSAP10HeatingSubGroup> FBlankHeatingSubGroup;
    TSAPHeatingSystemGroup FHeatingSystemGroup = TSAPHeatingSystemGroup::id_UndefinedHeatingSystemGroup;
    TSAP10HeatingSubGroup* FSubGroup = nullptr;
    std::int32_t FSortOrder = 1;
    QString FSystemName;
    FuelGroups FFuelGroup = FuelGroups::id_UndefinedFuelGroup;
    std::int32_t FXMLSystemCode = -1;
};

class TSAP10HeatingObjects {
public:
    // Reads the control file and builds the group tree; the systems come with
    // ReadHeatingSAP10. Raises EInOutError when the control file cannot be read.
    TSAP10HeatingObjects();
    // The same with the fuel table given instead of the environment's.
    explicit TSAP10HeatingObjects(const TSap10FuelList& aFuelList);
    ~TSAP10HeatingObjects();
    TSAP10HeatingObjects(const TSAP10HeatingObjects&) = delete;
    TSAP10HeatingObjects& operator=(const TSAP10HeatingObjects&) = delete;

    const TSAP10HeatingSystemRefs& HeatingSystems() const { return FHeatingSystemRefs; }
    const TSAP10HeatingGroups& HeatingGroups() const { return *FHeatingGroups; }
    const TSAP10ControlTypes& ControlTypes() const { return *FControlTypes; }

    // Replaces the systems with those of the heating-system file and files each
    // under its sub-group. When the file cannot be read the error passes out and
    // nothing changes.
    void ReadHeatingSAP10();

    const TSAP10HeatingSystem* FindHeatingSystem(std::int32_t aCode, TSAPHeatingSystemGroup aHeatingSystemGroup) const;

private:
    std::unique_ptr<TSAP10ControlTypes> FControlTypes;
    std::unique_ptr<TSAP10HeatingGroups> FHeatingGroups;
    std::vector<std::unique_ptr<TSAP10HeatingSystem>> FHeatingSystems;
    TSAP10HeatingSystemRefs FHeatingSystemRefs;
};

}  // namespace zeq
