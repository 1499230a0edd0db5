// The records of the measurement list as a table model: one row per record
// 1..count, read from the list when a row is drawn, so that the table costs
// nothing per record however long the measurement is. The first column
// holds the record's number with a check box: checked records are used by
// the analyses, unchecked ones are masked (recordmask).
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "datat.h"

namespace recordtable {

class RecordModel : public QAbstractTableModel {
 public:
  // list() gives the measurement list, count() the number of records now in
  // it at 1..count().
  RecordModel(std::function<const DATA_T*()> list, std::function<int()> count, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The list has grown (rows appended) or was replaced (rows reset).
  void Follow(bool replaced);
  // The mask changed: the check boxes and the grey rows are drawn again.
  void MaskRedrawn();
  // Called after the operator checks or unchecks a record.
  std::function<void()> MaskEdited;

 private:
  std::function<const DATA_T*()> List;
  std::function<int()> Count;
  int Rows = 0;
};

}  // namespace recordtable
