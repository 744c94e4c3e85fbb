/*
 * Builds the SAP 10 heating tree and files the heating systems in it. TSAP10HeatingGroups makes
 * one group per entry of kGroupNames and, from kSubGroupTable, the sub-groups under each group.
 * Each sub-group keeps the fuels of its fuel group from a fuel list. TSAP10HeatingObjects reads
 * the heating-system file, resolves each line's group and sub-group code against the tree, and
 * files every system in a sub-group. The fuel list either comes from the environment, held by a
 * shared pointer for as long as the holder lives, or is borrowed by reference and must outlive
 * everything built on it.
 */
#include "refdata/heating.h"

#include "environment/singleton.h"
#include "environment/zeqsingle.h"
#include "platform/errors.h"
#include "refdata/datafile.h"

#include <array>

namespace zeq {

namespace {

using enum TSAPHeatingSystemGroup;

// One row of kSubGroupTable: the group a sub-group belongs to, its code within that group, its
// name, and the fuel group whose fuels it lists.
struct TSubGroupRow {
    TSAPHeatingSystemGroup Group;
    std::int32_t Code;
    const char* Name;
    FuelGroups Fuel;
};

// The tree in build order. Two rows differ from their namesakes on purpose:
// the underfloor 24-hour tariff and liquid room heaters carry no fuel group.
constexpr TSubGroupRow kSubGroupTable[] = {
    {id_UndefinedHeatingSystemGroup, -1, "", FuelGroups::id_UndefinedFuelGroup},
    {id_BoilerWithRadiatorsOrUnderFloor, 1, "Gas boilers (including LPG) 1998 or later", FuelGroups::id_Gas},
    {id_BoilerWithRadiatorsOrUnderFloor, 2, "Gas boilers (including LPG) pre-1998 with fan-assisted flue",
     FuelGroups::id_Gas},
    {id_BoilerWithRadiatorsOrUnderFloor, 3, "Gas boilers (including LPG) pre-1998 with balanced or open flue",
     FuelGroups::id_Gas},
    {id_BoilerWithRadiatorsOrUnderFloor, 4, "Combined primary storage units (CPSU)", FuelGroups::id_Gas},
    {id_BoilerWithRadiatorsOrUnderFloor, 5, "Liquid fuel boilers", FuelGroups::id_Oil},
    {id_BoilerWithRadiatorsOrUnderFloor, 6, "Solid fuel boilers", FuelGroups::id_Solid},
    {id_BoilerWithRadiatorsOrUnderFloor, 7, "Electric boilers", FuelGroups::id_Electric},
    {id_BoilerWithRadiatorsOrUnderFloor, 8, "Heat pumps", FuelGroups::id_Electric},
    {id_BoilerWithRadiatorsOrUnderFloor, 9, "Range cooker boilers (mains gas and LPG)", FuelGroups::id_Gas},
    {id_BoilerWithRadiatorsOrUnderFloor, 10, "Range cooker boilers (oil)", FuelGroups::id_Oil},
    {id_MicroCogeneration, 1, "micro-CHP (gas)", FuelGroups::id_Gas},
    {id_MicroCogeneration, 2, "micro-CHP (liquid)", FuelGroups::id_Oil},
    {id_MicroCogeneration, 3, "micro-CHP (electric)", FuelGroups::id_Electric},
    {id_HeatPumpWithRadiatorsOrUnderFloor, 1, "Electric", FuelGroups::id_Electric},
    {id_HeatPumpWithRadiatorsOrUnderFloor, 2, "Gas-fired", FuelGroups::id_Gas},
    {id_HeatPumpWithWarmAir, 1, "Electric", FuelGroups::id_Electric},
    {id_HeatPumpWithWarmAir, 2, "Gas-fired", FuelGroups::id_Gas},
    {id_CommunityHeating, 1, "All", FuelGroups::id_UndefinedFuelGroup},
    {id_ElectricStorage, 1, "Off-peak tariff", FuelGroups::id_Electric},
    {id_ElectricStorage, 2, "24-hour heating tariff", FuelGroups::id_Electric},
    {id_ElectricUnderFloor, 1, "Off-peak tariff", FuelGroups::id_Electric},
    {id_ElectricUnderFloor, 2, "24-hour heating tariff", FuelGroups::id_UndefinedFuelGroup},
    {id_WarmAirNotHeatPump, 1, "Gas-fired warm air with fan-assisted flue", FuelGroups::id_Gas},
    {id_WarmAirNotHeatPump, 2, "Gas-fired warm air with balanced or open flue", FuelGroups::id_Gas},
    {id_WarmAirNotHeatPump, 3, "Liquid-fired warm air", FuelGroups::id_Oil},
    {id_WarmAirNotHeatPump, 4, "Electric warm air", FuelGroups::id_Electric},
    {id_RoomHeaters, 1, "Gas", FuelGroups::id_Gas},
    {id_RoomHeaters, 2, "Solid fuel", FuelGroups::id_Solid},
    {id_RoomHeaters, 3, "Electric (direct acting)", FuelGroups::id_Electric},
    {id_RoomHeaters, 4, "Liquid", FuelGroups::id_UndefinedFuelGroup},
    {id_Other, 1, "Miscellaneous", FuelGroups::id_UndefinedFuelGroup},
};

// Indexed by the group's enumeration value, 0 to 10; its size also sets how many groups the tree
// builds.
constexpr std::array<const char*, 11> kGroupNames = {
    "None",
    "Boiler systems with radiators or underfloor heating",
    "Micro-cogeneration (MICRO-CHP)",
    "Heat pumps with radiators or underfloor heating",
    "Heat pumps with warm air distribution",
    "Community heating systems",
    "Electric storage heaters",
    "Electric underfloor heating",
    "Warm air systems (not heat pumps)",
    "Room heaters",
    "Other space heating systems",
};

// Upper-cases a to z only, as the name tests are meant for ASCII keywords.
QString AsciiUpper(const QString& aText)
{
    // Works on a copy, so aText is unchanged; any character outside a to z, accented letters
    // included, is kept as it is.
    QString result = aText;
    for (QChar& c : result)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - (u'a' - u'A'));
    return result;
}

bool AsciiUpperContains(const QString& aText, const char* aKeyword)
{
    // Only the text is upper-cased, so keywords must be given in upper case; the match ignores
    // case for ASCII letters alone.
    return AsciiUpper(aText).contains(QLatin1String(aKeyword));
}

// The environment's fuel table, shared: the environment is released at once,
// and with no other holder its tear-down drops its own reference.
std::shared_ptr<const TSap10FuelList> EnvironmentFuelList()
{
    std::shared_ptr<const TSap10FuelList> fuels = Acquire<TZeqSingle>()->FuelList();
    // Null when the environment holds no fuel table; nothing is built on a missing table.
    if (!fuels)
        throw EZeqError(QStringLiteral("The SAP 10 fuel table has not been loaded"));
    return fuels;
}

}  // namespace

// --- groups -----------------------------------------------------------------

TSAP10HeatingGroup::TSAP10HeatingGroup(TSAPHeatingSystemGroup aHeatingSystemGroup)
    : FHeatingSystemGroup(aHeatingSystemGroup)
{
}

std::int32_t TSAP10HeatingGroup::GroupCode() const
{
    // One more than the enumeration value, e.g. id_RoomHeaters (9) gives 10; FindGroup takes the
    // plain value, not this code.
    return static_cast<std::int32_t>(FHeatingSystemGroup) + 1;
}

QString TSAP10HeatingGroup::HeatingGroupName() const
{
    const auto index = static_cast<std::size_t>(FHeatingSystemGroup);
    // A value outside the 11 names gives an empty name instead of reading past the array.
    return index < kGroupNames.size() ? QString::fromLatin1(kGroupNames[index]) : QString();
}

bool TSAP10HeatingGroup::IsWet() const
{
    return FHeatingSystemGroup == id_BoilerWithRadiatorsOrUnderFloor || FHeatingSystemGroup == id_MicroCogeneration
        || FHeatingSystemGroup == id_HeatPumpWithRadiatorsOrUnderFloor;
}

// --- sub-groups -------------------------------------------------------------

TSAP10HeatingSubGroup::TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup,
                                             std::int32_t aSubGroupCode, const QString& aSubGroupName,
                                             FuelGroups aFuelGroup)
    : TSAP10HeatingSubGroup(aHeatingSystemGroup, aSubGroupCode, aSubGroupName, aFuelGroup, EnvironmentFuelList())
{
}

TSAP10HeatingSubGroup::TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup,
                                             std::int32_t aSubGroupCode, const QString& aSubGroupName,
                                             FuelGroups aFuelGroup, std::shared_ptr<const TSap10FuelList> aFuelList)
    : TSAP10HeatingSubGroup(aHeatingSystemGroup, aSubGroupCode, aSubGroupName, aFuelGroup, *aFuelList)
{
    // The reference constructor has already run with *aFuelList, so aFuelList must not be null;
    // storing it afterwards keeps the list that FFuels points into alive as long as the sub-group.
    FFuelListHeld = std::move(aFuelList);
}

TSAP10HeatingSubGroup::TSAP10HeatingSubGroup(const TSAP10HeatingGroup* aHeatingSystemGroup,
                                             std::int32_t aSubGroupCode, const QString& aSubGroupName,
                                             FuelGroups aFuelGroup, const TSap10FuelList& aFuelList)
    : FFuelGroup(aFuelGroup),
      FHeatingSystemGroup(aHeatingSystemGroup),
      FSubGroupCode(aSubGroupCode),
      FSubGroupName(aSubGroupName)
{
    // FFuels holds pointers into aFuelList in its table order, so with the reference constructor
    // the caller must keep that list alive. An undefined fuel group picks the fuels whose group is
    // undefined, if the list has any.
    for (const TSap10Fuel* fuel : aFuelList.Items())
        if (fuel->FuelGroup() == FFuelGroup)
            FFuels.push_back(fuel);
}

bool TSAP10HeatingSubGroup::isCPSUBoiler() const
{
    // True for the table's "Combined primary storage units (CPSU)" sub-group, and for any name
    // that contains CPSU in any ASCII case.
    return AsciiUpperContains(FSubGroupName, "CPSU");
}

// --- the tree ---------------------------------------------------------------

TSAP10HeatingGroups::TSAP10HeatingGroups() : TSAP10HeatingGroups(EnvironmentFuelList())
{
}

TSAP10HeatingGroups::TSAP10HeatingGroups(std::shared_ptr<const TSap10FuelList> aFuelList)
    : TSAP10HeatingGroups(*aFuelList)
{
    // As with sub-groups, *aFuelList is used before this point, so it must not be null.
    FFuelListHeld = std::move(aFuelList);
}

TSAP10HeatingGroups::TSAP10HeatingGroups(const TSap10FuelList& aFuelList) : FFuelList(&aFuelList)
{
    // One cursor walks the table once across all groups, so rows must stay sorted by group value.
    // A row whose group has already passed stops the walk, and that row and every row after it get
    // no sub-group.
    const auto* row = std::begin(kSubGroupTable);
    for (std::uint8_t value = 0; value < kGroupNames.size(); ++value) {
        const auto groupValue = static_cast<TSAPHeatingSystemGroup>(value);
        FGroups.push_back(std::make_unique<TSAP10HeatingGroup>(groupValue));
        TSAP10HeatingGroup* group = FGroups.back().get();
        FGroupRefs.push_back(group);
        // Set on the first pass, for value 0, so FindGroup falls back to the
        // id_UndefinedHeatingSystemGroup group.
        if (FUndefinedHeatingGroup == nullptr)
            FUndefinedHeatingGroup = group;
        for (; row != std::end(kSubGroupTable) && row->Group == groupValue; ++row) {
            FSubGroups.push_back(std::make_unique<TSAP10HeatingSubGroup>(
                group, row->Code, QString::fromLatin1(row->Name), row->Fuel, aFuelList));
            // Each sub-group is listed twice, under its group and in the flat FSubGroupRefs, both
            // in table order, while FSubGroups owns it.
            group->FSubGroups.push_back(FSubGroups.back().get());
            FSubGroupRefs.push_back(FSubGroups.back().get());
        }
    }
}

TSAP10HeatingGroups::~TSAP10HeatingGroups()
{
    // Views are emptied before their owners, and sub-groups go before the groups they point to.
    FSubGroupRefs.clear();
    FSubGroups.clear();
    FGroupRefs.clear();
    FGroups.clear();
}

const TSAP10HeatingGroup* TSAP10HeatingGroups::FindGroup(std::int32_t aCode) const
{
    // Only the lowest 8 bits of aCode count: 9 and 265 both find the room heaters, while -1
    // becomes 255, matches nothing and gives the undefined group.
    const auto value = static_cast<TSAPHeatingSystemGroup>(static_cast<std::uint8_t>(aCode));
    for (const TSAP10HeatingGroup* group : FGroupRefs)
        if (group->HeatingSystemGroup() == value)
            return group;
    return FUndefinedHeatingGroup;
}

TSAP10HeatingSubGroup* TSAP10HeatingGroups::FindSubGroup(TSAPHeatingSystemGroup aHeatingSystemGroup,
                                                         std::int32_t aSubGroupCode)
{
    // The first sub-group with both the group and the code wins; a pair the table lacks, e.g. room
    // heaters with code 5, gives null.
    for (const auto& subGroup : FSubGroups)
        if (subGroup->HeatingSystemGroup()->HeatingSystemGroup() == aHeatingSystemGroup
            && subGroup->SubGroupCode() == aSubGroupCode)
            return subGroup.get();
    return nullptr;
}

const TSAP10HeatingSubGroup* TSAP10HeatingGroups::FindSubGroup(TSAPHeatingSystemGroup aHeatingSystemGroup,
                                                               std::int32_t aSubGroupCode) const
{
    // The non-const search changes nothing, so casting away const only reuses it for const
    // callers.
    return const_cast<TSAP10HeatingGroups*>(this)->FindSubGroup(aHeatingSystemGroup, aSubGroupCode);
}

// --- systems ----------------------------------------------------------------

TSAP10HeatingSystem::TSAP10HeatingSystem()
{
    {
        // The environment reference lives only inside this block and is released before the checks
        // can throw; the two shared pointers keep the tables alive for this system.
        const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
        FHeatingObjectsHeld = environment->HeatingObjects();
        FFuelListHeld = environment->FuelList();
    }
    if (!FHeatingObjectsHeld)
        throw EZeqError(QStringLiteral("The SAP 10 heating tables have not been loaded"));
    if (!FFuelListHeld)
        throw EZeqError(QStringLiteral("The SAP 10 fuel table has not been loaded"));
    // The blank sub-group is built from the held fuel list and the tree's group 0, and this system
    // keeps both alive.
    CreateBlankSubGroup(FHeatingObjectsHeld->HeatingGroups().FindGroup(0), *FFuelListHeld);
}

TSAP10HeatingSystem::TSAP10HeatingSystem(const QString& aLine, TSAP10HeatingGroups& aSAP10HeatingGroups)
{
    // The stand-by sub-group comes from the tree the system is filed in, so that
    // it can never outlive what it refers to.
    CreateBlankSubGroup(aSAP10HeatingGroups.FindGroup(0), aSAP10HeatingGroups.FuelList());
    // The group and fuel-group fields keep their lowest 8 bits; values the enumerations do not
    // name are stored as they are.
    const THeatingSystemRecord record = ParseHeatingSystemLine(aLine);
    FHeatingSystemGroup = static_cast<TSAPHeatingSystemGroup>(record.HeatingSystemGroup);
    // Null when the tree has no such group and code; SubGroup then falls back to the blank
    // sub-group.
    FSubGroup = aSAP10HeatingGroups.FindSubGroup(FHeatingSystemGroup, record.SubGroupCode);
    FSortOrder = record.SortOrder;
    FSystemName = record.SystemName;
    FFuelGroup = static_cast<FuelGroups>(record.FuelGroup);
    FXMLSystemCode = record.XMLSystemCode;
}

TSAP10HeatingSystem::~TSAP10HeatingSystem() = default;

void TSAP10HeatingSystem::CreateBlankSubGroup(const TSAP10HeatingGroup* aUndefinedGroup,
                                              const TSap10FuelList& aFuelList)
{
    // The blank sub-group has code 1, an empty name and the fuels of the undefined fuel group; the
    // system owns it.
    FBlankHeatingSubGroup = std::make_unique<TSAP10HeatingSubGroup>(aUndefinedGroup, 1, QString(),
                                                                    FuelGroups::id_UndefinedFuelGroup, aFuelList);
}

const TSAP10HeatingSubGroup* TSAP10HeatingSystem::SubGroup() const
{
    // Both constructors create the blank sub-group, so this never returns null.
    return FSubGroup != nullptr ? FSubGroup : FBlankHeatingSubGroup.get();
}

QString TSAP10HeatingSystem::SystemNameWithCode() const
{
    return QStringLiteral("%1 (%2)").arg(FSystemName).arg(FXMLSystemCode);
}

QString TSAP10HeatingSystem::TableString() const
{
    // The boiler, warm-air and room-heater groups depend on the sub-group; a
    // system whose sub-group the tree does not hold gets no table for them.
    const std::int32_t code = FSubGroup != nullptr ? FSubGroup->SubGroupCode() : 0;
    // Community heating, electric underfloor, other and undefined groups get no table; within the
    // boiler group, electric boilers (code 7) get none either.
    switch (FHeatingSystemGroup) {
    case id_BoilerWithRadiatorsOrUnderFloor:
        if (code >= 1 && code <= 5)
            return QStringLiteral("$105,211");
        if (code == 6)
            return QStringLiteral("$122,225");
        if (code == 8)
            return QStringLiteral("$362,465");
        if (code == 9 || code == 10)
            return QStringLiteral("$131,234");
        return {};
    case id_MicroCogeneration:
        return QStringLiteral("$143,244");
    case id_HeatPumpWithRadiatorsOrUnderFloor:
    case id_HeatPumpWithWarmAir:
        return QStringLiteral("$362,465");
    case id_ElectricStorage:
        return QStringLiteral("$391,491");
    case id_WarmAirNotHeatPump:
        return code >= 1 && code <= 3 ? QStringLiteral("$105,211") : QString();
    case id_RoomHeaters:
        if (code == 1 || code == 4)
            return QStringLiteral("$105,211");
        if (code == 2)
            return QStringLiteral("$122,225");
        return {};
    default:
        return {};
    }
}

bool TSAP10HeatingSystem::isAutoIgnitionBoiler() const
{
    // An unresolved sub-group has no name to test.
    return FSubGroup != nullptr && AsciiUpperContains(FSubGroup->SubGroupName(), "AUTO");
}

bool TSAP10HeatingSystem::isCodensingBoiler() const
{
    // A case-sensitive test: "condensing" in lower case does not match.
    return FSystemName.contains(QLatin1String("Condensing"));
}

bool TSAP10HeatingSystem::isCombi() const
{
    // Searching for "ombi" matches both "Combi" and "combi".
    return FSystemName.contains(QLatin1String("ombi"));
}

bool TSAP10HeatingSystem::IsHeatPump() const
{
    // Either the system's name or its sub-group's name may say heat pump, in any ASCII case;
    // SubGroup is never null.
    return AsciiUpperContains(FSystemName, "HEAT PUMP") || AsciiUpperContains(SubGroup()->SubGroupName(), "HEAT PUMP");
}

bool TSAP10HeatingSystem::isRangeCookerBoiler() const
{
    // Matches the table's two range cooker boiler sub-groups; the blank sub-group's empty name
    // never matches.
    return AsciiUpperContains(SubGroup()->SubGroupName(), "RANGE");
}

bool TSAP10HeatingSystem::isSolidFuelBoiler() const
{
    // Exact, case-sensitive equality: only the boiler group's sub-group 6 matches, not the room
    // heaters' "Solid fuel".
    return SubGroup()->SubGroupName() == QLatin1String("Solid fuel boilers");
}

bool TSAP10HeatingSystem::CanHaveSummerImersionHeater() const
{
    static const QStringList kKeys = {
        QStringLiteral("1|6|5"), QStringLiteral("1|6|6"),  QStringLiteral("1|6|7"),  QStringLiteral("1|6|8"),
        QStringLiteral("1|6|11"), QStringLiteral("1|6|3"), QStringLiteral("3|1|6"),  QStringLiteral("4|2|2"),
        QStringLiteral("4|2|4"), QStringLiteral("4|2|6"),  QStringLiteral("1|11|1"), QStringLiteral("1|11|2"),
        QStringLiteral("1|11|3"), QStringLiteral("1|8|6"),
    };
    // The key is group value, sub-group code and sort order: group 1, sub-group 6, sort order 5
    // gives "1|6|5", which is listed. A system whose sub-group is unresolved uses the blank
    // sub-group's code 1.
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(static_cast<int>(FHeatingSystemGroup))
                            .arg(SubGroup()->SubGroupCode())
                            .arg(FSortOrder);
    return kKeys.contains(key);
}

std::int32_t TSAP10HeatingSystem::SolidFuelBoilerTypeToXML() const
{
    // The tests run in this order and the first match wins, so a range cooker boiler gives 4
    // whatever its name says.
    if (isRangeCookerBoiler())
        return 4;
    if (AsciiUpperContains(FSystemName, "CLOSED ROOMHEATER"))
        return 3;
    if (AsciiUpperContains(FSystemName, "OPEN FIRE"))
        return 2;
    return 1;
}

// --- the owner --------------------------------------------------------------

TSAP10HeatingObjects::TSAP10HeatingObjects()
    : FControlTypes(std::make_unique<TSAP10ControlTypes>()), FHeatingGroups(std::make_unique<TSAP10HeatingGroups>())
{
}

// The tree borrows aFuelList, which must outlive this object; the control types read their file
// here and raise EInOutError when they cannot.
TSAP10HeatingObjects::TSAP10HeatingObjects(const TSap10FuelList& aFuelList)
    : FControlTypes(std::make_unique<TSAP10ControlTypes>()),
      FHeatingGroups(std::make_unique<TSAP10HeatingGroups>(aFuelList))
{
}

TSAP10HeatingObjects::~TSAP10HeatingObjects()
{
    // Systems first: they refer into the tree.
    FHeatingSystemRefs.clear();
    FHeatingSystems.clear();
    FHeatingGroups.reset();
    FControlTypes.reset();
}

void TSAP10HeatingObjects::ReadHeatingSAP10()
{
    // The file is read before anything changes, so a read failure leaves the old systems filed as
    // they were.
    const QStringList lines = ReadDataFileLines(QString::fromLatin1(kHeatingSystemsFileName));

    // New systems are built against the current tree while the old ones are still in place.
    std::vector<std::unique_ptr<TSAP10HeatingSystem>> systems;
    for (const QString& line : lines)
        if (IsDataRecordLine(line))
            systems.push_back(std::make_unique<TSAP10HeatingSystem>(line, *FHeatingGroups));

    // Nothing below can fail. Unfile the old systems before they are freed, so
    // that no sub-group keeps a reference to one of them.
    for (const auto& subGroup : FHeatingGroups->FSubGroups)
        subGroup->FHeatingSystems.clear();
    FHeatingSystemRefs.clear();
    // This assignment frees the old systems, after both kinds of reference to them are gone.
    FHeatingSystems = std::move(systems);
    for (const auto& system : FHeatingSystems) {
        FHeatingSystemRefs.push_back(system.get());
        // A system whose sub-group the tree lacks is filed in its own blank sub-group rather than
        // in the tree, so the tree's sub-groups list only resolved systems.
        TSAP10HeatingSubGroup* subGroup =
            system->FSubGroup != nullptr ? system->FSubGroup : system->FBlankHeatingSubGroup.get();
        subGroup->FHeatingSystems.push_back(system.get());
    }
}

const TSAP10HeatingSystem* TSAP10HeatingObjects::FindHeatingSystem(std::int32_t aCode,
                                                                   TSAPHeatingSystemGroup aHeatingSystemGroup) const
{
    // A linear search in file order: the first system with both the code and the group wins, and
    // null means there is none.
    for (const TSAP10HeatingSystem* system : FHeatingSystemRefs)
        if (system->XMLSystemCode() == aCode && system->HeatingSystemGroup() == aHeatingSystemGroup)
            return system;
    return nullptr;
}

}  // namespace zeq
