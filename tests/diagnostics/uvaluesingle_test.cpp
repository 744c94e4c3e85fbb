/*
 * Checks the value singleton's shared globals. The first acquisition creates the default font, six
 * string lists and the print sections object, later acquisitions share that instance, and the last
 * release frees them all. The tests read the globals directly after acquiring. The fixture checks
 * that no singleton class stays registered once a test ends.
 */
#include "diagnostics/uvaluesingle.h"

#include <gtest/gtest.h>

namespace zeq {
namespace {

using namespace uvalue;

class UvalueSingleTest : public ::testing::Test {
protected:
    // Every test must release its holders; the reset also clears a sections object that a failed
    // test might leave behind.
    void TearDown() override
    {
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        USectionsToPrint.reset();
    }

    // The state with no holder: every global is null.
    static void ExpectAllGone()
    {
        EXPECT_EQ(DefaultFont, nullptr);
        for (const auto* list : {&UserProductList, &UserCategoryList, &AuxiliaryList1, &AuxiliaryList2,
                                 &MechFastCorrList, &UserThermalBridgeList})
            EXPECT_EQ(*list, nullptr);
        EXPECT_EQ(USectionsToPrint, nullptr);
    }
};

TEST_F(UvalueSingleTest, EachFirstHolderSetsUpAndEachLastReleaseTearsDown)
{
    // Two rounds show that setup runs again after a full teardown, not just once per process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ExpectAllGone();
        auto first = Acquire<TUvalueSingle>();
        ASSERT_NE(DefaultFont, nullptr);
        EXPECT_EQ(DefaultFont->family(), QStringLiteral("Arial"));
        EXPECT_EQ(DefaultFont->pointSize(), 10);
        ASSERT_NE(USectionsToPrint, nullptr);
        const TUSectionsToPrint* sections = USectionsToPrint.get();

        auto second = Acquire<TUvalueSingle>();
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(USectionsToPrint.get(), sections);  // not built again
        // Releasing one of two holders tears nothing down.
        second.Release();
        EXPECT_NE(DefaultFont, nullptr);
        first.Release();
        ExpectAllGone();
    }
}

TEST_F(UvalueSingleTest, ListsCarryTheirSortDuplicateAndOwnershipRulesAndStartEmpty)
{
    auto holder = Acquire<TUvalueSingle>();
    struct Case {
        const char* Name;
        const std::unique_ptr<TStringList>& List;
        bool Sorted;
        TDuplicates Rule;
        bool Owns;
    };
    const std::vector<Case> cases = {
        {"UserProductList", UserProductList, true, TDuplicates::dupError, true},
        {"UserCategoryList", UserCategoryList, true, TDuplicates::dupError, true},
        {"AuxiliaryList1", AuxiliaryList1, false, TDuplicates::dupAccept, false},
        {"AuxiliaryList2", AuxiliaryList2, false, TDuplicates::dupAccept, false},
        {"MechFastCorrList", MechFastCorrList, false, TDuplicates::dupIgnore, false},
        {"UserThermalBridgeList", UserThermalBridgeList, true, TDuplicates::dupIgnore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.List, nullptr);
        EXPECT_EQ(c.List->Count(), 0);
        EXPECT_EQ(c.List->Sorted(), c.Sorted);
        EXPECT_EQ(c.List->Duplicates(), c.Rule);
        EXPECT_EQ(c.List->OwnsObjects(), c.Owns);
    }
    // Six distinct lists: one filled is not another.
    UserProductList->Add("wall");
    EXPECT_EQ(UserCategoryList->Count(), 0);
    // The sorted, duplicate-rejecting list compares without case, so Wall clashes with wall and
    // the add throws.
    EXPECT_THROW(UserProductList->Add("Wall"), EStringListError);
}

TEST_F(UvalueSingleTest, NewSectionsObjectPrintsOnlyBridgeDetailsAndUvalueCalculation)
{
    // A fresh sections object has exactly two of its nine print flags set.
    auto holder = Acquire<TUvalueSingle>();
    const TUSectionsToPrint& s = *USectionsToPrint;
    const std::vector<std::pair<const char*, bool>> properties = {
        {"CoverSheet", s.CoverSheet()},
        {"ISOMoisturePage", s.ISOMoisturePage()},
        {"PrintAdmittance", s.PrintAdmittance()},
        {"PrintBridgeDetails", s.PrintBridgeDetails()},
        {"PrintCondensationRiskAnalysis", s.PrintCondensationRiskAnalysis()},
        {"PrintSummerCondensation", s.PrintSummerCondensation()},
        {"PrintUvalueCalculation", s.PrintUvalueCalculation()},
        {"TaperedInsulation", s.TaperedInsulation()},
        {"zPrintSchemeLogo", s.zPrintSchemeLogo()},
    };
    std::vector<std::string> on;
    for (const auto& [name, value] : properties)
        if (value)
            on.push_back(name);
    EXPECT_EQ(on, (std::vector<std::string>{"PrintBridgeDetails", "PrintUvalueCalculation"}));
}

TEST_F(UvalueSingleTest, ASectionsObjectAlreadyThereIsKeptAndTheTearDownFreesIt)
{
    // A sections object placed before the first acquisition is kept rather than replaced, yet the
    // last release still frees it.
    USectionsToPrint = std::make_unique<TUSectionsToPrint>();
    USectionsToPrint->SetCoverSheet(true);
    const TUSectionsToPrint* existing = USectionsToPrint.get();
    auto holder = Acquire<TUvalueSingle>();
    EXPECT_EQ(USectionsToPrint.get(), existing);
    EXPECT_TRUE(USectionsToPrint->CoverSheet());
    holder.Release();
    ExpectAllGone();
}

}  // namespace
}  // namespace zeq
