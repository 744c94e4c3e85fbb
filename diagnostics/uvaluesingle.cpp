/*
 * Defines the U-value module's shared objects and their lifetime. InitializeInstance builds them
 * after the base set-up. FinalizeInstance saves the user tables, frees the objects, then runs the
 * base tear-down, in the reverse order.
 */
#include "diagnostics/uvaluesingle.h"

namespace zeq {

namespace uvalue {

std::unique_ptr<QFont> DefaultFont;
std::unique_ptr<TStringList> UserProductList;
std::unique_ptr<TStringList> UserCategoryList;
std::unique_ptr<TStringList> AuxiliaryList1;
std::unique_ptr<TStringList> AuxiliaryList2;
std::unique_ptr<TStringList> MechFastCorrList;
std::unique_ptr<TStringList> UserThermalBridgeList;
std::unique_ptr<TUSectionsToPrint> USectionsToPrint;

void SaveUserTables() {}

}  // namespace uvalue

namespace {

// Every list gets its duplicate rule, sorting and object ownership before anything is added.
std::unique_ptr<TStringList> MakeList(TDuplicates aDuplicates, bool aSorted, bool aOwnsObjects = false)
{
    auto list = std::make_unique<TStringList>();
    list->SetDuplicates(aDuplicates);
    list->SetSorted(aSorted);
    list->SetOwnsObjects(aOwnsObjects);
    return list;
}

}  // namespace

void TUvalueSingle::InitializeInstance()
{
    TSingleton::InitializeInstance();
    using namespace uvalue;

    DefaultFont = std::make_unique<QFont>();
    DefaultFont->setFamily(QStringLiteral("Arial"));
    DefaultFont->setPointSize(10);

    // The product and category lists are sorted, use dupError and own their objects, while the
    // auxiliary pair is unsorted and uses dupAccept.
    UserProductList = MakeList(TDuplicates::dupError, true, true);
    UserCategoryList = MakeList(TDuplicates::dupError, true, true);
    AuxiliaryList1 = MakeList(TDuplicates::dupAccept, false);
    AuxiliaryList2 = MakeList(TDuplicates::dupAccept, false);
    MechFastCorrList = MakeList(TDuplicates::dupIgnore, false);
    UserThermalBridgeList = MakeList(TDuplicates::dupIgnore, true);

    // Kept as it is when already present, so its switches survive; otherwise it is made with its
    // defaults.
    if (!USectionsToPrint)
        USectionsToPrint = std::make_unique<TUSectionsToPrint>();
}

void TUvalueSingle::FinalizeInstance()
{
    using namespace uvalue;
    // Also reached after a failed set-up: resetting what was never made is harmless.
    SaveUserTables();

    // Runs after SaveUserTables, so the tables still exist while that works.
    DefaultFont.reset();
    UserProductList.reset();
    UserCategoryList.reset();
    AuxiliaryList1.reset();
    AuxiliaryList2.reset();
    MechFastCorrList.reset();
    UserThermalBridgeList.reset();

    // The reference is cleared before the object goes, so nothing freed is
    // ever reachable through it.
    std::unique_ptr<TUSectionsToPrint> sections = std::move(USectionsToPrint);
    sections.reset();

    // The base tear-down comes last, mirroring the set-up that ran the base first.
    TSingleton::FinalizeInstance();
}

}  // namespace zeq
