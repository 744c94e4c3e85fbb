#pragma once
// The U-value module's shared objects: a default font, the user tables and
// report switches that its dialogs and calculations share. They live at module
// level from the set-up of the first TUvalueSingle holder to the tear-down by
// the last one (Acquire<TUvalueSingle>()).
#include "environment/singleton.h"
#include "platform/stringlist.h"

#include <QFont>
#include <memory>

namespace zeq {

// Which sections a U-value report prints.
class TUSectionsToPrint {
public:
    bool CoverSheet() const { return FCoverSheet; }
    void SetCoverSheet(bool aValue) { FCoverSheet = aValue; }
    bool ISOMoisturePage() const { return FISOMoisturePage; }
    void SetISOMoisturePage(bool aValue) { FISOMoisturePage = aValue; }
    bool PrintAdmittance() const { return FPrintAdmittance; }
    void SetPrintAdmittance(bool aValue) { FPrintAdmittance = aValue; }
    bool PrintBridgeDetails() const { return FPrintBridgeDetails; }
    void SetPrintBridgeDetails(bool aValue) { FPrintBridgeDetails = aValue; }
    bool PrintCondensationRiskAnalysis() const { return FPrintCondensationRiskAnalysis; }
    void SetPrintCondensationRiskAnalysis(bool aValue) { FPrintCondensationRiskAnalysis = aValue; }
    bool PrintSummerCondensation() const { return FPrintSummerCondensation; }
    void SetPrintSummerCondensation(bool aValue) { FPrintSummerCondensation = aValue; }
    bool PrintUvalueCalculation() const { return FPrintUvalueCalculation; }
    void SetPrintUvalueCalculation(bool aValue) { FPrintUvalueCalculation = aValue; }
    bool TaperedInsulation() const { return FTaperedInsulation; }
    void SetTaperedInsulation(bool aValue) { FTaperedInsulation = aValue; }
    // Print an accreditation scheme's logo.
    bool zPrintSchemeLogo() const { return FzPrintSchemeLogo; }
    void SetzPrintSchemeLogo(bool aValue) { FzPrintSchemeLogo = aValue; }

private:
    bool FCoverSheet = false;
    bool FISOMoisturePage = false;
    bool FPrintAdmittance = false;
    bool FPrintBridgeDetails = true;
    bool FPrintCondensationRiskAnalysis = false;
    bool FPrintSummerCondensation = false;
    bool FPrintUvalueCalculation = true;
    bool FTaperedInsulation = false;
    bool FzPrintSchemeLogo = false;
};

// Module-level objects; empty while nobody holds a TUvalueSingle. Main thread only.
namespace uvalue {
extern std::unique_ptr<QFont> DefaultFont;
extern std::unique_ptr<TStringList> UserProductList;
extern std::unique_ptr<TStringList> UserCategoryList;
extern std::unique_ptr<TStringList> AuxiliaryList1;
extern std::unique_ptr<TStringList> AuxiliaryList2;
extern std::unique_ptr<TStringList> MechFastCorrList;
extern std::unique_ptr<TStringList> UserThermalBridgeList;
extern std::unique_ptr<TUSectionsToPrint> USectionsToPrint;

// Writes the user category and product tables back to their files once the
// assessment engine has read them. This program carries no engine and never
// reads them, so here it has nothing to write.
void SaveUserTables();
}  // namespace uvalue

class TUvalueSingle : public TSingleton {
protected:
    void InitializeInstance() override;
    void FinalizeInstance() override;
};

}  // namespace zeq
