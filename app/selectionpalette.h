#pragma once
// Selected rows in the event tree keep the colour of their coloured cells.
// The platform's highlight is usually a strong blue on which red and olive
// text cannot be read, so selected rows are drawn on a light tint of it,
// chosen so that every kept colour stays legible.
#include <QColor>
#include <QPalette>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

namespace zeq {

// Contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// The palette with Highlight and HighlightedText replaced, in every colour
// group, by a tint on which `keep` reach a contrast of at least 3 and the
// normal text one of at least 4.5 (or the base colour when no tint does).
QPalette LegibleSelectionPalette(const QPalette& palette, const std::vector<QColor>& keep);

// Draws a cell's own colour also when its row is selected.
class TKeepColourDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace zeq
