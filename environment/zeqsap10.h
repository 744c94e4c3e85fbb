#pragma once
// Per-user settings of one product of the family, kept between runs in the
// settings store under Software\Quarn\<product>: the last opened assessment,
// the recent-file list, three switches of the assessment engine and the
// size of the recent-file list.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace zeq {

class TRegistryIniFile;
// Assessments of the engine; opaque here.
class TSAP_10_Dwelling;
class TSAP10MultipleDwelling;

inline const QString kZeqRegistryKey = QStringLiteral("Software\\Quarn");

class TRecentFile {
public:
    explicit TRecentFile(const QString& aFilename = QString()) : FFilename(aFilename) {}
    const QString& Filename() const { return FFilename; }
    void SetFilename(const QString& value) { FFilename = value; }
    // Without folder and extension: "Report" for "/data/Report.sap".
    QString FilenameOnly() const;

private:
    QString FFilename;
};

// The engine's way of making and freeing a new, empty single dwelling.
struct TDwellingFactory {
    std::function<TSAP_10_Dwelling*()> Create;
    std::function<void(TSAP_10_Dwelling*)> Free;
};

class TZeqSAP10 {
public:
    // Loads the settings; raises ERegistryError only when the store itself
    // cannot be used (values that cannot be read give their defaults).
    explicit TZeqSAP10(const QString& aProductName);
    ~TZeqSAP10();
    TZeqSAP10(const TZeqSAP10&) = delete;
    TZeqSAP10& operator=(const TZeqSAP10&) = delete;

    // Setters store the value and write it to the store at once.
    bool AutoCalculate() const { return FAutoCalculate; }
    void SetAutoCalculate(bool value);
    bool BreAddClientIfMissing() const { return FBreAddClientIfMissing; }
    void SetBreAddClientIfMissing(bool value);
    bool BreIgnoreAnomalyUserDefinedMech() const { return FBreIgnoreAnomalyUserDefinedMech; }
    void SetBreIgnoreAnomalyUserDefinedMech(bool value);
    const QString& LastOpenedFile() const { return FLastOpenedFile; }
    void SetLastOpenedFile(const QString& value);
    std::int32_t RecentFilesListMaxSaved() const { return FRecentFilesListMaxSaved; }
    void SetRecentFilesListMaxSaved(std::int32_t value);  // the list is not trimmed

    const std::vector<TRecentFile>& RecentFilesLists() const { return FRecentFilesLists; }
    const QString& ProductName() const { return FProductName; }

    // Reload the list from the store (other programs may have changed it),
    // then put the file first / take it out, and write the slots back.
    void AddFileToRecentFilesList(const QString& aFilename);
    void RemoveFileFromRecentFilesList(const QString& aFilename);

    // At most one of the two is set; setting one clears the other, freeing
    // neither.
    TSAP_10_Dwelling* Current_SAP_10_Dwelling() const { return FCurrent_SAP_10_Dwelling; }
    void SetCurrent_SAP_10_Dwelling(TSAP_10_Dwelling* value);
    TSAP10MultipleDwelling* Current_SAP10MultipleDwelling() const { return FCurrent_SAP10MultipleDwelling; }
    void SetCurrent_SAP10MultipleDwelling(TSAP10MultipleDwelling* value);
    // Frees the current single dwelling and sets a new, empty one made by the
    // engine's factory (EZeqError when no engine has supplied one).
    void Reset_Sap_10_Dwelling();
    static void SetDwellingFactory(TDwellingFactory factory);

private:
    void LoadRecentFiles();
    void WriteRecentFiles();

    bool FAutoCalculate = false;
    std::unique_ptr<TRegistryIniFile> FZEQRegIniFile;
    TSAP_10_Dwelling* FCurrent_SAP_10_Dwelling = nullptr;
    QString FLastOpenedFile;
    bool FBreAddClientIfMissing = false;
    bool FBreIgnoreAnomalyUserDefinedMech = false;
    TSAP10MultipleDwelling* FCurrent_SAP10MultipleDwelling = nullptr;
    QString FProductName;
    std::int32_t FRecentFilesListMaxSaved = 20;
    std::vector<TRecentFile> FRecentFilesLists;
};

}  // namespace zeq
