/*
 * Passes every role to the base model except the foreground role, which it answers by turning the
 * base model's colour number into a QColor.
 */
#include "app/colouredtreemodel.h"

namespace zeq {

QColor ColourOfNumber(int number)
{
    return QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
}

QVariant TColouredEventTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::ForegroundRole)
        return TEventTreeModel::data(index, role);
    const QVariant number = TEventTreeModel::data(index, ColorNumberRole);
    // A row with no colour number gets an invalid variant, so the view paints it in its default
    // colour.
    return number.isValid() ? QVariant(ColourOfNumber(number.toInt())) : QVariant();
}

}  // namespace zeq
