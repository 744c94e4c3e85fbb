/*
 * Tests of TdmLocalData, a per-folder store of typed parameters kept as rows of a Parameters table
 * in Local.sqlite. The fixture reads and writes that table directly through SQLiteCpp beside the
 * store, to check which rows the store leaves and how it reads text written by others. Boolean,
 * string and date values are all kept as text, and bad text or an unopenable file raises an error
 * naming the parameter or the file.
 */
#include "environment/localdata.h"
#include "platform/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

using namespace zeq;

namespace {

// Each test gets its own fresh temporary folder.
class LocalDataTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString File() const { return dir.path() + "/Local.sqlite"; }

    // Writes a row the way another program of the family might.
    void PutText(int type, const char* text)
    {
        SQLite::Database db(File().toStdString(), SQLite::OPEN_READWRITE);
        // The title 'X' is a placeholder: the store's reads below still find these rows by
        // parameter type alone.
        SQLite::Statement q(db, "insert or replace into Parameters values (?, 'X', ?, 0)");
        q.bind(1, type);
        q.bind(2, text);
        q.exec();
    }
    int Rows()
    {
        SQLite::Database db(File().toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("select count(*) from Parameters").getInt();
    }
};

TEST_F(LocalDataTest, CreatesTheTableAndKeepsOtherRows)
{
    {
        // The inner scope closes the store before PutText opens the file itself; building the
        // store alone creates the file with an empty table.
        TdmLocalData store(dir.path());
        EXPECT_EQ(store.LocalDataFile(), File());
        EXPECT_EQ(Rows(), 0);
    }
    PutText(3, "another program's value");
    TdmLocalData again(dir.path());
    again.SetBooleanParameter(ZEQTest, true);
    // Two rows: the other program's type-3 row is kept beside the store's own.
    EXPECT_EQ(Rows(), 2);
}

TEST_F(LocalDataTest, BooleanWriteReplacesItsOneRow)
{
    TdmLocalData store(dir.path());
    store.SetBooleanParameter(ZEQTest, true);
    store.SetBooleanParameter(ZEQTest, true);
    SQLite::Database db(File().toStdString(), SQLite::OPEN_READONLY);
    // typeof reports the storage class SQLite actually holds for NumberValue.
    SQLite::Statement q(db, "select ParameterType, Title, TextValue, NumberValue, typeof(NumberValue) from Parameters");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 8);
    EXPECT_EQ(q.getColumn(1).getString(), "ZEQTest");
    // True is written as the text "-1" while NumberValue stays the integer 0; the second identical
    // write left just one row, as the final step shows.
    EXPECT_EQ(q.getColumn(2).getString(), "-1");
    EXPECT_EQ(q.getColumn(3).getInt(), 0);
    EXPECT_EQ(q.getColumn(4).getString(), "integer");
    EXPECT_FALSE(q.executeStep());
    store.SetBooleanParameter(ZEQTest, false);
    // False is stored as the text "0", read back here through the string getter.
    EXPECT_EQ(store.GetStringParameter(ZEQTest, "x"), "0");
}

TEST_F(LocalDataTest, BooleanTextForms)
{
    TdmLocalData store(dir.path());
    // With no row yet, the default is returned as given.
    EXPECT_TRUE(store.GetBooleanParameter(ZEQTest, true));
    EXPECT_FALSE(store.GetBooleanParameter(ZEQTest, false));
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"0", false}, {"-1", true}, {"1", true}, {"2.5", true}, {"TRUE", true}, {"false", false}};
    for (const auto& c : cases) {
        PutText(ZEQTest, c.text);
        // The default passed is the opposite of the expected value, so a match shows the text was
        // parsed, not that the default came back.
        EXPECT_EQ(store.GetBooleanParameter(ZEQTest, !c.expected), c.expected) << c.text;
    }
    // Empty text and a number followed by other characters are errors, not defaults, and the
    // message names the parameter.
    for (const char* bad : {"yes", "", "-1x"}) {
        PutText(ZEQTest, bad);
        try {
            store.GetBooleanParameter(ZEQTest, false);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains("ZEQTest")) << e.Message().toStdString();
        }
    }
}

TEST_F(LocalDataTest, StringAndDateTextForms)
{
    TdmLocalData store(dir.path());
    EXPECT_EQ(store.GetDateParameter(ZEQTest, 5.0), 5.0);
    EXPECT_EQ(store.GetStringParameter(ZEQTest, "default"), "default");
    store.SetStringParameter(ZEQTest, "");
    // An empty string counts as a stored value: it reads back as "", not as the default.
    EXPECT_EQ(store.GetStringParameter(ZEQTest, "default"), "");
    store.SetStringParameter(ldptNone, "ä");
    EXPECT_EQ(store.GetStringParameter(ldptNone, ""), QStringLiteral("ä"));

    store.SetDateParameter(ZEQTest, EncodeDate(2025, 2, 3));
    // Dates are kept as day/month/year text, so 3 February 2025 is stored as "03/02/2025".
    EXPECT_EQ(store.GetStringParameter(ZEQTest, ""), "03/02/2025");
    EXPECT_EQ(store.GetDateParameter(ZEQTest, 0), EncodeDate(2025, 2, 3));
    store.SetDateParameter(ZEQTest, -657434.0);
    EXPECT_EQ(store.GetStringParameter(ZEQTest, ""), "01/01/2000");
    // Dashes are also accepted as separators when reading.
    PutText(ZEQTest, "03-02-2025");
    EXPECT_EQ(store.GetDateParameter(ZEQTest, 0), EncodeDate(2025, 2, 3));
    // Month 13, a word and 31 February all throw instead of giving the default.
    for (const char* bad : {"2025-13-45", "soon", "31/02/2025"}) {
        PutText(ZEQTest, bad);
        EXPECT_THROW(store.GetDateParameter(ZEQTest, 0), EConvertError) << bad;
    }
}

TEST_F(LocalDataTest, OpenFailuresNameTheFile)
{
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("definitely not an SQLite database, only text that is long enough");
    f.close();
    // Both a file that is not a database and a folder that does not exist make the constructor
    // throw, naming the full file path.
    for (const QString& folder : {dir.path(), dir.path() + "/missing"}) {
        try {
            TdmLocalData store(folder);
            ADD_FAILURE() << "opened " << folder.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(folder + "/Local.sqlite")) << e.Message().toStdString();
        }
    }
}

}  // namespace
