/*
 * Builds the table of SAP 10 heating controls from the control data file, one TSAP10ControlType
 * per record line. The table is kept as owning storage plus non-owning views: every control in
 * file order, and one list per control group. ReadFromFile fills all of them together, and the
 * look-ups only walk those views. The pointers in the views stay valid until the next ReadFromFile
 * or destruction.
 */
#include "refdata/controls.h"

#include "refdata/datafile.h"

namespace zeq {

namespace {
// The exchange code that FindControl falls back to when nothing matches.
constexpr std::int32_t kNoHeatingSystemControlCode = 2699;
}

TSAP10ControlType::TSAP10ControlType(const QString& aLine)
{
    // The group field keeps only its lowest 8 bits, so a value the enumeration does not name, such
    // as 9, still becomes a control; GroupList then files it in no group list.
    const TControlRecord record = ParseControlLine(aLine);
    FControlGroup = static_cast<TSAP10ControlGroups>(record.ControlGroup);
    FControlCode = record.ControlCode;
    FControlsName = record.ControlsName;
    FControlsNameForEPC = record.ControlsNameForEPC;
    FHasDelayedStartThermostat = record.HasDelayedStartThermostat;
    FOrderCode = record.OrderCode;
    FXMLSystemCode = record.XMLSystemCode;
}

QString TSAP10ControlType::ControlNameWithCode() const
{
    return QStringLiteral("%1 (%2)").arg(FControlsName).arg(FXMLSystemCode);
}

TSAP10ControlTypes::TSAP10ControlTypes()
{
    ReadFromFile();
}

TSAP10ControlTypes::~TSAP10ControlTypes() = default;

TSAP10ControlTypeRefs* TSAP10ControlTypes::GroupList(TSAP10ControlGroups aGroup)
{
    switch (aGroup) {
    case TSAP10ControlGroups::cg_None:
        return &FList_None;
    case TSAP10ControlGroups::cg_BoilerAbdMicroCHP:
        return &FList_BoilerAbdMicroCHP;
    case TSAP10ControlGroups::cg_HeatPumps:
        return &FList_HeatPumps;
    case TSAP10ControlGroups::cg_CommunityHeatNetworks:
        return &FList_CommunityHeatNetworks;
    case TSAP10ControlGroups::cg_ElectricStorageSystems:
        return &FList_ElectricStorageSystems;
    case TSAP10ControlGroups::cg_WarmAirSystems:
        return &FList_WarmAirSystems;
    case TSAP10ControlGroups::cg_RoomHeaterSystems:
        return &FList_RoomHeaterSystems;
    case TSAP10ControlGroups::cg_OtherSystems:
        return &FList_OtherSystems;
    }
    // A group value the enumeration does not name: the control is in no group list.
    return nullptr;
}

void TSAP10ControlTypes::ReadFromFile()
{
    // Read first, so that a file that cannot be read leaves the table intact.
    const QStringList lines = ReadDataFileLines(QString::fromLatin1(kControlsFileName));

    std::vector<std::unique_ptr<TSAP10ControlType>> owned;
    for (const QString& line : lines)
        if (IsDataRecordLine(line))
            owned.push_back(std::make_unique<TSAP10ControlType>(line));

    // The group lists are emptied before FOwned is replaced, because that assignment frees the old
    // controls and no list may keep a pointer to one.
    for (TSAP10ControlTypeRefs* list : {&FList_None, &FList_BoilerAbdMicroCHP, &FList_HeatPumps,
                                        &FList_CommunityHeatNetworks, &FList_ElectricStorageSystems,
                                        &FList_WarmAirSystems, &FList_RoomHeaterSystems, &FList_OtherSystems})
        list->clear();
    FItems.clear();
    FOwned = std::move(owned);
    // Controls keep file order both in FItems and within each group list.
    for (const auto& control : FOwned) {
        FItems.push_back(control.get());
        if (TSAP10ControlTypeRefs* list = GroupList(control->ControlGroup()))
            list->push_back(control.get());
    }
}

const TSAP10ControlType* TSAP10ControlTypes::FindControl(std::int32_t aCode, bool aHasDelayedStartThermostat) const
{
    const TSAP10ControlType* fallback = nullptr;
    // The first exact match is returned at once; without one, the result is the last control with
    // the fallback code, e.g. the later of two such controls.
    for (const TSAP10ControlType* control : FItems) {
        if (control->XMLSystemCode() == kNoHeatingSystemControlCode)
            fallback = control;
        if (control->XMLSystemCode() == aCode && control->HasDelayedStartThermostat() == aHasDelayedStartThermostat)
            return control;
    }
    return fallback;
}

const TSAP10ControlType* TSAP10ControlTypes::ControlTypeNone() const
{
    // Prefers a fallback-code control without the delayed-start flag; if only flagged ones exist,
    // FindControl's fallback gives the last of them.
    return FindControl(kNoHeatingSystemControlCode, false);
}

const TSAP10ControlTypeRefs& TSAP10ControlTypes::GetListForHeatingGroup(
    TSAPHeatingSystemGroup SAPHeatingSystemGroup) const
{
    using enum TSAPHeatingSystemGroup;
    // Several heating groups share one control list: boilers and micro-cogeneration share one, and
    // both heat-pump groups and electric underfloor heating use the heat-pump list.
    switch (SAPHeatingSystemGroup) {
    case id_UndefinedHeatingSystemGroup:
        return FList_None;
    case id_BoilerWithRadiatorsOrUnderFloor:
    case id_MicroCogeneration:
        return FList_BoilerAbdMicroCHP;
    case id_HeatPumpWithRadiatorsOrUnderFloor:
    case id_HeatPumpWithWarmAir:
    case id_ElectricUnderFloor:
        return FList_HeatPumps;
    case id_CommunityHeating:
        return FList_CommunityHeatNetworks;
    case id_ElectricStorage:
        return FList_ElectricStorageSystems;
    case id_WarmAirNotHeatPump:
        return FList_WarmAirSystems;
    case id_RoomHeaters:
        return FList_RoomHeaterSystems;
    case id_Other:
        return FList_OtherSystems;
    }
    // Outside the enumeration: no controls apply.
    static const TSAP10ControlTypeRefs kNoControls;
    // A function-local static, so the returned reference stays valid for the life of the program.
    return kNoControls;
}

}  // namespace zeq

