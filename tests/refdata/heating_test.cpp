/*
 * Checks the heating reference tree and the objects read into it. TSAP10HeatingGroups, built from
 * a fuel list, holds eleven groups and their sub-groups, each sub-group copying the fuels of its
 * fuel group. A TSAP10HeatingSystem parses one line and looks up its sub-group in that tree,
 * falling back to a stand-by sub-group of its own; its predicates, summer-immersion key and table
 * string depend on that result. TSAP10HeatingObjects reads the control file on construction and
 * the systems file on ReadHeatingSAP10, filing each system under its sub-group.
 */
#include "platform/errors.h"
#include "refdata/heating.h"
#include "refdatafixture.h"

#include <gtest/gtest.h>
#include <set>

using namespace zeq;
using enum TSAPHeatingSystemGroup;

namespace {
// Fuel codes of a sub-group, in its order.
std::vector<std::int32_t> FuelCodes(const TSAP10HeatingSubGroup& aSubGroup)
{
    return test::Codes(aSubGroup.Fuels(), &TSap10Fuel::Code);
}

// FFuels is declared before FGroups because members initialise in declaration order and the groups
// refer to their fuel list; the other order would hand them an unbuilt one.
class HeatingTree : public ::testing::Test {
protected:
    // Builds one system from a data line, resolving its sub-group in FGroups.
    std::unique_ptr<TSAP10HeatingSystem> System(const char* aLine)
    {
        return std::make_unique<TSAP10HeatingSystem>(QString::fromUtf8(aLine), FGroups);
    }

    TSap10FuelList FFuels;
    TSAP10HeatingGroups FGroups{FFuels};
};
}  // namespace

TEST_F(HeatingTree, GroupsCarryTheirNamesCodesAndWetness)
{
    ASSERT_EQ(FGroups.Groups().size(), 11u);
    EXPECT_EQ(FGroups.UndefinedHeatingGroup(), FGroups.Groups().front());
    struct Case {
        TSAPHeatingSystemGroup Group;
        const char* Name;
        bool IsWet;
        std::size_t SubGroups;
    };
    for (const Case& c : {
             Case{id_UndefinedHeatingSystemGroup, "None", false, 1},
             Case{id_BoilerWithRadiatorsOrUnderFloor, "Boiler systems with radiators or underfloor heating", true, 10},
             Case{id_MicroCogeneration, "Micro-cogeneration (MICRO-CHP)", true, 3},
             Case{id_HeatPumpWithRadiatorsOrUnderFloor, "Heat pumps with radiators or underfloor heating", true, 2},
             Case{id_HeatPumpWithWarmAir, "Heat pumps with warm air distribution", false, 2},
             Case{id_CommunityHeating, "Community heating systems", false, 1},
             Case{id_ElectricUnderFloor, "Electric underfloor heating", false, 2},
             Case{id_RoomHeaters, "Room heaters", false, 4},
             Case{id_Other, "Other space heating systems", false, 1},
         }) {
        const TSAP10HeatingGroup* group = FGroups.FindGroup(static_cast<int>(c.Group));
        EXPECT_EQ(group->HeatingSystemGroup(), c.Group);
        // GroupCode is one more than the enumeration value, so the undefined group, value 0, has
        // code 1.
        EXPECT_EQ(group->GroupCode(), static_cast<int>(c.Group) + 1);
        EXPECT_EQ(group->HeatingGroupName(), QString::fromUtf8(c.Name));
        // Among the groups checked, only boilers, micro-cogeneration and heat pumps with radiators
        // are wet.
        EXPECT_EQ(group->IsWet(), c.IsWet) << c.Name;
        EXPECT_EQ(group->SubGroups().size(), c.SubGroups) << c.Name;
        for (const TSAP10HeatingSubGroup* subGroup : group->SubGroups())
            EXPECT_EQ(subGroup->HeatingSystemGroup(), group);
    }
    // 32 counts the sub-groups of all eleven groups, the two not in the table above included.
    EXPECT_EQ(FGroups.SubGroups().size(), 32u);
    // A group built straight from 11, past the last group, gets an empty name.
    EXPECT_TRUE(TSAP10HeatingGroup(static_cast<TSAPHeatingSystemGroup>(11)).HeatingGroupName().isEmpty());
}

TEST_F(HeatingTree, FindGroupUsesTheLowestEightBitsAndFallsBackToUndefined)
{
    // Only the lowest 8 bits count, and results with no group fall back to the undefined one. 12
    // stays 12, and -1 becomes 255, both with no group, while 257 becomes 1, the boiler group.
    EXPECT_EQ(FGroups.FindGroup(12), FGroups.UndefinedHeatingGroup());
    EXPECT_EQ(FGroups.FindGroup(-1), FGroups.UndefinedHeatingGroup());
    EXPECT_EQ(FGroups.FindGroup(257)->HeatingSystemGroup(), id_BoilerWithRadiatorsOrUnderFloor);
    EXPECT_EQ(FGroups.FindGroup(10)->HeatingSystemGroup(), id_Other);
}

TEST_F(HeatingTree, FindSubGroupAndTheFuelsEachSubGroupCopies)
{
    struct Case {
        TSAPHeatingSystemGroup Group;
        std::int32_t Code;
        const char* Name;
        std::vector<std::int32_t> Fuels;
    };
    // Fuel codes per fuel group, in table order. none is what the undefined sub-group holds, and
    // the community, electric-underfloor and liquid room-heater sub-groups checked here hold it
    // too.
    const std::vector<std::int32_t> gas{1, 2, 3, 7, 8, 9}, oil{4, 71, 72, 73, 74, 75, 76},
        solid{10, 11, 12, 15, 20, 21, 22, 23}, electric{39}, none{0, 99};
    for (const Case& c : {
             // The undefined group's single sub-group has code -1.
             Case{id_UndefinedHeatingSystemGroup, -1, "", none},
             Case{id_BoilerWithRadiatorsOrUnderFloor, 4, "Combined primary storage units (CPSU)", gas},
             Case{id_BoilerWithRadiatorsOrUnderFloor, 6, "Solid fuel boilers", solid},
             Case{id_BoilerWithRadiatorsOrUnderFloor, 10, "Range cooker boilers (oil)", oil},
             Case{id_MicroCogeneration, 3, "micro-CHP (electric)", electric},
             Case{id_CommunityHeating, 1, "All", none},
             Case{id_ElectricStorage, 2, "24-hour heating tariff", electric},
             Case{id_ElectricUnderFloor, 2, "24-hour heating tariff", none},
             Case{id_RoomHeaters, 4, "Liquid", none},
             Case{id_WarmAirNotHeatPump, 3, "Liquid-fired warm air", oil},
         }) {
        const TSAP10HeatingSubGroup* subGroup = FGroups.FindSubGroup(c.Group, c.Code);
        ASSERT_NE(subGroup, nullptr) << c.Name;
        EXPECT_EQ(subGroup->SubGroupName(), QString::fromUtf8(c.Name));
        EXPECT_EQ(subGroup->HeatingSystemGroup()->HeatingSystemGroup(), c.Group);
        EXPECT_EQ(FuelCodes(*subGroup), c.Fuels) << c.Name;
    }
    // A code the group lacks gives null, unlike FindGroup's fallback.
    EXPECT_EQ(FGroups.FindSubGroup(id_BoilerWithRadiatorsOrUnderFloor, 11), nullptr);
    EXPECT_EQ(FGroups.FindSubGroup(id_CommunityHeating, 2), nullptr);
    EXPECT_TRUE(FGroups.FindSubGroup(id_BoilerWithRadiatorsOrUnderFloor, 4)->isCPSUBoiler());
    EXPECT_FALSE(FGroups.FindSubGroup(id_BoilerWithRadiatorsOrUnderFloor, 1)->isCPSUBoiler());
}

TEST_F(HeatingTree, SystemReadsItsLineAndResolvesItsSubGroup)
{
    // The name is trimmed at both ends, and fuel group 3 reads as id_Solid.
    const auto system = System("1|6|5|  Closed roomheater with boiler \t|3|158");
    EXPECT_EQ(system->HeatingSystemGroup(), id_BoilerWithRadiatorsOrUnderFloor);
    EXPECT_EQ(system->SubGroup(), FGroups.FindSubGroup(id_BoilerWithRadiatorsOrUnderFloor, 6));
    EXPECT_EQ(system->SortOrder(), 5);
    EXPECT_EQ(system->SystemName(), QStringLiteral("Closed roomheater with boiler"));
    EXPECT_EQ(system->FuelGroup(), FuelGroups::id_Solid);
    EXPECT_EQ(system->XMLSystemCode(), 158);
    EXPECT_EQ(system->SystemNameWithCode(), QStringLiteral("Closed roomheater with boiler (158)"));

    // A pair the tree does not hold: filed under the system's own stand-by sub-group.
    const auto stray = System("1|11|2|Stray|1|999");
    // The stand-by sub-group belongs to this system: it is none of the tree's sub-groups, yet sits
    // under the undefined group with code 1 and fuels {0, 99}.
    EXPECT_FALSE(stray->HasResolvedSubGroup());
    EXPECT_EQ(stray->SubGroup()->SubGroupCode(), 1);
    EXPECT_TRUE(stray->SubGroup()->SubGroupName().isEmpty());
    EXPECT_EQ(stray->SubGroup()->HeatingSystemGroup(), FGroups.UndefinedHeatingGroup());
    EXPECT_EQ(FuelCodes(*stray->SubGroup()), (std::vector<std::int32_t>{0, 99}));
    for (const TSAP10HeatingSubGroup* subGroup : FGroups.SubGroups())
        EXPECT_NE(subGroup, stray->SubGroup());
}

TEST_F(HeatingTree, NamePredicates)
{
    struct Case {
        const char* Line;
        bool Combi, Condensing, HeatPump, RangeCooker, SolidFuel;
        std::int32_t SolidFuelType;
    };
    const Case cases[] = {
        {"1|1|4|Condensing combi with automatic ignition|1|104", true, true, false, false, false, 1},
        {"1|2|3|Combi|1|112", true, false, false, false, false, 1},
        {"1|2|3|COMBI|1|112", false, false, false, false, false, 1},
        {"1|1|1|Non-condensing regular boiler|1|101", false, false, false, false, false, 1},
        {"3|1|1|Air source heat pump|4|214", false, false, true, false, false, 1},
        {"1|8|1|Anything at all|4|0", false, false, true, false, false, 1},  // filed under "Heat pumps"
        {"1|10|1|Open fire range|2|139", false, false, false, true, false, 4},
        {"1|9|1|Twin burner|1|135", false, false, false, true, false, 4},
        {"1|6|4|Open fire with back boiler|3|156", false, false, false, false, true, 2},
        {"1|6|5|Closed roomheater with boiler|3|158", false, false, false, false, true, 3},
        {"9|2|3|closed ROOMHEATER|3|633", false, false, false, false, false, 3},
        {"1|6|1|Manual feed independent boiler|3|151", false, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        const auto system = System(c.Line);
        // "COMBI" in capitals is not taken as a combi, and "Non-condensing" does not make a
        // condensing boiler. IsHeatPump holds for group 3 and for boiler sub-group 8 whatever the
        // name. Boiler sub-groups 9 and 10 are range cookers, and sub-group 6 is solid fuel.
        EXPECT_EQ(system->isCombi(), c.Combi) << c.Line;
        EXPECT_EQ(system->isCodensingBoiler(), c.Condensing) << c.Line;
        EXPECT_EQ(system->IsHeatPump(), c.HeatPump) << c.Line;
        EXPECT_EQ(system->isRangeCookerBoiler(), c.RangeCooker) << c.Line;
        EXPECT_EQ(system->isSolidFuelBoiler(), c.SolidFuel) << c.Line;
        // The solid-fuel type is set outside sub-group 6 too: "closed ROOMHEATER" in group 9 gives
        // 3, like the closed roomheater boiler, range cookers give 4, and unmatched names give 1.
        EXPECT_EQ(system->SolidFuelBoilerTypeToXML(), c.SolidFuelType) << c.Line;
        // No sub-group of the tree is named for automatic ignition.
        EXPECT_FALSE(system->isAutoIgnitionBoiler()) << c.Line;
    }
}

TEST_F(HeatingTree, SummerImmersionHeaterKeys)
{
    struct Case {
        const char* Line;
        bool Expected;
    };
    const Case cases[] = {
        {"1|6|5|x", true},   {"1|6|4|x", false}, {"1|6|3|x", true},  {"1|6|11|x", true}, {"1|8|6|x", true},
        {"1|8|5|x", false},  {"3|1|6|x", true},  {"4|2|2|x", true},  {"4|2|3|x", false}, {"4|2|6|x", true},
        {"2|6|5|x", false},
        // 1 and 11 is no sub-group of the tree; the stand-by one has code 1, so
        // the key is built from 1 and 1 whatever the sort order.
        {"1|11|1|x", false}, {"1|11|2|x", false}, {"1|11|3|x", false},
    };
    // The key takes the group, the sub-group code and the sort order: 6 and 5 under boilers match,
    // but the same pair under group 2 does not.
    for (const Case& c : cases)
        EXPECT_EQ(System(c.Line)->CanHaveSummerImersionHeater(), c.Expected) << c.Line;
}

TEST_F(HeatingTree, TableString)
{
    struct Case {
        const char* Line;
        const char* Expected;
    };
    // Several sub-groups share one string, as boiler sub-groups 1 and 5 both give "$105,211", and
    // pairs with no entry give an empty string.
    const Case cases[] = {
        {"1|1|1|x", "$105,211"}, {"1|5|1|x", "$105,211"}, {"1|6|1|x", "$122,225"}, {"1|7|1|x", ""},
        {"1|8|1|x", "$362,465"}, {"1|9|1|x", "$131,234"}, {"1|10|1|x", "$131,234"},
        {"2|1|1|x", "$143,244"}, {"2|9|1|x", "$143,244"}, {"3|2|1|x", "$362,465"}, {"4|1|1|x", "$362,465"},
        {"6|2|1|x", "$391,491"}, {"8|1|1|x", "$105,211"}, {"8|3|1|x", "$105,211"}, {"8|4|1|x", ""},
        {"9|1|1|x", "$105,211"}, {"9|4|1|x", "$105,211"}, {"9|2|1|x", "$122,225"}, {"9|3|1|x", ""},
        {"0|-1|1|x", ""},        {"5|1|1|x", ""},         {"7|1|1|x", ""},         {"10|1|1|x", ""},
        // Unresolved sub-groups: the stand-by sub-group's code does not count.
        {"1|11|1|x", ""},        {"8|9|1|x", ""},         {"9|0|1|x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(System(c.Line)->TableString(), QString::fromUtf8(c.Expected)) << c.Line;
}

namespace {
// One control record is enough for TSAP10HeatingObjects, whose constructor reads the controls
// file.
const QByteArray kControls = "6|1|F|No heating system present|2699||2699\n";

// Each test writes its files into FFolder, and only then builds TSAP10HeatingObjects on FFuels.
class HeatingFiles : public ::testing::Test {
protected:
    test::TDataFolder FFolder;
    TSap10FuelList FFuels;
};

std::vector<std::int32_t> SystemCodes(const TSAP10HeatingSystemRefs& aSystems)
{
    return test::Codes(aSystems, &TSAP10HeatingSystem::XMLSystemCode);
}
}  // namespace

TEST_F(HeatingFiles, ReadFilesEachSystemUnderItsSubGroup)
{
    FFolder.Write(kControlsFileName, kControls);
    FFolder.Write(kHeatingSystemsFileName,
                  "// systems\r\n"
                  "1|1|1|Regular boiler|1|101\r\n"
                  "1|1|2|Condensing combi|1|104\r\n"
                  " // a blank first: a record\r\n"
                  "\r\n"
                  "1|11|1|Nowhere|1|777\r\n"
                  "5|1|1|Community|5|301");
    TSAP10HeatingObjects objects(FFuels);
    // Construction has read the controls file but no systems yet; they come from ReadHeatingSAP10.
    EXPECT_EQ(objects.ControlTypes().Items().size(), 1u);
    objects.ReadHeatingSAP10();

    // Every record line becomes a system in file order, resolved or not; the line with a blank
    // before the slashes reads as code 0.
    EXPECT_EQ(SystemCodes(objects.HeatingSystems()), (std::vector<std::int32_t>{101, 104, 0, 777, 301}));
    const TSAP10HeatingGroups& groups = objects.HeatingGroups();
    EXPECT_EQ(SystemCodes(groups.FindSubGroup(id_BoilerWithRadiatorsOrUnderFloor, 1)->HeatingSystems()),
              (std::vector<std::int32_t>{101, 104}));
    EXPECT_EQ(SystemCodes(groups.FindSubGroup(id_CommunityHeating, 1)->HeatingSystems()),
              std::vector<std::int32_t>{301});
    // The line that only looks like a comment reads as group 0, code 0: no such
    // sub-group, so it sits in its own stand-by sub-group, as does 777.
    const TSAP10HeatingSystem* blankFirst = objects.HeatingSystems()[2];
    EXPECT_FALSE(blankFirst->HasResolvedSubGroup());
    EXPECT_EQ(blankFirst->SubGroup()->HeatingSystems(), TSAP10HeatingSystemRefs{blankFirst});
    // Unresolved systems are not filed under the undefined group's -1 sub-group.
    EXPECT_TRUE(groups.FindSubGroup(id_UndefinedHeatingSystemGroup, -1)->HeatingSystems().empty());

    // Both the XML code and the group must match: 104 is a boiler, so micro-cogeneration finds
    // nothing.
    EXPECT_EQ(objects.FindHeatingSystem(104, id_BoilerWithRadiatorsOrUnderFloor), objects.HeatingSystems()[1]);
    EXPECT_EQ(objects.FindHeatingSystem(104, id_MicroCogeneration), nullptr);
    EXPECT_EQ(objects.FindHeatingSystem(105, id_BoilerWithRadiatorsOrUnderFloor), nullptr);
}

TEST_F(HeatingFiles, ReadingAgainReplacesTheSystemsEverywhere)
{
    FFolder.Write(kControlsFileName, kControls);
    FFolder.Write(kHeatingSystemsFileName, "1|1|1|Old|1|101\n1|6|1|Old solid|3|151\n");
    TSAP10HeatingObjects objects(FFuels);
    objects.ReadHeatingSAP10();

    FFolder.Write(kHeatingSystemsFileName, "1|1|1|New|1|102\n");
    objects.ReadHeatingSAP10();
    // The second read drops the old systems, 101 and 151.
    EXPECT_EQ(SystemCodes(objects.HeatingSystems()), std::vector<std::int32_t>{102});
    // No sub-group may still list a freed system.
    std::set<const TSAP10HeatingSystem*> live(objects.HeatingSystems().begin(), objects.HeatingSystems().end());
    std::size_t filed = 0;
    for (const TSAP10HeatingSubGroup* subGroup : objects.HeatingGroups().SubGroups())
        for (const TSAP10HeatingSystem* system : subGroup->HeatingSystems()) {
            EXPECT_TRUE(live.count(system));
            ++filed;
        }
    // Only the one new system is filed anywhere.
    EXPECT_EQ(filed, 1u);

    // A file that has gone leaves the systems as they were.
    FFolder.Remove(kHeatingSystemsFileName);
    EXPECT_THROW(objects.ReadHeatingSAP10(), EInOutError);
    EXPECT_EQ(SystemCodes(objects.HeatingSystems()), std::vector<std::int32_t>{102});
}

TEST_F(HeatingFiles, MissingFilesRaiseNamingFileAndFolder)
{
    try {
        // Without the controls file, the constructor itself throws.
        TSAP10HeatingObjects objects(FFuels);
        FAIL() << "no error without the control file";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(kControlsFileName)) << e.what();
    }
    FFolder.Write(kControlsFileName, kControls);
    TSAP10HeatingObjects objects(FFuels);
    try {
        objects.ReadHeatingSAP10();
        FAIL() << "no error without the heating-system file";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(kHeatingSystemsFileName)) << e.what();
        EXPECT_TRUE(e.Message().contains(FFolder.Path())) << e.what();
    }
    // A failed first read leaves no systems behind.
    EXPECT_TRUE(objects.HeatingSystems().empty());
}

namespace {
// Counts the lines IsDataRecordLine accepts, the number of records a table read from that file
// should hold.
qsizetype RecordLines(const QString& aFileName)
{
    qsizetype count = 0;
    for (const QString& line : ReadDataFileLines(aFileName))
        count += IsDataRecordLine(line) ? 1 : 0;
    return count;
}
}  // namespace

// The files the build copies beside this executable are the ones that ship.
TEST(ShippedDataFiles, LoadCompletely)
{
    const TSap10FuelList fuels;
    // No TDataFolder here, so both files come from the default reference folder, the executable's.
    TSAP10HeatingObjects objects(fuels);
    objects.ReadHeatingSAP10();

    const TSAP10ControlTypes& controls = objects.ControlTypes();
    EXPECT_EQ(static_cast<qsizetype>(controls.Items().size()), RecordLines(kControlsFileName));
    std::size_t inGroupLists = 0;
    std::set<std::pair<std::int32_t, bool>> controlKeys;
    for (const TSAP10ControlType* control : controls.Items()) {
        // Group values stay at or below 7; the group-9 record in the controls test shows that
        // higher ones reach no list.
        EXPECT_LE(static_cast<int>(control->ControlGroup()), 7) << control->ControlCode();
        EXPECT_FALSE(control->ControlsName().isEmpty());
        EXPECT_GT(control->XMLSystemCode(), 0);
        // Each pair of XML code and delayed-start flag appears once, so a lookup on both cannot be
        // ambiguous.
        EXPECT_TRUE(controlKeys.insert({control->XMLSystemCode(), control->HasDelayedStartThermostat()}).second)
            << "twice: " << control->XMLSystemCode();
    }
    for (const auto* list : {&controls.List_None(), &controls.List_BoilerAbdMicroCHP(), &controls.List_HeatPumps(),
                             &controls.List_CommunityHeatNetworks(), &controls.List_ElectricStorageSystems(),
                             &controls.List_WarmAirSystems(), &controls.List_RoomHeaterSystems(),
                             &controls.List_OtherSystems()}) {
        EXPECT_FALSE(list->empty());
        inGroupLists += list->size();
    }
    // The eight list sizes add up to the item count, so no control is left out of them.
    EXPECT_EQ(inGroupLists, controls.Items().size());
    ASSERT_NE(controls.ControlTypeNone(), nullptr);
    EXPECT_EQ(controls.ControlTypeNone()->XMLSystemCode(), 2699);

    EXPECT_EQ(static_cast<qsizetype>(objects.HeatingSystems().size()), RecordLines(kHeatingSystemsFileName));
    std::set<std::pair<int, std::int32_t>> systemKeys;
    for (const TSAP10HeatingSystem* system : objects.HeatingSystems()) {
        EXPECT_TRUE(system->HasResolvedSubGroup()) << system->XMLSystemCode();
        EXPECT_FALSE(system->SystemName().isEmpty());
        EXPECT_GT(system->XMLSystemCode(), 0);
        // The pair of group and XML code, the pair FindHeatingSystem searches by, appears once per
        // system.
        EXPECT_TRUE(systemKeys.insert({int(system->HeatingSystemGroup()), system->XMLSystemCode()}).second)
            << "twice: " << system->XMLSystemCode();
    }
    // 104 among boilers is the condensing combi, which both name predicates must recognise.
    const TSAP10HeatingSystem* combi = objects.FindHeatingSystem(104, id_BoilerWithRadiatorsOrUnderFloor);
    ASSERT_NE(combi, nullptr);
    EXPECT_EQ(combi->SystemName(), QStringLiteral("Condensing combi with automatic ignition"));
    EXPECT_TRUE(combi->isCombi() && combi->isCodensingBoiler());
}
