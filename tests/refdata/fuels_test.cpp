/*
 * Checks the SAP10 fuel table: fuels in table order with their groups and names, and GetFuel
 * reporting an unknown code through a message box and returning null. It also checks the
 * per-heat-source-type lists, smoke-control statements and names with codes. TMessageRecorder
 * captures message boxes so each test can check what was shown.
 */
#include "platform/process.h"
#include "platform/dialogs.h"
#include "refdata/fuels.h"
#include "refdatafixture.h"

#include <gtest/gtest.h>

using namespace zeq;

namespace {
// Fuel pointers to codes, in list order.
std::vector<std::int32_t> Codes(const TSap10FuelRefs& aFuels)
{
    return test::Codes(aFuels, &TSap10Fuel::Code);
}
}  // namespace

TEST(FuelTable, HoldsTheFuelsInTableOrderWithTheirQuirks)
{
    const TSap10FuelList fuels;
    // The order is the table's, not sorted: 4 comes after 58.
    EXPECT_EQ(Codes(fuels.Items()),
              (std::vector<std::int32_t>{0,  1,  2,  3,  7,  8,  9,  10, 11, 12, 15, 20, 21, 22,
                                         23, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                                         53, 54, 55, 56, 57, 58, 4,  71, 72, 73, 74, 75, 76, 99}));
    struct Row {
        std::int32_t Code;
        FuelGroups Group;
        const char* ShortName;
        const char* Name;
    };
    for (const Row& row : {
             // Code 0 has no group and empty names; names are taken as they stand, such as 48's
             // short name "High" and 71's lower-case name.
             Row{0, FuelGroups::id_UndefinedFuelGroup, "", ""},
             Row{9, FuelGroups::id_Gas, "LPG", "LPG subject to Special Condition 18"},
             Row{23, FuelGroups::id_Solid, "Wood pellets (bulk supply in bags, for main heating)",
                 "Solid fuel: wood pellets (bulk supply in bags, for main heating)"},
             Row{48, FuelGroups::id_CHP, "High", "Community heating schemes: heat from CHP"},
             Row{4, FuelGroups::id_Oil, "Heating oil", "Oil: heating oil"},
             Row{71, FuelGroups::id_Oil, "Biodiesel from any biomass source", "biodiesel from any biomass source"},
             Row{99, FuelGroups::id_UndefinedFuelGroup, "Fuel data from pcdb", "Fuel data from pcdb"},
         }) {
        TMessageRecorder messages;
        const TSap10Fuel* fuel = fuels.GetFuel(row.Code);
        ASSERT_NE(fuel, nullptr) << row.Code;
        EXPECT_EQ(fuel->FuelGroup(), row.Group) << row.Code;
        EXPECT_EQ(fuel->ShortName(), QString::fromUtf8(row.ShortName)) << row.Code;
        EXPECT_EQ(fuel->Name(), QString::fromUtf8(row.Name)) << row.Code;
        // A found fuel raises no message box.
        EXPECT_TRUE(messages.Messages().isEmpty()) << row.Code;
    }
}

TEST(FuelTable, UnknownCodeIsReportedInAMessageBoxAndGivesNull)
{
    const TSap10FuelList fuels;
    for (std::int32_t code : {5, 40, 100, -1}) {
        TMessageRecorder messages;
        // A gap in the codes, a code past the end and a negative code all give null and exactly
        // one message, titled with the executable's base name.
        EXPECT_EQ(fuels.GetFuel(code), nullptr);
        EXPECT_EQ(messages.Messages(), QStringList{QStringLiteral("Cannot find SAP10 fuel with code of %1").arg(code)});
        EXPECT_EQ(messages.Titles(), QStringList{ExecutableBaseName()});
    }
}

TEST(FuelTable, HeatSourceListsHoldTheirFuelsInTableOrder)
{
    const TSap10FuelList fuels;
    using enum TSap10HeatSourceTypeEnum;
    // hstNone has no list at all, so callers get null rather than an empty list.
    EXPECT_EQ(fuels.GetListForHeatSourceType(hstNone), nullptr);
    struct Case {
        TSap10HeatSourceTypeEnum Type;
        std::vector<std::int32_t> Codes;
    };
    for (const Case& c : {
             Case{hstCHP, {41, 43, 44, 51, 52, 53, 54, 55, 56, 57, 58}},
             Case{hstBoilers, {0, 43, 44, 51, 52, 53, 54, 55, 56, 57, 58}},
             Case{hstHeatPunps, {41}},
             Case{hstWasteHeat, {0, 42, 45, 46, 47, 49}},
             Case{hstGeothermal, {46}},
         }) {
        // Lists keep table order, so 0 heads the boiler and waste-heat lists.
        const TSap10FuelRefs* list = fuels.GetListForHeatSourceType(c.Type);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Codes(*list), c.Codes) << int(c.Type);
        // The lists refer to the table's own fuels.
        for (const TSap10Fuel* fuel : *list)
            EXPECT_NE(std::find(fuels.Items().begin(), fuels.Items().end(), fuel), fuels.Items().end());
    }
}

TEST(FuelTable, SmokeControlStatements)
{
    const TSap10FuelList fuels;
    struct Case {
        std::int32_t Code;
        bool AddFuelName;
        std::int32_t SmokelessArea;
        const char* Expected;
    };
    const Case cases[] = {
        {11, true, 0, "Solid fuel: house coal - Not permitted"},
        {11, false, 2, "Not permitted"},
        {11, true, 1, ""},
        {11, true, 3, ""},
        {11, true, -1, ""},
        {10, false, 0, "Not permitted"},
        {12, true, 2, "Solid fuel: manufactured smokeless fuel - Authorised smokeless fuel only"},
        {20, false, 0, "Exempted appliances only"},
        {23, false, 2, "Exempted appliances only"},
        {15, true, 0, ""},
        {15, false, 2, ""},
        {0, true, 0, ""},
        {1, true, 0, ""},
    };
    for (const Case& c : cases) {
        TMessageRecorder messages;
        // Of the areas tried, only 0 and 2 give a statement. With AddFuelName the fuel's name and
        // " - " come first, so 11, true, 0 gives "Solid fuel: house coal - Not permitted"; fuels
        // 15, 1 and 0 give none.
        EXPECT_EQ(fuels.GetFuel(c.Code)->getFuelSmokeyStatement(c.AddFuelName, c.SmokelessArea),
                  QString::fromUtf8(c.Expected))
            << c.Code << " " << c.AddFuelName << " " << c.SmokelessArea;
    }
}

TEST(FuelTable, NameWithCode)
{
    const TSap10FuelList fuels;
    EXPECT_EQ(fuels.GetFuel(39)->FuelNameWithCode(), QStringLiteral("Electricity: electricity, unspecified tariff (39)"));
    // The name is followed by a space and the code in brackets, so fuel 0, whose name is empty,
    // gives " (0)".
    EXPECT_EQ(fuels.GetFuel(0)->FuelNameWithCode(), QStringLiteral(" (0)"));
}
