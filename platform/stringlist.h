#pragma once
// A list of texts, each with an optional attached object: kept in insertion
// order or sorted, with a rule for adding a text that is already there.
// Texts compare without regard to case unless CaseSensitive is set.
#include "platform/errors.h"

#include <QString>
#include <vector>

namespace zeq {

ZEQ_DECLARE_ERROR(EStringListError, EZeqError);

// Base of the objects a list can own.
class TListObject {
public:
    virtual ~TListObject() = default;
};

// What Add does with a text the list already holds. The rule applies only
// while the list is sorted; an unsorted list accepts every text.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    ~TStringList();
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Returns the index of the text; for an ignored duplicate, the index of
    // the one already there. Raises EStringListError for a refused duplicate.
    int Add(const QString& aText);
    // As Add, with an object attached. A list that owns its objects takes
    // this one over even when it refuses or ignores the text (then frees it).
    int AddObject(const QString& aText, TListObject* aObject);
    // Raises EStringListError on a sorted list or for an index out of range.
    void Insert(int aIndex, const QString& aText, TListObject* aObject = nullptr);
    // Frees the attached object when the list owns its objects.
    void Delete(int aIndex);
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    // Raise EStringListError for an index out of range.
    const QString& Strings(int aIndex) const;
    TListObject* Objects(int aIndex) const;
    // -1 when absent.
    int IndexOf(const QString& aText) const;
    // On a sorted list: true when found; aIndex is where the text is, or
    // where it would go.
    bool Find(const QString& aText, int& aIndex) const;

    bool Sorted() const { return FSorted; }
    // Sorting a list that already holds texts keeps their duplicates.
    void SetSorted(bool aValue);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates aValue) { FDuplicates = aValue; }
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool aValue) { FOwnsObjects = aValue; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool aValue);

private:
    struct Item {
        QString Text;
        TListObject* Object = nullptr;
    };
    int Compare(const QString& a, const QString& b) const;
    void CheckIndex(int aIndex, int aLimit) const;
    void Sort();

    std::vector<Item> FItems;
    bool FSorted = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    bool FOwnsObjects = false;
    bool FCaseSensitive = false;
};

}  // namespace zeq
