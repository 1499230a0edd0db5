// The table model of the measurement's records.
#include "recordtable.h"

#include <QBrush>
#include <QColor>

#include "recordmask.h"

namespace recordtable {

namespace {

// The column order here is the order of the cases in data(). columnCount takes its count from this
// array.
const char* const Headers[] = {"No.", "Time [s]", "T [C]", "T_out [C]", "T_c [C]", "U_out [V]"};

}  // namespace

// Rows is declared after Count, so Count is already set when Rows takes the list's size.
RecordModel::RecordModel(std::function<const DATA_T*()> list, std::function<int()> count,
                         QObject* parent)
    : QAbstractTableModel(parent), List(std::move(list)), Count(std::move(count)), Rows(Count()) {}

int RecordModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Rows;
}

int RecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(Headers));
}

QVariant RecordModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows) return {};
  // Records are numbered from 1. Row 0 shows record 1, read from List()[1], so the list's element
  // 0 is never shown.
  const int k = index.row() + 1;
  const bool masked = recordmask::IsMasked(k);
  if (role == Qt::CheckStateRole && index.column() == 0)
    return masked ? Qt::Unchecked : Qt::Checked;
  if (role == Qt::ForegroundRole && masked) return QBrush(QColor(150, 150, 150));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  if (role == Qt::ToolTipRole && masked)
    return QStringLiteral("Masked: left out of every analysis, kept in the file");
  // The roles above apply to every column, so a masked row shows grey text and its tooltip across
  // the whole row. Only the check box belongs to column 0 alone.
  if (role != Qt::DisplayRole) return {};
  const DATA_T& r = List()[k];
  switch (index.column()) {
    case 0:
      return k;
    case 1:
      return QString::number(r.MTIME, 'f', 1);
    case 2:
      return QString::number(r.T, 'f', 3);
    case 3:
      return QString::number(r.T_OUT, 'f', 3);
    case 4:
      return QString::number(r.TC, 'f', 3);
    case 5:
      return QString::number(r.UOUT, 'f', 3);
  }
  return {};
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(std::size(Headers))) return {};
  return QString(Headers[section]);
}

Qt::ItemFlags RecordModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool RecordModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= Rows) return false;
  const int k = index.row() + 1;
  // Any state other than Checked masks the record, a partially checked one included.
  recordmask::SetMasked(k, value.toInt() != Qt::Checked);
  // The whole row is announced because masking greys every column, not only the check box.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  if (MaskEdited) MaskEdited();
  return true;
}

void RecordModel::Follow(bool replaced) {
  const int now = Count();
  // A replaced or shorter list resets the view, and a longer one only announces its new rows. With
  // Rows at 100 and Count() at 103, rows 100 to 102 (records 101 to 103) are inserted. An equal
  // count changes nothing.
  if (replaced || now < Rows) {
    beginResetModel();
    Rows = now;
    endResetModel();
  } else if (now > Rows) {
    beginInsertRows({}, Rows, now - 1);
    Rows = now;
    endInsertRows();
  }
}

void RecordModel::MaskRedrawn() {
  // With no rows there is no valid last index, so nothing is announced.
  if (Rows > 0) emit dataChanged(index(0, 0), index(Rows - 1, columnCount() - 1));
}

}  // namespace recordtable
