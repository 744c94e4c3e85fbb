#pragma once
// The SAP 10 heating controls, read from CONTROLSSAP10.TXT.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq {

// The heating groups; shared with the heating-system tables.
enum class TSAPHeatingSystemGroup : std::uint8_t {
    id_UndefinedHeatingSystemGroup = 0,
    id_BoilerWithRadiatorsOrUnderFloor = 1,
    id_MicroCogeneration = 2,
    id_HeatPumpWithRadiatorsOrUnderFloor = 3,
    id_HeatPumpWithWarmAir = 4,
    id_CommunityHeating = 5,
    id_ElectricStorage = 6,
    id_ElectricUnderFloor = 7,
    id_WarmAirNotHeatPump = 8,
    id_RoomHeaters = 9,
    id_Other = 10,
};

enum class TSAP10ControlGroups : std::uint8_t {
    cg_None = 0,
    cg_BoilerAbdMicroCHP = 1,
    cg_HeatPumps = 2,
    cg_CommunityHeatNetworks = 3,
    cg_ElectricStorageSystems = 4,
    cg_WarmAirSystems = 5,
    cg_RoomHeaterSystems = 6,
    cg_OtherSystems = 7,
};

inline constexpr const char* kControlsFileName = "CONTROLSSAP10.TXT";

class TSAP10ControlType {
public:
    // One line of the control file: group|order|delayed-start flag|name|code|name for certificates|exchange code
    explicit TSAP10ControlType(const QString& aLine);

    TSAP10ControlGroups ControlGroup() const { return FControlGroup; }
    std::int32_t ControlCode() const { return FControlCode; }
    const QString& ControlsName() const { return FControlsName; }
    const QString& ControlsNameForEPC() const { return FControlsNameForEPC; }
    bool HasDelayedStartThermostat() const { return FHasDelayedStartThermostat; }
    std::int32_t OrderCode() const { return FOrderCode; }
    std::int32_t XMLSystemCode() const { return FXMLSystemCode; }
    // "Name (exchange code)".
    QString ControlNameWithCode() const;

private:
    TSAP10ControlGroups FControlGroup = TSAP10ControlGroups::cg_None;
    std::int32_t FControlCode = 0;
    QString FControlsName;
    QString FControlsNameForEPC;
    bool FHasDelayedStartThermostat = false;
    std::int32_t FOrderCode = 0;
    std::int32_t FXMLSystemCode = 0;
};

using TSAP10ControlTypeRefs = std::vector<const TSAP10ControlType*>;

class TSAP10ControlTypes {
public:
    // Reads the control file; raises EInOutError when it cannot.
    TSAP10ControlTypes();
    ~TSAP10ControlTypes();
    TSAP10ControlTypes(const TSAP10ControlTypes&) = delete;
    TSAP10ControlTypes& operator=(const TSAP10ControlTypes&) = delete;

    // Replaces the whole table with the file's content. When the file cannot be
    // read the error passes out and the table is left as it was.
    void ReadFromFile();

    // The control with that exchange code and flag; failing that, the last one
    // with exchange code 2699 ("no heating system"), or null when there is none.
    const TSAP10ControlType* FindControl(std::int32_t aCode, bool aHasDelayedStartThermostat) const;
    const TSAP10ControlType* ControlTypeNone() const;

    const TSAP10ControlTypeRefs& GetListForHeatingGroup(TSAPHeatingSystemGroup SAPHeatingSystemGroup) const;

    const TSAP10ControlTypeRefs& Items() const { return FItems; }
    const TSAP10ControlTypeRefs& List_None() const { return FList_None; }
    const TSAP10ControlTypeRefs& List_BoilerAbdMicroCHP() const { return FList_BoilerAbdMicroCHP; }
    const TSAP10ControlTypeRefs& List_HeatPumps() const { return FList_HeatPumps; }
    const TSAP10ControlTypeRefs& List_CommunityHeatNetworks() const { return FList_CommunityHeatNetworks; }
    const TSAP10ControlTypeRefs& List_ElectricStorageSystems() const { return FList_ElectricStorageSystems; }
    const TSAP10ControlTypeRefs& List_WarmAirSystems() const { return FList_WarmAirSystems; }
    const TSAP10ControlTypeRefs& List_RoomHeaterSystems() const { return FList_RoomHeaterSystems; }
    const TSAP10ControlTypeRefs& List_OtherSystems() const { return FList_OtherSystems; }

private:
    TSAP10ControlTypeRefs* GroupList(TSAP10ControlGroups aGroup);

    TSAP10ControlTypeRefs FList_None;
    TSAP10ControlTypeRefs FList_BoilerAbdMicroCHP;
    TSAP10ControlTypeRefs FList_HeatPumps;
    TSAP10ControlTypeRefs FList_CommunityHeatNetworks;
    TSAP10ControlTypeRefs FList_ElectricStorageSystems;
    TSAP10ControlTypeRefs FList_WarmAirSystems;
    TSAP10ControlTypeRefs FList_RoomHeaterSystems;
    TSAP10ControlTypeRefs FList_OtherSystems;
    TSAP10ControlTypeRefs FItems;
    std::vector<std::unique_ptr<TSAP10ControlType>> FOwned;
};

}  // namespace zeq
