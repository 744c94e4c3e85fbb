#pragma once
// The SAP 10 fuels: compiled in, complete after construction, read-only after.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq {

enum class FuelGroups : std::uint8_t {
    id_UndefinedFuelGroup = 0,
    id_Gas = 1,
    id_Oil = 2,
    id_Solid = 3,
    id_Electric = 4,
    id_CHP = 5,
    id_AirHP = 6,
    id_WaterGroundHP = 7,
    id_HP = 8,
};

// Kinds of community heat source.
enum class TSap10HeatSourceTypeEnum : std::uint8_t {
    hstNone = 0,
    hstCHP = 1,
    hstBoilers = 2,
    hstHeatPunps = 3,
    hstWasteHeat = 4,
    hstGeothermal = 5,
};

class TSap10Fuel {
public:
    TSap10Fuel(std::int32_t aCode, FuelGroups aFuelGroup, const QString& aName, const QString& aShortName);

    std::int32_t Code() const { return FCode; }
    FuelGroups FuelGroup() const { return FFuelGroup; }
    const QString& Name() const { return FName; }
    const QString& ShortName() const { return FShortName; }
    // "Name (code)".
    QString FuelNameWithCode() const;

    // What smoke control areas allow for this fuel: "Not permitted",
    // "Authorised smokeless fuel only", "Exempted appliances only" or empty.
    // Only SmokelessArea 0 and 2 give a statement.
    QString getFuelSmokeyStatement(bool AddFuelName, std::int32_t SmokelessArea) const;

private:
    std::int32_t FCode;
    FuelGroups FFuelGroup;
    QString FName;
    QString FShortName;
};

using TSap10FuelRefs = std::vector<const TSap10Fuel*>;

class TSap10FuelList {
public:
    TSap10FuelList();
    ~TSap10FuelList();
    TSap10FuelList(const TSap10FuelList&) = delete;
    TSap10FuelList& operator=(const TSap10FuelList&) = delete;

    // Every fuel, in table order.
    const TSap10FuelRefs& Items() const { return FItems; }

    // The fuel with aCode; when there is none, tells the user so in a message
    // box and returns null.
    const TSap10Fuel* GetFuel(std::int32_t aCode) const;

    // The fuels a community heat source of that kind can use; null for hstNone.
    const TSap10FuelRefs* GetListForHeatSourceType(TSap10HeatSourceTypeEnum AHeatSourceType) const;

private:
    void BuildHeatSourceLists();

    std::vector<std::unique_ptr<TSap10Fuel>> FOwned;
    TSap10FuelRefs FItems;
    TSap10FuelRefs FSAP10_HeatSource_CHPItems;
    TSap10FuelRefs FSAP10_HeatSource_BoilerItems;
    TSap10FuelRefs FSAP10_HeatSource_HeatPumpItems;
    TSap10FuelRefs FSAP10_HeatSource_WasteHeatItems;
    TSap10FuelRefs FSAP10_HeatSource_GeothermalItems;
};

}  // namespace zeq
