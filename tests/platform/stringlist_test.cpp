/*
 * Tests TStringList, a list of texts with optional objects, covering sorting, duplicate rules,
 * lookup, index checks and ownership of objects. Texts copies the list out in index order so a
 * whole result is compared at once. TCounted raises and lowers a caller's counter as instances are
 * made and destroyed, so each ownership test can read from one int which objects the list freed.
 */
#include "platform/stringlist.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zeq {
namespace {

// Reads through Count and Strings(i) rather than any bulk accessor, so the public indexed path is
// what the tests check.
QStringList Texts(const TStringList& list)
{
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i)
        texts << list.Strings(i);
    return texts;
}

// Counts its live instances, so that a test sees which ones were freed.
class TCounted : public TListObject {
public:
    // FLive is a reference, so the counter must outlive every TCounted made with it.
    explicit TCounted(int& live) : FLive(live) { ++FLive; }
    ~TCounted() override { --FLive; }

private:
    int& FLive;
};

TEST(StringListTest, DuplicateRuleAppliesOnlyWhileSorted)
{
    struct Case {
        const char* Name;
        bool Sorted;
        TDuplicates Rule;
        QStringList Expected;  // after adding "b", "a", "B"
        bool Raises;
    };
    // Each case adds "b", "a", then "B"; "B" equals "b" under the default case-insensitive
    // comparison. So the duplicate rule decides its fate only while the list is sorted, and an
    // unsorted list keeps everything in adding order.
    const std::vector<Case> cases = {
        {"sorted, ignored", true, TDuplicates::dupIgnore, {"a", "b"}, false},
        {"sorted, accepted", true, TDuplicates::dupAccept, {"a", "B", "b"}, false},
        {"sorted, refused", true, TDuplicates::dupError, {"a", "b"}, true},
        {"unsorted, rule ignored", false, TDuplicates::dupIgnore, {"b", "a", "B"}, false},
        {"unsorted, refusal ignored", false, TDuplicates::dupError, {"b", "a", "B"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TStringList list;
        list.SetDuplicates(c.Rule);
        list.SetSorted(c.Sorted);
        list.Add("b");
        list.Add("a");
        // A refused Add throws and leaves the list as it was, so the expected texts still hold two
        // entries.
        if (c.Raises)
            EXPECT_THROW(list.Add("B"), EStringListError);
        else
            list.Add("B");
        EXPECT_EQ(Texts(list), c.Expected);
    }
}

TEST(StringListTest, AddAnswersWhereTheTextIsAndFindLooksUpSortedTexts)
{
    TStringList list;
    list.SetSorted(true);
    EXPECT_EQ(list.Add("m"), 0);
    // Add returns the index where the text landed: "c" sorts before "m", so it goes to 0.
    EXPECT_EQ(list.Add("c"), 0);
    EXPECT_EQ(list.Add("x"), 2);
    EXPECT_EQ(list.Add("M"), 1);  // ignored: the "m" already there
    EXPECT_EQ(list.Count(), 3);

    int index = -1;
    // Find compares without case by default, so "X" finds "x" at index 2.
    EXPECT_TRUE(list.Find("X", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find("d", index));
    EXPECT_EQ(index, 1);  // where it would go
    EXPECT_EQ(list.IndexOf("C"), 0);
    EXPECT_EQ(list.IndexOf("d"), -1);

    // After switching to case-sensitive comparison, "c" no longer matches "C", and "C" becomes a
    // new entry.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("C"), -1);
    EXPECT_EQ(list.Add("C"), 0);  // upper case sorts first
    EXPECT_EQ(Texts(list), (QStringList{"C", "c", "m", "x"}));
}

TEST(StringListTest, SortingALaterListKeepsItsDuplicatesAndRefusesInsertion)
{
    TStringList list;
    list.SetDuplicates(TDuplicates::dupError);
    for (const char* text : {"pear", "apple", "Pear", "fig"})
        list.Add(text);
    // Sorting after the fact keeps both "pear" and "Pear", even though dupError would refuse such
    // a pair on Add.
    list.SetSorted(true);
    EXPECT_EQ(Texts(list), (QStringList{"apple", "fig", "pear", "Pear"}));
    EXPECT_THROW(list.Add("APPLE"), EStringListError);
    // Insert at a chosen index is refused while sorted, and Count stays 4.
    EXPECT_THROW(list.Insert(0, "banana"), EStringListError);
    EXPECT_EQ(list.Count(), 4);

    list.SetSorted(false);
    // Once unsorted, Insert accepts any index from 0 to Count, so 4 appends.
    list.Insert(4, "kiwi");
    list.Insert(0, "lime");
    EXPECT_EQ(Texts(list), (QStringList{"lime", "apple", "fig", "pear", "Pear", "kiwi"}));
    // With 6 items, index 7 is past Count; Strings(6) equals Count and is also out of range.
    EXPECT_THROW(list.Insert(7, "plum"), EStringListError);
    EXPECT_THROW(list.Strings(6), EStringListError);
    EXPECT_THROW(list.Delete(-1), EStringListError);
}

TEST(StringListTest, AnOwningListFreesItsObjectsAndThoseItTurnsAway)
{
    int live = 0;
    {
        TStringList list;
        list.SetDuplicates(TDuplicates::dupError);
        list.SetSorted(true);
        // With ownership on, the list frees objects on Delete, on destruction and when it refuses
        // or ignores an add.
        list.SetOwnsObjects(true);
        auto* first = new TCounted(live);
        list.AddObject("one", first);
        list.AddObject("two", new TCounted(live));
        list.AddObject("three", new TCounted(live));
        EXPECT_EQ(list.Objects(list.IndexOf("one")), first);
        // The object handed to a refused AddObject is freed too, so live stays 3.
        EXPECT_THROW(list.AddObject("ONE", new TCounted(live)), EStringListError);
        EXPECT_EQ(live, 3);
        list.Delete(list.IndexOf("two"));
        EXPECT_EQ(live, 2);

        list.SetDuplicates(TDuplicates::dupIgnore);
        // An ignored duplicate frees the object it was given.
        list.AddObject("three", new TCounted(live));
        EXPECT_EQ(live, 2);
        // Insert fails because the list is sorted, and its object is freed as well.
        EXPECT_THROW(list.Insert(0, "four", new TCounted(live)), EStringListError);
        EXPECT_EQ(live, 2);
    }
    // Destroying the list frees the two objects still held.
    EXPECT_EQ(live, 0);
}

TEST(StringListTest, AListThatDoesNotOwnItsObjectsLeavesThemAlone)
{
    int live = 0;
    // A stack object: the non-owning list may hold the same pointer twice, and neither Delete nor
    // Clear may free it.
    TCounted kept(live);
    {
        TStringList list;
        list.AddObject("kept", &kept);
        list.AddObject("kept", &kept);
        list.Delete(0);
        list.Clear();
    }
    EXPECT_EQ(live, 1);
}

}  // namespace
}  // namespace zeq
