// The window at any size from 1000 x 650 up: the controls keep their designed
// places at the designed 1028 x 760, and otherwise the right-hand column
// follows the right edge (closing up its rows when the window is lower), the
// bottom row and the status line follow the bottom edge, and the chart takes
// what is left. Also the keyboard focus order, and the folders the program
// writes to, created when missing.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace mainunit {

namespace {

constexpr int DesignWidth = 1028, DesignHeight = 760;
// Design coordinates: where the chart ends and the right-hand column and the
// bottom row begin.
constexpr int RightColumn = 680;    // controls at or right of this x
constexpr int BottomRow = 672;      // controls at or below this y (above the status line)
constexpr int StatusLine = 734;     // the status line
constexpr int ColumnTop = 32;       // first row of the right-hand column
constexpr int ColumnLastRow = 600;  // top of its last row of buttons, 48 px high
constexpr int MiddleLeft = 300;     // read-outs above the chart from here on spread with the width

std::map<QWidget*, QRect> Designed;

}  // namespace

void TMain::KeepDesign() {
  Designed.clear();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) Designed[child] = child->geometry();
  setMinimumSize(1000, 650);
  resize(DesignWidth, DesignHeight);
}

void TMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TMain::PlaceControls() {
  const int dx = width() - DesignWidth, dy = height() - DesignHeight;
  // The right-hand column's rows close up when the window is lower than
  // designed, so that its last row ends above the bottom row.
  const double s =
      std::min(1.0, double(BottomRow + dy - 6 - 48 - ColumnTop) / (ColumnLastRow - ColumnTop));
  for (const auto& [widget, r] : Designed) {
    QRect g = r;
    if (widget == TempChart) {
      g.setSize({r.width() + dx, r.height() + dy});
    } else if (r.top() >= StatusLine) {
      g.moveTop(r.top() + dy);
      if (r.left() > 0) g.moveLeft(r.left() * width() / DesignWidth);
      g.setWidth(r.left() > 0 ? width() - g.left() : r.width() * width() / DesignWidth);
    } else if (r.top() >= BottomRow) {
      g.moveTop(r.top() + dy);
      // The time field stays under the time axis's end, the marker line
      // between takes the width, Quit keeps to the corner.
      if (widget == TimeEdit || widget == QuitButton) g.moveLeft(r.left() + dx);
      if (widget == MarkerLabel) g.setWidth(r.width() + dx);
    } else if (r.left() >= RightColumn) {
      g.moveLeft(r.left() + dx);
      g.moveTop(static_cast<int>(std::lround(ColumnTop + (r.top() - ColumnTop) * s)));
    } else if (r.top() < TempChart->y() && r.left() >= MiddleLeft) {
      g.moveLeft(r.left() + dx * (r.left() - MiddleLeft) / (RightColumn - MiddleLeft));
    }
    if (widget->geometry() != g) widget->setGeometry(g);
  }
}

void MakeFolders() {
  QStringList made;
  for (const QString& folder : {SaveDirectory, ImageDirectory}) {
    if (QDir(folder).exists()) continue;
    if (QDir().mkpath(folder)) {
      made << folder;
    } else {
      TellStatus(QString("Cannot create the folder %1 in %2").arg(folder, QDir::currentPath()));
      return;
    }
  }
  if (!made.isEmpty())
    TellStatus(QString("Created %1 in %2").arg(made.join(" and "), QDir::currentPath()));
}

// First to last: the designed controls, then the marker times, the axes,
// the table, the mass, the panels, and the heating fit with its report and
// results.
void TMain::SetFocusOrder() {
  QWidget* order[] = {TempheaterButton,
                      UoutButton,
                      ManualButton,
                      TempheaterEdit,
                      UEdit,
                      Tempheater,
                      Uout,
                      T,
                      QuitButton,
                      SaveimageButton,
                      StartButton,
                      SaveButton,
                      poweredit,
                      TempmaxEdit,
                      TempminEdit,
                      T0Edit,
                      TimeEdit,
                      FitlinButton,
                      FitexpButton,
                      IntButton,
                      RedrawButton,
                      Marker1Edit,
                      Marker2Edit,
                      FitaxesButton,
                      TableButton,
                      MassEdit,
                      NotesButton,
                      RunsButton,
                      FitheatButton,
                      SavereportButton,
                      ResultsButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace mainunit
