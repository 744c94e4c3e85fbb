/*
 * Keeps one product's settings and its recent-files list in the registry-backed ini under
 * kZeqRegistryKey, in a section named by the product. The constructor reads every value once. Each
 * setter updates its field and writes the value back at once. Before each change the recent-files
 * list is read from storage again and then written back in full, so entries written by another
 * instance since the last load are picked up. The class also holds the current single or multiple
 * dwelling, at most one of the two at a time, and replaces the single dwelling through a
 * process-wide factory.
 */
#include "environment/zeqsap10.h"

#include "platform/errors.h"
#include "platform/registry.h"

#include <mutex>

namespace zeq {

namespace {

const QString kLastOpenedFile = QStringLiteral("LastOpenedFile");
const QString kBreAddClientIfMissing = QStringLiteral("BREAddClientIfMissing");
const QString kBreIgnoreAnomaly = QStringLiteral("BreIgnoreAnomalyUserDefinedMech");
const QString kAutoCalculate = QStringLiteral("AutoCalculate");
const QString kRecentFilesListMaxSaved = QStringLiteral("RecentFilesListMaxSaved");
// This also bounds how many File-N slots are read and written.
constexpr int kDefaultRecentFilesListMaxSaved = 20;

QString SlotName(int i)
{
    // Slots run File-0 to File-(max-1), with the newest file in File-0.
    return QStringLiteral("File-%1").arg(i);
}

// Position where the file name starts, after the last folder separator of
// either platform.
qsizetype NameStart(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare name starts at 0. For "C:\a/b.x"
    // the separators are at 2 and 4, so the name starts at 5.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

// From the name's last dot on, the dot included; empty without a dot.
QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: for "dir.v2/file" the dot is at 3 but the name starts
    // at 7, so the result is empty.
    return dot >= NameStart(path) ? path.mid(dot) : QString();
}

std::mutex gFactoryLock;
TDwellingFactory gDwellingFactory;

}  // namespace

QString TRecentFile::FilenameOnly() const
{
    const QString name = FFilename.mid(NameStart(FFilename));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For "C:\x\report.v1.zeq" this gives "report.v1". A name such as ".cfg", whose only dot is
    // its first character, gives an empty string.
    return dot >= 0 ? name.left(dot) : name;
}

TZeqSAP10::TZeqSAP10(const QString& aProductName) : FProductName(aProductName)
{
    FZEQRegIniFile = std::make_unique<TRegistryIniFile>(kZeqRegistryKey);
    FLastOpenedFile = FZEQRegIniFile->ReadString(FProductName, kLastOpenedFile, QString());
    // The comparison is case-sensitive, so a name ending in ".XML" is kept.
    if (ExtractFileExt(FLastOpenedFile) == QLatin1String(".xml"))
        FLastOpenedFile.clear();
    FBreAddClientIfMissing = FZEQRegIniFile->ReadBool(FProductName, kBreAddClientIfMissing, false);
    FBreIgnoreAnomalyUserDefinedMech = FZEQRegIniFile->ReadBool(FProductName, kBreIgnoreAnomaly, false);
    FAutoCalculate = FZEQRegIniFile->ReadBool(FProductName, kAutoCalculate, false);
    // The value is not range-checked. Zero or less means no slots are read or written.
    FRecentFilesListMaxSaved =
        FZEQRegIniFile->ReadInteger(FProductName, kRecentFilesListMaxSaved, kDefaultRecentFilesListMaxSaved);
    // This must follow the read of the maximum, which bounds the slot loop.
    LoadRecentFiles();
}

TZeqSAP10::~TZeqSAP10() = default;

void TZeqSAP10::SetAutoCalculate(bool value)
{
    FAutoCalculate = value;
    FZEQRegIniFile->WriteBool(FProductName, kAutoCalculate, value);
}

void TZeqSAP10::SetBreAddClientIfMissing(bool value)
{
    FBreAddClientIfMissing = value;
    FZEQRegIniFile->WriteBool(FProductName, kBreAddClientIfMissing, value);
}

void TZeqSAP10::SetBreIgnoreAnomalyUserDefinedMech(bool value)
{
    FBreIgnoreAnomalyUserDefinedMech = value;
    FZEQRegIniFile->WriteBool(FProductName, kBreIgnoreAnomaly, value);
}

void TZeqSAP10::SetLastOpenedFile(const QString& value)
{
    FLastOpenedFile = value;
    FZEQRegIniFile->WriteString(FProductName, kLastOpenedFile, value);
}

void TZeqSAP10::SetRecentFilesListMaxSaved(std::int32_t value)
{
    FRecentFilesListMaxSaved = value;
    FZEQRegIniFile->WriteInteger(FProductName, kRecentFilesListMaxSaved, value);
}

void TZeqSAP10::LoadRecentFiles()
{
    FRecentFilesLists.clear();
    for (int i = 0; i < FRecentFilesListMaxSaved; ++i) {
        const QString name = FZEQRegIniFile->ReadString(FProductName, SlotName(i), QString());
        // Empty slots are skipped, so gaps close up while the order is kept.
        if (!name.isEmpty())
            FRecentFilesLists.emplace_back(name);
    }
}

void TZeqSAP10::WriteRecentFiles()
{
    for (int i = 0; i < FRecentFilesListMaxSaved; ++i) {
        const auto index = static_cast<size_t>(i);
        // Slots past the end of the list are written empty so stale names vanish. Entries beyond
        // the maximum are never stored.
        FZEQRegIniFile->WriteString(FProductName, SlotName(i),
                                    index < FRecentFilesLists.size() ? FRecentFilesLists[index].Filename() : QString());
    }
}

void TZeqSAP10::AddFileToRecentFilesList(const QString& aFilename)
{
    LoadRecentFiles();
    // The match is exact and case-sensitive, so one file spelled two ways stays listed twice.
    std::erase_if(FRecentFilesLists, [&](const TRecentFile& f) { return f.Filename() == aFilename; });
    // The list may now hold one more than the maximum, but only the first maximum entries reach
    // storage.
    FRecentFilesLists.insert(FRecentFilesLists.begin(), TRecentFile(aFilename));
    WriteRecentFiles();
}

void TZeqSAP10::RemoveFileFromRecentFilesList(const QString& aFilename)
{
    LoadRecentFiles();
    std::erase_if(FRecentFilesLists, [&](const TRecentFile& f) { return f.Filename() == aFilename; });
    WriteRecentFiles();
}

void TZeqSAP10::SetCurrent_SAP_10_Dwelling(TSAP_10_Dwelling* value)
{
    FCurrent_SAP_10_Dwelling = value;
    // Setting either dwelling clears the other. Passing nullptr clears both.
    FCurrent_SAP10MultipleDwelling = nullptr;
}

void TZeqSAP10::SetCurrent_SAP10MultipleDwelling(TSAP10MultipleDwelling* value)
{
    FCurrent_SAP10MultipleDwelling = value;
    FCurrent_SAP_10_Dwelling = nullptr;
}

void TZeqSAP10::SetDwellingFactory(TDwellingFactory factory)
{
    std::lock_guard lock(gFactoryLock);
    gDwellingFactory = std::move(factory);
}

void TZeqSAP10::Reset_Sap_10_Dwelling()
{
    TDwellingFactory factory;
    {
        std::lock_guard lock(gFactoryLock);
        // The factory is copied under the lock and used outside it, so Create and Free run without
        // holding gFactoryLock.
        factory = gDwellingFactory;
    }
    // This is checked before anything is freed, so on failure the current dwelling stays as it
    // was.
    if (!factory.Create)
        throw EZeqError(QStringLiteral("No assessment engine is available to create a dwelling"));
    // The pointer is cleared before Create runs, so if Create throws no dwelling is current. The
    // old one is freed only when a Free is supplied.
    if (TSAP_10_Dwelling* old = std::exchange(FCurrent_SAP_10_Dwelling, nullptr)) {
        if (factory.Free)
            factory.Free(old);
    }
    FCurrent_SAP_10_Dwelling = factory.Create();
}

}  // namespace zeq
