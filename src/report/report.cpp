// The measurement report as a PDF: laid out top to bottom on A4 pages in
// points, the pictures replayed as vectors.
#include "report.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "atomicfile.h"
#include "chartgeometry.h"
#include "overlay.h"
#include "reportlayout.h"
#include "resulttable.h"
#include "runanswer.h"

namespace report {

namespace {

using analysis::FormatNumber;

// Size of a residual panel in the residuals chart, px; the chart's own size
// is the window's.
constexpr int PanelWidth = tempchart::ResidualWidth, PanelHeight = 215;
// Room left of a residual panel's axis for its labels, px.
constexpr int PanelLeftMargin = 90;
// Points per residual panel, about three per pixel of its width.
constexpr size_t ResidualPoints = 2000;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A time in seconds as the measurement file has it, to 0.1 s: "15000", "2.5".
std::string Seconds(double t) {
  // Far beyond any measurement: an exponent instead of hundreds of digits.
  if (!(std::fabs(t) < 1e9)) return QString::number(t, 'g', 4).toStdString();
  std::string s = QString::number(t, 'f', 1).toStdString();
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// The settings during records first..last: heater target and output voltage.
std::string IntervalLine(const char* name, const DATA_T* list, int first, int last) {
  if (first < 1 || last < first) return std::string(name) + ": no records";
  double tMin = INFINITY, tMax = -INFINITY, uMin = INFINITY, uMax = -INFINITY, uSum = 0;
  for (int k = first; k <= last; ++k) {
    tMin = std::min(tMin, list[k].T_TARGET);
    tMax = std::max(tMax, list[k].T_TARGET);
    uMin = std::min(uMin, list[k].UOUT);
    uMax = std::max(uMax, list[k].UOUT);
    uSum += list[k].UOUT;
  }
  std::string line = std::string(name) + ": records " + std::to_string(first) + " to " +
                     std::to_string(last) + " (" + Seconds(list[first].MTIME) + " s to " +
                     Seconds(list[last].MTIME) + " s); ";
  // The measurement file keeps no heater target: a loaded one reads 0,
  // which the target's range (18 to 38 C) never is.
  if (tMin == 0 && tMax == 0) {
    line += "heater target not recorded in the file";
  } else {
    line += "heater target " + FormatNumber(tMin);
    if (tMax > tMin) line += " to " + FormatNumber(tMax);
    line += " C";
  }
  line += "; output voltage " + FormatNumber(uSum / (last - first + 1)) + " V";
  if (uMax > uMin) line += " (" + FormatNumber(uMin) + " to " + FormatNumber(uMax) + " V)";
  return line;
}

// The answer as it is handed in: who, when, the sample's mass, its specific
// heat with the method and the warnings, and the calorimeter's C and α that
// gave it. Read from the run's answer (runanswer.h), so that the box names
// whichever route the analysis layer chose.
std::vector<QString> AnswerLines(const Content& c) {
  const analysis::FileRun& r = c.run;
  const analysis::Answer a = analysis::AnswerOf(r);
  const auto orDash = [](const std::string& s) { return s.empty() ? QStringLiteral("-") : Q(s); };
  std::vector<QString> lines = {QStringLiteral("Answer")};
  lines.push_back("Student: " + orDash(r.student) + "    Group: " + orDash(r.group) +
                  "    Date: " + Q(c.measuredAt));
  lines.push_back("Sample mass: " +
                  (a.mass ? Q(FormatNumber(*a.mass)) + " g" : QStringLiteral("not given")));
  QString specific = QString::fromUtf8("Specific heat of the sample: ");
  if (a.c)
    specific += QString::fromUtf8("c = %1 J/(g\u00b7K)")
                    .arg(Q(analysis::FormatWithError(a.c->value, a.c->se)));
  else if (!a.mass)
    specific += QStringLiteral("needs the sample's mass");
  else
    specific += QStringLiteral("not computed (needs the sample's heat capacity from an integral)");
  lines.push_back(specific);
  lines.push_back("Method: " +
                  (a.method.empty() ? QStringLiteral("no heat capacity computed") : Q(a.method)));
  if (a.C)
    lines.push_back(QString::fromUtf8("Used: C = %1 J/C")
                        .arg(Q(analysis::FormatWithError(a.C->value, a.C->se))) +
                    (a.ALPHA ? QString::fromUtf8(", \u03b1 = %1 W/C")
                                   .arg(Q(analysis::FormatWithError(a.ALPHA->value, a.ALPHA->se)))
                             : QString()));
  const size_t warned = r.failures.size() + r.warnings.size();
  lines.push_back(warned == 0 ? QStringLiteral("Warnings: none")
                              : QString("Warnings: %1 (listed under Warnings below)").arg(warned));
  if (!r.masked.empty()) {
    QString list;
    for (const int k : r.masked) list += (list.isEmpty() ? "" : ", ") + QString::number(k);
    lines.push_back("Records left out of the fits: " + list);
  }
  return lines;
}

void Paint(const Content& c, const Pictures& pictures, QPdfWriter& writer, QPainter& painter) {
  const analysis::FileRun& r = c.run;
  Layout page(writer, painter);
  page.Footer();
  page.Text(QStringLiteral("Calorimetry measurement report"), 16, true, 0, 8);
  page.Text("Measurement file: " +
            (c.measurementFile.empty() ? QStringLiteral("(not saved)") : Q(c.measurementFile)));
  page.Text("Measured: " + Q(c.measuredAt));
  page.Text("Report written: " + Q(c.reportedAt));
  page.Text("Program: calorimetry " + Q(c.version), 9, false, 0, 8);
  page.Box(AnswerLines(c));
  if (!r.remarks.empty() || !r.annotations.empty()) {
    page.Heading(QStringLiteral("Notes"));
    if (!r.remarks.empty()) page.Text(Q(r.remarks));
    for (const analysis::FileRun::Annotation& a : r.annotations)
      page.Text(QString("At %1 s: %2").arg(Q(Seconds(a.time)), Q(a.text)));
  }

  page.Heading(QStringLiteral("Settings"));
  page.Text(QString::fromUtf8("Heater resistance R = %1 \u03a9 (%2)")
                .arg(Q(FormatNumber(r.R)), Q(c.resistanceSource)));
  page.Text(QString("Records: %1, measurement time %2 s to %3 s (%4 s)")
                .arg(c.records)
                .arg(Q(Seconds(c.firstTime)), Q(Seconds(c.lastTime)),
                     Q(Seconds(c.lastTime - c.firstTime))));
  if (!r.masked.empty()) {
    QString numbers;
    for (const int k : r.masked) numbers += (numbers.isEmpty() ? "" : ", ") + QString::number(k);
    page.Text(QString("Masked records, left out of every analysis and kept in the file: %1 "
                      "(record numbers below count the other records)")
                  .arg(numbers));
  }
  for (const std::string& line : c.intervals) page.Text(Q(line));

  page.Heading(QStringLiteral("Chart"));
  page.Picture(pictures.chart, pictures.chartSize);
  for (const QPicture& panel : pictures.residuals) page.Picture(panel, pictures.residualSize);

  page.Heading(QStringLiteral("Results"));
  // The answer first, as the window's answer row gives it.
  if (const analysis::LossCorrectedAnswer answer = analysis::LossCorrected(r); answer.C_SPECIFIC)
    page.Text(
        QString::fromUtf8("Answer: c = %1 J/(g\u00b7K) (loss-corrected)%2")
            .arg(Q(analysis::FormatWithError(answer.C_SPECIFIC->value, answer.C_SPECIFIC->se)),
                 r.warnings.empty() ? QString() : QStringLiteral("; see the warnings")),
        10, true);
  else if (answer.C_SAMPLE)
    page.Text(QString::fromUtf8("Answer: C_sample = %1 J/C (loss-corrected)%2")
                  .arg(Q(analysis::FormatWithError(answer.C_SAMPLE->value, answer.C_SAMPLE->se)),
                       r.warnings.empty() ? QString() : QStringLiteral("; see the warnings")),
              10, true);
  const std::vector<analysis::ResultLine> lines = analysis::ResultLines(r);
  const std::vector<double> x = {0, 110, 250, 300};
  if (lines.empty()) {
    page.Text(QStringLiteral("No analysis gave a result."));
  } else {
    page.Row({"Quantity", QString::fromUtf8("Value \u00b1 standard error"), "Unit", "From"}, x,
             true);
    page.Rule();
    for (const analysis::ResultLine& line : lines)
      page.Row({Q(line.name), Q(line.Text()), Q(line.unit), Q(line.source)}, x);
  }

  const std::vector<std::string> methods = analysis::MethodSentences(r);
  if (!methods.empty()) {
    page.Heading(QStringLiteral("Methods"));
    for (const std::string& m : methods) page.Text(Q(m), 9, false, 0, 4);
  }

  page.Heading(QStringLiteral("Warnings"));
  int told = 0;
  for (const std::string& s : r.failures) page.Text("Failed: " + Q(s)), ++told;
  for (const std::string& s : r.warnings) page.Text("Warning: " + Q(s)), ++told;
  for (const std::string& s : r.notes) page.Text("Note: " + Q(s)), ++told;
  if (told == 0) page.Text(QStringLiteral("None."));
}

}  // namespace

void Describe(Content& c, const DATA_T* list) {
  const analysis::FileRun& r = c.run;
  c.records = r.DataNum;
  c.firstTime = r.DataNum > 0 ? list[1].MTIME : 0;
  c.lastTime = r.DataNum > 0 ? list[r.DataNum].MTIME : 0;
  c.intervals.clear();
  if (r.lin.requested) c.intervals.push_back(IntervalLine("Linear fit", list, r.lin.N0, r.lin.N1));
  if (r.exp.requested)
    c.intervals.push_back(IntervalLine("Exponential fit", list, r.exp.N0, r.exp.N1));
  if (r.heatRequested)
    c.intervals.push_back(IntervalLine("Heating fit", list, r.heat.N0, r.heat.N1));
  if (r.integral.requested)
    c.intervals.push_back(IntervalLine("Integral", list, r.integral.N0, r.integral.N1));
}

Content Assemble(const analysis::FileRun& run, const DATA_T* list, Source source) {
  Content c;
  c.run = run;
  c.measurementFile = std::move(source.measurementFile);
  c.measuredAt = std::move(source.measuredAt);
  c.reportedAt = std::move(source.reportedAt);
  c.resistanceSource = std::move(source.resistanceSource);
  c.version = CALORIMETRY_VERSION;
  Describe(c, list);
  return c;
}

std::vector<residuals::ResidualPanel> Panels(const analysis::FileRun& r, const DATA_T* list) {
  using residuals::Thinned;
  std::vector<residuals::ResidualPanel> panels;
  if (r.LinFitB) panels.push_back(Thinned(residuals::LinResiduals(list, r), ResidualPoints));
  if (r.ExpFitB) panels.push_back(Thinned(residuals::ExpResiduals(list, r), ResidualPoints));
  if (r.heat.outcome.ok)
    panels.push_back(Thinned(residuals::HeatResiduals(list, r), ResidualPoints));
  return panels;
}

Pictures Record(QCustomPlot* chart, const std::vector<residuals::ResidualPanel>& panels) {
  Pictures out;
  out.chartSize = chart->size();
  {
    QCPPainter painter(&out.chart);
    chart->toPainter(&painter, out.chartSize.width(), out.chartSize.height());
  }
  out.residualSize = QSize(PanelWidth, PanelHeight);
  for (const residuals::ResidualPanel& panel : panels) {
    QCustomPlot plot;
    plot.resize(out.residualSize);
    residuals::BuildResiduals(plot, {panel});
    // A left margin of its own for every panel, wide enough for the labels,
    // lines their time axes up as the margin group does within one chart.
    for (QCPAxisRect* rect : plot.axisRects()) {
      rect->setAutoMargins(QCP::msTop | QCP::msRight | QCP::msBottom);
      rect->setMargins(QMargins(PanelLeftMargin, 0, 0, 0));
    }
    out.residuals.emplace_back();
    QCPPainter painter(&out.residuals.back());
    plot.toPainter(&painter, out.residualSize.width(), out.residualSize.height());
  }
  return out;
}

bool Write(const Content& content, const Pictures& pictures, const QString& file, bool replace,
           QString* reason) {
  auto fail = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  // Laid out in memory, then written whole through the files layer's one
  // writer: every byte checked, flushed, renamed into place, so that a full
  // disk gives an error and never a cut-off report under its name.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return fail(QString("Cannot lay out %1").arg(file));
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setResolution(72);  // one unit is one point
    writer.setTitle(QStringLiteral("Calorimetry measurement report"));
    writer.setCreator("calorimetry " + Q(content.version));
    QPainter painter;
    if (!painter.begin(&writer)) return fail(QString("Cannot lay out %1").arg(file));
    Paint(content, pictures, writer, painter);
    if (!painter.end() || bytes.isEmpty()) return fail(QString("Cannot lay out %1").arg(file));
  }
  const atomicfile::WriteResult written =
      atomicfile::WriteWhole(QFile::encodeName(file).toStdString(),
                             std::string_view(bytes.constData(), bytes.size()), replace);
  if (!written.ok) return fail(QString::fromStdString(written.reason));
  return true;
}

}  // namespace report
