#pragma once
// The common base form of the family's dialogs: it holds the U-value module's
// shared objects for as long as it lives.
#include "diagnostics/uvaluesingle.h"
#include "environment/singleton.h"

#include <QDialog>
#include <memory>
#include <type_traits>

namespace zeq {

class TfrmZeqBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZeqBase(QWidget* aOwner = nullptr);
    ~TfrmZeqBase() override;

    // Releases the shared objects the form holds; a failing tear-down reaches
    // the caller. Owners call it through FreeForm; the destructor quietly
    // releases whatever is still held.
    virtual void BeforeDestruction();

    // Runs FormShow and then shows the form modally, returning its result. What
    // FormShow raises leaves here and the form is not shown.
    int ShowModal();

    TUvalueSingle* UvalueSingle() const { return FUvalueSingle.get(); }

protected:
    // Work done right before the form shows.
    virtual void FormShow() {}
    // Places the form in the middle of its screen when it shows.
    void SetCentredOnScreen(bool aValue) { FCentredOnScreen = aValue; }

private:
    TSingletonRef<TUvalueSingle> FUvalueSingle;
    bool FCentredOnScreen = false;
};

// Frees a form as its owner does when done with it: the shared objects first,
// a failure of their tear-down reaching the caller, and the form itself in any case.
template <class T>
void FreeForm(std::unique_ptr<T>& aForm)
{
    static_assert(std::is_base_of_v<TfrmZeqBase, T>);
    std::unique_ptr<T> form = std::move(aForm);
    if (form)
        form->BeforeDestruction();
}

}  // namespace zeq
