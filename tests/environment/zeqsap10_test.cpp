/*
 * Tests TZeqSAP10, the per-product settings held under kZeqRegistryKey through TRegistryIniFile.
 * It covers the defaults of an empty store, setters that write at once, how a stored last-opened
 * XML file is dropped, the recent-files list kept in numbered File-N slots under a stored maximum,
 * the name parsing of TRecentFile, and the dwelling references together with their factory. SetUp
 * points XDG_CONFIG_HOME at a temporary folder, so every test starts from an empty store.
 */
#include "environment/zeqsap10.h"
#include "platform/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeq;

namespace zeq {
// Defined empty here so the test can create objects of these types and pass their addresses.
class TSAP_10_Dwelling {};
class TSAP10MultipleDwelling {};
}  // namespace zeq

namespace {

// Section name under kZeqRegistryKey for every read and write in these tests.
const QString kProduct = "ZEQ Event Log Viewer";

class ZeqSAP10Test : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Slots as a list of texts, "" for an empty slot.
    static void PutSlots(int max, const QStringList& texts)
    {
        // Writes only slots 0 to texts.size()-1; slots beyond are left as they were, which is why
        // RecentFileList erases the section first.
        TRegistryIniFile reg(kZeqRegistryKey);
        reg.WriteInteger(kProduct, "RecentFilesListMaxSaved", max);
        for (int i = 0; i < texts.size(); ++i)
            reg.WriteString(kProduct, QString("File-%1").arg(i), texts[i]);
    }
    static QStringList Slots(int count)
    {
        TRegistryIniFile reg(kZeqRegistryKey);
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << reg.ReadString(kProduct, QString("File-%1").arg(i), "<missing>");
        return out;
    }
    static QStringList Names(const TZeqSAP10& s)
    {
        QStringList out;
        for (const TRecentFile& f : s.RecentFilesLists())
            out << f.Filename();
        return out;
    }
};

TEST_F(ZeqSAP10Test, EmptyStoreGivesDefaultsAndCreatesTheKey)
{
    TZeqSAP10 s(kProduct);
    EXPECT_TRUE(s.LastOpenedFile().isEmpty());
    EXPECT_FALSE(s.AutoCalculate());
    EXPECT_FALSE(s.BreAddClientIfMissing());
    EXPECT_FALSE(s.BreIgnoreAnomalyUserDefinedMech());
    // With nothing stored the maximum defaults to 20.
    EXPECT_EQ(s.RecentFilesListMaxSaved(), 20);
    EXPECT_TRUE(s.RecentFilesLists().empty());
    TRegistryIniFile root("");
    // Construction creates the parent key but leaves the product's own section absent until
    // something is written.
    EXPECT_TRUE(root.SectionExists("Software\\Quarn"));
    EXPECT_FALSE(root.SectionExists("Software\\Quarn\\" + kProduct));
}

TEST_F(ZeqSAP10Test, SettersWriteAtOnceInTheirStoredForms)
{
    {
        TZeqSAP10 s(kProduct);
        s.SetAutoCalculate(true);
        s.SetBreAddClientIfMissing(true);
        s.SetLastOpenedFile("/data/a.sap");
        s.SetRecentFilesListMaxSaved(5);
    }
    TRegistryIniFile reg(kZeqRegistryKey);
    // A boolean is stored as the text "1", while the maximum is stored with the integer type.
    EXPECT_EQ(reg.ReadString(kProduct, "AutoCalculate", ""), "1");
    EXPECT_EQ(reg.GetDataType(kProduct, "RecentFilesListMaxSaved"), TRegDataType::rdInteger);
    TZeqSAP10 again(kProduct);
    EXPECT_TRUE(again.AutoCalculate());
    EXPECT_TRUE(again.BreAddClientIfMissing());
    EXPECT_FALSE(again.BreIgnoreAnomalyUserDefinedMech());
    EXPECT_EQ(again.LastOpenedFile(), "/data/a.sap");
    EXPECT_EQ(again.RecentFilesListMaxSaved(), 5);
}

TEST_F(ZeqSAP10Test, LastOpenedXmlFileIsDropped)
{
    const struct {
        const char* stored;
        const char* loaded;
    } cases[] = {{"/d/a.xml", ""}, {"/d/a.XML", "/d/a.XML"}, {"/d/a.sap", "/d/a.sap"},
                 {"/d/x.xml/a", "/d/x.xml/a"}, {"C:\\d\\a.xml", ""}};
    for (const auto& c : cases) {
        TRegistryIniFile(kZeqRegistryKey).WriteString(kProduct, "LastOpenedFile", c.stored);
        EXPECT_EQ(TZeqSAP10(kProduct).LastOpenedFile(), c.loaded) << c.stored;
        // Dropping happens only on load: the stored value stays unchanged.
        EXPECT_EQ(TRegistryIniFile(kZeqRegistryKey).ReadString(kProduct, "LastOpenedFile", ""), c.stored);
    }
}

TEST_F(ZeqSAP10Test, RecentFileList)
{
    enum Op { Load, Add, Remove };
    const struct {
        const char* name;
        int max;
        QStringList before;
        Op op;
        QString file;
        QStringList slotsAfter;
        // The in-memory list, which is not cut to the maximum, unlike the stored slots.
        QStringList listAfter;
    } cases[] = {
        {"gaps are skipped", 20, {"A", "", "B"}, Load, "", {"A", "", "B"}, {"A", "B"}},
        {"add to a full list", 3, {"A", "B", "C"}, Add, "D", {"D", "A", "B"}, {"D", "A", "B", "C"}},
        {"add one already there", 3, {"A", "B", "C"}, Add, "B", {"B", "A", "C"}, {"B", "A", "C"}},
        {"remove the first", 3, {"A", "B", "C"}, Remove, "A", {"B", "C", ""}, {"B", "C"}},
        {"duplicates go together", 4, {"A", "B", "A", "C"}, Remove, "A", {"B", "C", "", ""}, {"B", "C"}},
        {"duplicates on add", 4, {"A", "B", "A", "C"}, Add, "A", {"A", "B", "C", ""}, {"A", "B", "C"}},
        {"comparison is exact", 3, {"a", "B"}, Add, "A", {"A", "a", "B"}, {"A", "a", "B"}},
        {"slots past the maximum stay", 2, {"A", "B", "C"}, Add, "D", {"D", "A", "C"}, {"D", "A", "B"}},
        {"maximum 0 changes nothing", 0, {"A"}, Add, "D", {"A"}, {"D"}},
    };
    // Worked case "slots past the maximum stay": max 2 loads A, B; adding D writes slots 0 and 1
    // as D, A and leaves slot 2 as C, while the list reads D, A, B. With max 0 nothing is loaded
    // or written, so the slot stays A and the list is just D.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears slots left by the previous case.
        TRegistryIniFile(kZeqRegistryKey).EraseSection(kProduct);
        PutSlots(c.max, c.before);
        TZeqSAP10 s(kProduct);
        if (c.op == Add)
            s.AddFileToRecentFilesList(c.file);
        else if (c.op == Remove)
            s.RemoveFileFromRecentFilesList(c.file);
        // Reads only as many slots as the case lists.
        EXPECT_EQ(Slots(static_cast<int>(c.slotsAfter.size())), c.slotsAfter);
        EXPECT_EQ(Names(s), c.listAfter);
    }
}

TEST_F(ZeqSAP10Test, AddTakesInChangesOfOtherPrograms)
{
    PutSlots(3, {"A"});
    TZeqSAP10 s(kProduct);
    PutSlots(3, {"X", "Y"});
    // Add rereads the store first: A, loaded at construction, is gone, and the X, Y written since
    // follow B.
    s.AddFileToRecentFilesList("B");
    EXPECT_EQ(Slots(3), (QStringList{"B", "X", "Y"}));
}

TEST_F(ZeqSAP10Test, FilenameOnly)
{
    EXPECT_EQ(TRecentFile("/data/Report.sap").FilenameOnly(), "Report");
    EXPECT_EQ(TRecentFile("C:\\Data\\Report.sap").FilenameOnly(), "Report");
    // A dot in a folder name is not taken as an extension.
    EXPECT_EQ(TRecentFile("/data.d/Report").FilenameOnly(), "Report");
    // Only the last extension is removed.
    EXPECT_EQ(TRecentFile("a.b.c").FilenameOnly(), "a.b");
}

TEST_F(ZeqSAP10Test, DwellingReferences)
{
    TZeqSAP10 s(kProduct);
    TSAP_10_Dwelling single;
    TSAP10MultipleDwelling multiple;
    s.SetCurrent_SAP_10_Dwelling(&single);
    s.SetCurrent_SAP10MultipleDwelling(&multiple);
    // Setting the multiple dwelling cleared the single one, and the next line shows the reverse.
    EXPECT_EQ(s.Current_SAP_10_Dwelling(), nullptr);
    EXPECT_EQ(s.Current_SAP10MultipleDwelling(), &multiple);
    s.SetCurrent_SAP_10_Dwelling(&single);
    EXPECT_EQ(s.Current_SAP10MultipleDwelling(), nullptr);

    // With an empty factory Reset throws and keeps the current dwelling.
    TZeqSAP10::SetDwellingFactory({});
    EXPECT_ANY_THROW(s.Reset_Sap_10_Dwelling());
    EXPECT_EQ(s.Current_SAP_10_Dwelling(), &single);  // nothing freed on failure

    std::vector<TSAP_10_Dwelling*> freed;
    TSAP_10_Dwelling made;
    // The factory is a make and a free function: Reset frees the old dwelling through the second
    // and stores what the first returns.
    TZeqSAP10::SetDwellingFactory({[&] { return &made; }, [&](TSAP_10_Dwelling* d) { freed.push_back(d); }});
    s.Reset_Sap_10_Dwelling();
    EXPECT_EQ(s.Current_SAP_10_Dwelling(), &made);
    EXPECT_EQ(freed, std::vector<TSAP_10_Dwelling*>{&single});
    // The factory is static, so it is emptied again to keep it out of later tests.
    TZeqSAP10::SetDwellingFactory({});
}

}  // namespace
