/*
 * Texts and their object pointers are kept as one vector of items. Every comparison goes through
 * Compare, so the case setting decides both equality and order. While the list is sorted, Find
 * does a binary search that AddObject uses to place each text and to apply the duplicates rule.
 * Delete, Clear and the destructor free the attached objects only when the list owns them.
 */
#include "platform/stringlist.h"

#include <algorithm>
#include <memory>

namespace zeq {

TStringList::~TStringList()
{
    Clear();
}

int TStringList::Compare(const QString& a, const QString& b) const
{
    return QString::compare(a, b, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// aLimit is the highest allowed index: Insert passes Count() so it may append, readers pass
// Count() - 1, which on an empty list rejects every index.
void TStringList::CheckIndex(int aIndex, int aLimit) const
{
    if (aIndex < 0 || aIndex > aLimit)
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
}

bool TStringList::Find(const QString& aText, int& aIndex) const
{
    // The first of equal texts, so that an accepted duplicate goes before them.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), aText,
                                     [this](const Item& item, const QString& text) { return Compare(item.Text, text) < 0; });
    aIndex = static_cast<int>(it - FItems.begin());
    // lower_bound stops at the first item not less than the text; for "a", "b", "b" and "B" that
    // is index 1, found.
    return it != FItems.end() && Compare(it->Text, aText) == 0;
}

int TStringList::IndexOf(const QString& aText) const
{
    if (FSorted) {
        int index = 0;
        return Find(aText, index) ? index : -1;
    }
    // An unsorted list has no order to search, so the first equal text wins.
    for (int i = 0; i < Count(); ++i)
        if (Compare(FItems[static_cast<size_t>(i)].Text, aText) == 0)
            return i;
    return -1;
}

int TStringList::Add(const QString& aText)
{
    return AddObject(aText, nullptr);
}

int TStringList::AddObject(const QString& aText, TListObject* aObject)
{
    // Handed over: freed here unless it ends up in the list.
    std::unique_ptr<TListObject> owned(FOwnsObjects ? aObject : nullptr);
    // Find is called only on a sorted list, so an unsorted one keeps this index and appends.
    int index = Count();
    if (FSorted && Find(aText, index)) {
        switch (FDuplicates) {
        case TDuplicates::dupIgnore:
            return index;
        case TDuplicates::dupError:
            throw EStringListError(QStringLiteral("String list does not allow duplicates"));
        case TDuplicates::dupAccept:
            break;
        }
    }
    FItems.insert(FItems.begin() + index, Item{aText, aObject});
    // Let go only after the insert succeeded; a throwing insert still frees the object.
    owned.release();
    return index;
}

void TStringList::Insert(int aIndex, const QString& aText, TListObject* aObject)
{
    std::unique_ptr<TListObject> owned(FOwnsObjects ? aObject : nullptr);
    // Raised after `owned` is set, so an owned object is freed on refusal.
    if (FSorted)
        throw EStringListError(QStringLiteral("Operation not allowed on sorted list"));
    CheckIndex(aIndex, Count());
    FItems.insert(FItems.begin() + aIndex, Item{aText, aObject});
    owned.release();
}

void TStringList::Delete(int aIndex)
{
    CheckIndex(aIndex, Count() - 1);
    const auto it = FItems.begin() + aIndex;
    TListObject* object = it->Object;
    FItems.erase(it);
    if (FOwnsObjects)
        delete object;
}

void TStringList::Clear()
{
    // Swapped out first, so the list is already empty while objects are destroyed.
    std::vector<Item> items;
    items.swap(FItems);
    if (FOwnsObjects)
        for (const Item& item : items)
            delete item.Object;
}

const QString& TStringList::Strings(int aIndex) const
{
    CheckIndex(aIndex, Count() - 1);
    return FItems[static_cast<size_t>(aIndex)].Text;
}

TListObject* TStringList::Objects(int aIndex) const
{
    CheckIndex(aIndex, Count() - 1);
    return FItems[static_cast<size_t>(aIndex)].Object;
}

void TStringList::Sort()
{
    // A stable sort keeps equal texts, such as accepted duplicates, in their current order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const Item& a, const Item& b) { return Compare(a.Text, b.Text) < 0; });
}

void TStringList::SetSorted(bool aValue)
{
    if (aValue && !FSorted)
        Sort();
    FSorted = aValue;
}

void TStringList::SetCaseSensitive(bool aValue)
{
    FCaseSensitive = aValue;
    // The order depends on Compare, so it must be rebuilt for Find to stay correct.
    if (FSorted)
        Sort();
}

}  // namespace zeq
