// The table of the measurement's records beside the window ("Table"), linked
// both ways to the chart: a row picked in the table rings its point, a click
// on a point shows its row. Unchecking a record masks it: the chart greys
// it, every analysis leaves it out (FitList), and the file keeps it.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "recordmask.h"
#include "recordtable.h"
#include "tempchart.h"
#include "unmasked.h"

namespace mainunit {

namespace {

QDialog* TablePanel = nullptr;
QTableView* TableView = nullptr;
QLabel* TableLabel = nullptr;
recordtable::RecordModel* TableModel = nullptr;
// The records without the masked ones, while some are masked.
analysis::UnmaskedList FitView;

// The chart greys the masked records that it shows, and the line under the
// table counts them.
void ShowMask() {
  std::vector<int> points;
  for (const int k : recordmask::Masked)
    if (k <= tempchart::PointCount()) points.push_back(k - 1);
  tempchart::SetGreyPoints(points);
  if (TableLabel)
    TableLabel->setText(
        recordmask::Masked.empty()
            ? QString("Uncheck a record to leave it out of the analyses (kept in the file).")
            : QString("%1 masked: left out of the analyses from their next run, kept in the file.")
                  .arg(recordmask::Masked.size()));
}

}  // namespace

const DATA_T* FitList(int& count) {
  if (recordmask::Masked.empty()) {
    count = DataNum;
    return DATA_LIST.data();
  }
  FitView = analysis::Unmasked(DATA_LIST.data(), DataNum);
  count = FitView.count;
  return FitView.records.data();
}

void MaskChanged() {
  if (TableModel) TableModel->Follow(true);
  ShowMask();
}

void TMain::BuildTable() {
  TableButton = new QPushButton("Table", this);
  TableButton->setObjectName("TableButton");
  TableButton->setGeometry(240, 172, 70, 36);
  SetFace(TableButton, Silver);
  TableButton->setCheckable(true);
  connect(TableButton, &QPushButton::clicked, this, &TMain::TableButtonClick);
  tempchart::PointClicked = [this](int index) { ShowRecordRow(index + 1); };
  // A growing measurement adds rows; the chart repaints for every record.
  connect(TempChart, &QCustomPlot::afterReplot, this, [] {
    if (TableModel && TablePanel->isVisible()) TableModel->Follow(false);
  });
}

void TMain::TableButtonClick() {
  if (!TablePanel) {
    // Beside the window and blocking nothing, as the results panel.
    TablePanel = new QDialog(this);
    TablePanel->setWindowTitle("Records");
    TablePanel->setModal(false);
    TablePanel->resize(470, 600);
    TableView = new QTableView(TablePanel);
    TableView->setObjectName("RecordTable");
    TableModel =
        new recordtable::RecordModel([] { return static_cast<const DATA_T*>(DATA_LIST.data()); },
                                     [] { return static_cast<int>(DataNum); }, TableView);
    TableModel->MaskEdited = [] {
      ShowMask();
      TellStatus(recordmask::Masked.empty()
                     ? "No record masked"
                     : QString("%1 records masked; fit again to leave them out")
                           .arg(recordmask::Masked.size()));
    };
    TableView->setModel(TableModel);
    // Rows of one height: the view then needs no per-row measuring, however
    // many records there are.
    TableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TableView->verticalHeader()->setDefaultSectionSize(22);
    TableView->verticalHeader()->hide();
    TableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(TableView->selectionModel(), &QItemSelectionModel::currentRowChanged, TablePanel,
            [](const QModelIndex& current) {
              tempchart::SetSelectedPoint(current.isValid() ? current.row() : -1);
            });
    TableLabel = new QLabel(TablePanel);
    TableLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(TablePanel);
    layout->addWidget(TableView);
    layout->addWidget(TableLabel);
    connect(TablePanel, &QDialog::finished, this, [this] {
      TableButton->setChecked(false);
      tempchart::SetSelectedPoint(-1);
    });
    ShowMask();
  }
  if (TablePanel->isVisible() && !TableButton->isChecked()) {
    TablePanel->hide();
    tempchart::SetSelectedPoint(-1);
    return;
  }
  TableButton->setChecked(true);
  TableModel->Follow(false);
  if (!TablePanel->isVisible()) {
    TablePanel->move(frameGeometry().topRight() + QPoint(8, 0));
    TablePanel->show();
  }
  TablePanel->raise();
}

void TMain::ShowRecordRow(int k) {
  if (!TablePanel || !TablePanel->isVisible()) {
    TableButton->setChecked(true);
    TableButtonClick();
  }
  TableModel->Follow(false);
  const QModelIndex row = TableModel->index(k - 1, 0);
  if (!row.isValid()) return;
  TableView->setCurrentIndex(row);
  TableView->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

}  // namespace mainunit
