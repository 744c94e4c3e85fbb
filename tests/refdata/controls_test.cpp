/*
 * Checks the control-type table read from the controls data file. Each test writes that file into
 * a temporary reference folder before constructing TSAP10ControlTypes, because the constructor
 * reads it and throws EInOutError when it is absent. The tests cover the file-order item list, the
 * group lists chosen by each record's first field, FindControl and its fallback to a 2699 control,
 * and the mapping from heating groups to lists. They also cover what failed and repeated reads do
 * to a loaded table.
 */
#include "platform/errors.h"
#include "refdata/controls.h"
#include "refdatafixture.h"

#include <gtest/gtest.h>

using namespace zeq;

namespace {
// Two "no heating" controls, the first the delayed-start variant; a control
// whose group is outside the enumeration; comments, blanks and CR line ends.
const QByteArray kControls =
    "// controls\r\n"
    "0|1|F|Not applicable|2100||2100\r\n"
    "1|1|F|Programmer and room thermostat|2104|Prog + stat|2104\r"
    "1|2|t|Programmer and room thermostat, with delayed start|2104||2104\n"
    "\r\n"
    "   \t\n"
    "6|1|T|No heating, delayed|2699||2699\r\n"
    "6|2|F|No heating system present|2699||2699\r\n"
    "2|1|F|Heat pump control|2203||2203\r\n"
    "9|1|F|Stray group|2900||2900\r\n"
    "7|1|F|Other control|2701||2701";

// Maps control pointers to their ControlCode values in list order, so whole lists compare as
// integer vectors.
std::vector<std::int32_t> Codes(const TSAP10ControlTypeRefs& aList)
{
    return test::Codes(aList, &TSAP10ControlType::ControlCode);
}
}  // namespace

TEST(ControlTable, ReadsEveryRecordIntoTheFullListAndItsGroupList)
{
    test::TDataFolder folder;
    folder.Write(kControlsFileName, kControls);
    // Construction reads the file just written; built before the Write call it would find no file
    // and throw, as the last test shows.
    const TSAP10ControlTypes controls;

    // The comment and both blank lines are skipped, while a lone CR, an LF and a CRLF each end a
    // record; order follows the file and the group-9 record is kept.
    EXPECT_EQ(Codes(controls.Items()), (std::vector<std::int32_t>{2100, 2104, 2104, 2699, 2699, 2203, 2900, 2701}));
    // Lists follow the first field: 0 goes to None, 1 to boilers, 2 to heat pumps, 6 to room
    // heaters and 7 to other. No record has group 3, so the community list is empty, and the
    // group-9 record is in no list.
    EXPECT_EQ(Codes(controls.List_None()), std::vector<std::int32_t>{2100});
    EXPECT_EQ(Codes(controls.List_BoilerAbdMicroCHP()), (std::vector<std::int32_t>{2104, 2104}));
    EXPECT_EQ(Codes(controls.List_HeatPumps()), std::vector<std::int32_t>{2203});
    EXPECT_TRUE(controls.List_CommunityHeatNetworks().empty());
    EXPECT_EQ(Codes(controls.List_RoomHeaterSystems()), (std::vector<std::int32_t>{2699, 2699}));
    EXPECT_EQ(Codes(controls.List_OtherSystems()), std::vector<std::int32_t>{2701});

    const TSAP10ControlType* first = controls.Items()[1];
    EXPECT_EQ(first->ControlsNameForEPC(), QStringLiteral("Prog + stat"));
    EXPECT_EQ(first->ControlNameWithCode(), QStringLiteral("Programmer and room thermostat (2104)"));
    EXPECT_TRUE(controls.Items()[2]->HasDelayedStartThermostat());  // lower-case t
    // The sixth field is empty here, so the EPC name falls back to ControlsName.
    EXPECT_EQ(controls.Items()[2]->ControlsNameForEPC(), controls.Items()[2]->ControlsName());
}

TEST(ControlTable, FindControlFallsBackToTheLastNoHeatingControl)
{
    test::TDataFolder folder;
    folder.Write(kControlsFileName, kControls);
    const TSAP10ControlTypes controls;
    const auto& items = controls.Items();

    // Both the code and the delayed-start flag must match: 2104 with false gives the F record, and
    // with true the t record.
    EXPECT_EQ(controls.FindControl(2104, false), items[1]);
    EXPECT_EQ(controls.FindControl(2104, true), items[2]);
    EXPECT_EQ(controls.FindControl(2699, true), items[3]);
    // Of the two 2699 records, the later F one is ControlTypeNone, the answer whenever code and
    // flag find nothing.
    EXPECT_EQ(controls.ControlTypeNone(), items[4]);
    // Not there with that flag, or not at all: the last 2699 control.
    EXPECT_EQ(controls.FindControl(2203, true), items[4]);
    EXPECT_EQ(controls.FindControl(1234, false), items[4]);
    // Outside every group list, yet found.
    EXPECT_EQ(controls.FindControl(2900, false), items[6]);
}

// With no 2699 record there is nothing to fall back on, so both the search and ControlTypeNone
// give null.
TEST(ControlTable, WithoutNoHeatingControlsAnUnknownCodeGivesNull)
{
    test::TDataFolder folder;
    folder.Write(kControlsFileName, "1|1|F|Programmer|2102||2102\n");
    const TSAP10ControlTypes controls;
    EXPECT_EQ(controls.FindControl(9999, false), nullptr);
    EXPECT_EQ(controls.ControlTypeNone(), nullptr);
}

TEST(ControlTable, HeatingGroupsMapToControlLists)
{
    test::TDataFolder folder;
    folder.Write(kControlsFileName, kControls);
    const TSAP10ControlTypes controls;
    using enum TSAPHeatingSystemGroup;
    struct Case {
        TSAPHeatingSystemGroup Group;
        const TSAP10ControlTypeRefs* List;
    };
    // Addresses are compared because GetListForHeatingGroup returns one of the stored lists.
    // Boilers share theirs with micro-cogeneration, and both heat-pump groups share theirs with
    // electric underfloor heating.
    for (const Case& c : {
             Case{id_UndefinedHeatingSystemGroup, &controls.List_None()},
             Case{id_BoilerWithRadiatorsOrUnderFloor, &controls.List_BoilerAbdMicroCHP()},
             Case{id_MicroCogeneration, &controls.List_BoilerAbdMicroCHP()},
             Case{id_HeatPumpWithRadiatorsOrUnderFloor, &controls.List_HeatPumps()},
             Case{id_HeatPumpWithWarmAir, &controls.List_HeatPumps()},
             Case{id_ElectricUnderFloor, &controls.List_HeatPumps()},
             Case{id_CommunityHeating, &controls.List_CommunityHeatNetworks()},
             Case{id_ElectricStorage, &controls.List_ElectricStorageSystems()},
             Case{id_WarmAirNotHeatPump, &controls.List_WarmAirSystems()},
             Case{id_RoomHeaters, &controls.List_RoomHeaterSystems()},
             Case{id_Other, &controls.List_OtherSystems()},
         })
        EXPECT_EQ(&controls.GetListForHeatingGroup(c.Group), c.List) << int(c.Group);
    // A value past the eleven groups listed above gets an empty list, not an error.
    EXPECT_TRUE(controls.GetListForHeatingGroup(static_cast<TSAPHeatingSystemGroup>(11)).empty());
}

TEST(ControlTable, MissingFileFailsConstructionAndLeavesALoadedTableIntact)
{
    test::TDataFolder folder;
    try {
        TSAP10ControlTypes controls;
        FAIL() << "no error without the control file";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(kControlsFileName)) << e.what();
        EXPECT_TRUE(e.Message().contains(folder.Path())) << e.what();
    }

    folder.Write(kControlsFileName, kControls);
    TSAP10ControlTypes controls;
    folder.Remove(kControlsFileName);
    // The failed re-read throws yet keeps the earlier table: still 8 items and 2 room-heater
    // controls.
    EXPECT_THROW(controls.ReadFromFile(), EInOutError);
    EXPECT_EQ(controls.Items().size(), 8u);
    EXPECT_EQ(controls.List_RoomHeaterSystems().size(), 2u);

    // A second read replaces everything, group lists included.
    folder.Write(kControlsFileName, "3|1|F|Flat rate|2301||2301\n");
    controls.ReadFromFile();
    EXPECT_EQ(Codes(controls.Items()), std::vector<std::int32_t>{2301});
    EXPECT_EQ(Codes(controls.List_CommunityHeatNetworks()), std::vector<std::int32_t>{2301});
    EXPECT_TRUE(controls.List_RoomHeaterSystems().empty());
}
