/*
 * A TableList of referring locations that turns the truth value received in the Visible column
 * into the mark "X" or a blank, centred. This happens as top-level rows are inserted, so every
 * received row shows the mark and not the raw value.
 */
#include "locationlist.h"

#include "tablerules.h"

#include <QAbstractItemModel>

using namespace Qt::StringLiterals;

LocationList::LocationList(QWidget *parent)
    : TableList(u"Ueberweiser"_s, {u"ID"_s, u"Location/Referrer"_s, u"Visible"_s}, {Name, Visible, Id}, Id, parent)
{
    headerItem()->setTextAlignment(Visible, Qt::AlignCenter);
    // The record carries the flag as a truth value; the column shows the mark.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parentIndex, int first, int last) {
                // Only top-level rows belong to the list; inserts under a parent are ignored.
                if (!parentIndex.isValid())
                    markVisible(first, last);
            });
}

void LocationList::markVisible(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem *item = topLevelItem(row);
        // A value that truthValue cannot read counts as false and shows blank; only true shows
        // "X".
        item->setText(Visible, truthValue(item->text(Visible)).value_or(false) ? VisibleMark.toString() : QString());
        item->setTextAlignment(Visible, Qt::AlignCenter);
    }
}
