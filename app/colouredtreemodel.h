#pragma once
// The event tree as the window shows it: the model's colour numbers become
// the colours a view paints. Kept out of the model so that the model, and
// zeqlog with it, needs no GUI library.
#include "app/model/eventtreemodel.h"

#include <QColor>

namespace zeq {

// A colour number's bytes are red, green and blue from the lowest.
QColor ColourOfNumber(int number);

class TColouredEventTreeModel : public TEventTreeModel {
    Q_OBJECT
public:
    using TEventTreeModel::TEventTreeModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace zeq
