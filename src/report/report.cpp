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
#include "overlay.h"
#include "resulttable.h"

namespace report {

namespace {

using analysis::FormatNumber;

// Page geometry in points (1/72 inch) on A4, 595 x 842.
constexpr double PageWidth = 595, PageHeight = 842;
constexpr double Margin = 48;
constexpr double TextWidth = PageWidth - 2 * Margin;
constexpr double Bottom = PageHeight - Margin;
// Size of a residual panel in the residuals chart, px; the chart's own size
// is the window's.
constexpr int PanelWidth = 655, PanelHeight = 215;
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

// A cursor down the pages.
class Layout {
 public:
  Layout(QPdfWriter& writer, QPainter& painter) : writer_(writer), p_(painter) {}

  // Room for height more points, or a new page.
  void Need(double height) {
    if (y_ + height > Bottom && y_ > Margin) NewPage();
  }
  void NewPage() {
    writer_.newPage();
    ++page_;
    Footer();
    y_ = Margin;
  }
  void Footer() {
    p_.save();
    p_.setFont(Font(7));
    p_.setPen(Qt::darkGray);
    p_.drawText(QRectF(Margin, Bottom + 14, TextWidth, 12), Qt::AlignRight,
                QString("Page %1").arg(page_));
    p_.restore();
  }

  static QFont Font(double size, bool bold = false) {
    QFont f(QStringLiteral("Sans"));
    f.setPointSizeF(size);
    f.setBold(bold);
    // No ligatures: a reader searching the PDF for "fit" must find it.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
  }

  // Wrapped text across the page width (less indent).
  void Text(const QString& text, double size = 9, bool bold = false, double indent = 0,
            double after = 2) {
    p_.setFont(Font(size, bold));
    const QRectF box(Margin + indent, 0, TextWidth - indent, 10000);
    const QRectF need = p_.boundingRect(box, Qt::TextWordWrap, text);
    Need(need.height());
    p_.drawText(QRectF(Margin + indent, y_, TextWidth - indent, need.height() + 1),
                Qt::TextWordWrap, text);
    y_ += need.height() + after;
  }
  void Heading(const QString& text) {
    y_ += 6;
    Need(40);  // a heading never ends a page alone
    Text(text, 11, true, 0, 4);
  }
  // A picture of size px scaled to the page width.
  void Picture(const QPicture& picture, QSize size) {
    if (size.isEmpty()) return;
    const double scale = TextWidth / size.width();
    const double height = size.height() * scale;
    Need(height);
    p_.save();
    p_.translate(Margin, y_);
    // A picture replays scaled from the resolution it was recorded at to
    // the device's; the page wants it at scale from its pixels.
    const double dpi = static_cast<double>(picture.logicalDpiX()) / writer_.logicalDpiX();
    p_.scale(scale * dpi, scale * dpi);
    p_.drawPicture(0, 0, picture);
    p_.restore();
    y_ += height + 6;
  }
  // One table row: columns at the given x offsets.
  void Row(const std::vector<QString>& cells, const std::vector<double>& x, bool bold = false) {
    p_.setFont(Font(9, bold));
    const double h = p_.fontMetrics().height() * 72.0 / writer_.resolution() + 3;
    Need(h);
    for (size_t i = 0; i < cells.size(); ++i) {
      const double right = i + 1 < x.size() ? x[i + 1] - 6 : TextWidth;
      p_.drawText(QRectF(Margin + x[i], y_, right - x[i], h), Qt::AlignLeft | Qt::AlignVCenter,
                  cells[i]);
    }
    y_ += h;
  }
  void Rule() {
    p_.save();
    p_.setPen(QPen(Qt::black, 0.5));
    p_.drawLine(QPointF(Margin, y_ + 1), QPointF(Margin + TextWidth, y_ + 1));
    p_.restore();
    y_ += 3;
  }

 private:
  QPdfWriter& writer_;
  QPainter& p_;
  double y_ = Margin;
  int page_ = 1;
};

void Paint(const Content& c, const Pictures& pictures, QPdfWriter& writer, QPainter& painter) {
  const analysis::FileRun& r = c.run;
  Layout page(writer, painter);
  page.Footer();
  page.Text(QStringLiteral("Calorimetry measurement report"), 16, true, 0, 8);
  page.Text("Measurement file: " +
            (c.measurementFile.empty() ? QStringLiteral("(not saved)") : Q(c.measurementFile)));
  page.Text("Measured: " + Q(c.measuredAt));
  page.Text("Report written: " + Q(c.reportedAt));
  page.Text("Program: calorimetry " + Q(c.version));

  page.Heading(QStringLiteral("Settings"));
  page.Text(QString::fromUtf8("Heater resistance R = %1 \u03a9 (%2)")
                .arg(Q(FormatNumber(r.R)), Q(c.resistanceSource)));
  page.Text(QString("Records: %1, measurement time %2 s to %3 s (%4 s)")
                .arg(c.records)
                .arg(Q(Seconds(c.firstTime)), Q(Seconds(c.lastTime)),
                     Q(Seconds(c.lastTime - c.firstTime))));
  for (const std::string& line : c.intervals) page.Text(Q(line));

  page.Heading(QStringLiteral("Chart"));
  page.Picture(pictures.chart, pictures.chartSize);
  for (const QPicture& panel : pictures.residuals) page.Picture(panel, pictures.residualSize);

  page.Heading(QStringLiteral("Results"));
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

std::vector<residuals::ResidualPanel> Panels(const analysis::FileRun& r, const DATA_T* list) {
  using residuals::Thinned;
  std::vector<residuals::ResidualPanel> panels;
  if (r.LinFitB)
    panels.push_back(Thinned(residuals::LinResiduals(list, r.lin.N0, r.lin.N1), ResidualPoints));
  if (r.ExpFitB)
    panels.push_back(Thinned(residuals::ExpResiduals(list, r.exp.N0, r.exp.N1), ResidualPoints));
  if (r.heat.outcome.ok)
    panels.push_back(
        Thinned(residuals::HeatResiduals(list, r.heat.N0, r.heat.N1, r.heat), ResidualPoints));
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
