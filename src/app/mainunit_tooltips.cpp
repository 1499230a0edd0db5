// What each control of the window does, with its unit, as a tooltip; the
// axis fields say which end of which axis they set.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "chartgeometry.h"

namespace mainunit {

// Gives each control listed below its tooltip, then gives the mass caption the same text as the
// mass field. Each pointer in the list is used without a check, so this must run only after every
// one of these controls has been built.
void TMain::SetToolTips() {
  // The numbers, ranges and behaviours these texts state are only words here. Nothing in this
  // method sets or checks a field's range or a button's action, so a change to either elsewhere
  // needs its text changed by hand. The entries do not depend on each other, and their order has
  // no effect on the result.
  const std::pair<QWidget*, const char*> tips[] = {
      {ManualButton,
       "Remote: the program drives the heater and the output. Click for manual operation at "
       "the instrument (\"Manual\"); click again to return to remote operation, which switches "
       "the output off."},
      {TempheaterButton,
       "Press any key while this button has the focus to send the heater target from the field "
       "beside it (C). A click does nothing."},
      {UoutButton,
       "Switches the heater's output voltage on (red) with the value beside it, or off "
       "(silver). It can be switched on only while a measurement runs."},
      {TempheaterEdit,
       "Heater target temperature [C], 18 to 38. Enter sends it to the instrument; a higher "
       "value is kept at 38."},
      {UEdit,
       "Output voltage [V], 0 to 3.20 (the most the heater takes). In remote operation every "
       "change "
       "is sent to the instrument at once, whether the output is on or off."},
      {poweredit,
       "Heater power as the instrument reports it [V]; read-out, updated once a second."},
      {Tempheater, "Heater (chamber) temperature [C]; read-out, updated once a second."},
      {Uout, "Output voltage the instrument measures [V]; read-out, updated once a second."},
      {T, "Sample temperature [C]; read-out, updated once a second."},
      {T0Edit, "Temperature outside the chamber [C]; read-out, updated once a second."},
      {StartButton,
       "Start: a new measurement, recorded once a second and drawn on the chart (the old one "
       "is offered for saving first). Stop: ends the recording; the output stays as it is."},
      {SaveButton,
       "Saves the measurement as a text table (time [s], T, T_out, T_c [C], U_out [V]), by "
       "default in measures/."},
      {RedrawButton,
       "Loads a saved measurement into the list and onto the chart, to look at it or analyse it "
       "again. Not while a measurement runs."},
      {SaveimageButton,
       "Saves the chart as it is shown, results included, as a JPEG image in prints/ (named by "
       "date, time and number)."},
      {FitlinButton,
       "Straight line through the marked stretch: heating rate a [C/s] and, from the output "
       "voltage and the heater resistance, the heat capacity C_p [J/C]. First click shows the "
       "markers, second click fits."},
      {FitexpButton,
       "Exponential relaxation through the marked stretch (cooling): rate \u03b2 [1/s] and, with "
       "C_p, the heat loss coefficient \u03b1 [W/C]. First click shows the markers, second click "
       "fits."},
      {IntButton,
       "Integral of sample minus outside temperature over the marked stretch [C s]; with C_p and "
       "\u03b1 the heat Q [J] and the sample's heat capacity C_sample [J/C]. First click shows "
       "the markers, second click computes."},
      {FitheatButton,
       "Heat capacity C_heat [J/C] and heat loss coefficient \u03b1_heat [W/C] from a heating, "
       "fitted with Newton's law of cooling (the heat loss counted), with standard errors. "
       "First click shows the markers, second click fits."},
      {SavereportButton,
       "Writes a report (PDF, A4) into prints/: settings, the chart and the fits' residuals, "
       "every value with its standard error, the methods and the warnings."},
      {ResultsButton,
       "Opens a panel with the latest result of each analysis of this measurement, standard "
       "errors and warnings; it stays open beside the window."},
      {TableButton,
       "Shows the records in a table beside the window. Pick a row to ring its point on the "
       "chart, click a point to show its row. Uncheck a record to leave it out of every fit and "
       "the integral: it turns grey on the chart and stays in the file."},
      {NotesButton,
       "Student, group, a note on the measurement and notes at moments of it (\"sample "
       "dropped\"), shown on the chart and in the report and kept with the measurement when it "
       "is saved. A right click on the chart adds one there."},
      {RunsButton,
       "The measurements in measures/ (or files you choose) with their answers; the selected "
       "ones on the chart from their own start, and their mean \u00b1 SD."},
      {QuitButton, "Ends the program (an unsaved measurement is offered for saving first)."},
      {TempmaxEdit,
       "Top end of the temperature axis (left) [C], 10 to 40. Enter or a click on the arrows "
       "applies it."},
      {TempminEdit,
       "Bottom end of the temperature axis (left) [C], 10 to 35. Enter or a click on the arrows "
       "applies it."},
      {TimeEdit,
       "Right end of the time axis (bottom) [s], 0 to %1; the axis starts at 0. Enter or a "
       "click on the arrows applies it."},
      {TempChart,
       "Sample temperature [C] against measurement time [s]. Drag a marker (lime, red) with the "
       "left mouse button to choose the stretch an analysis works on."},
      {Marker1Edit,
       "Time of the lime marker [s]; follows a drag. Type a time and press Enter to move the "
       "marker there."},
      {Marker2Edit,
       "Time of the red marker [s]; follows a drag. Type a time and press Enter to move the "
       "marker there."},
      {MarkerLabel, "How many records lie between the markers: the records an analysis uses."},
      {FitaxesButton,
       "Sets the three axis fields to the records' extent with a small margin and applies them."},
      {MassEdit,
       "Mass of the sample [g]. With the sample's heat capacity C_sample on the chart, its "
       "specific heat is shown below in J/(g K) with its standard error."},
      {MassResult,
       "Specific heat of the sample = C_sample / mass [J/(g K)], \u00b1 its standard error from "
       "the fits."},
  };
  // The pairs are visited in list order. A control listed twice would keep the text of its later
  // entry.
  for (const auto& [control, tip] : tips) {
    // The texts are read as UTF-8. The Greek letters and the plus-minus sign are their only
    // characters beyond ASCII.
    QString text = QString::fromUtf8(tip);
    // Only the time field's text holds a %1 placeholder. It is filled with the time axis limit,
    // written with no decimals and no field width, so with TimeAxisLimit at 100000 the tip reads
    // "0 to 100000". No other text goes through arg, so a percent sign in any of them is shown as
    // written.
    if (control == TimeEdit) text = text.arg(tempchart::TimeAxisLimit, 0, 'f', 0);
    // Each text, including the filled-in time text, passes through Wrapped before it is set.
    control->setToolTip(Wrapped(text));
  }
  // The caption copies the tooltip MassEdit has just been given, already passed through Wrapped,
  // so this line must stay after the loop. findChild searches all descendants by object name. When
  // no QLabel is named MassCaption, nothing happens and the caption gets no tooltip.
  if (auto* caption = findChild<QLabel*>("MassCaption")) caption->setToolTip(MassEdit->toolTip());
}

}  // namespace mainunit
