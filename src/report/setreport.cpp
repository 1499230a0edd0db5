// The set's page: the runs' chart, a row per run, the summary.
#include "setreport.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryFile>

#include "overlay.h"
#include "reportlayout.h"
#include "resulttable.h"

namespace report {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString Value(const std::optional<analysis::Estimate>& e) {
  return e ? Q(analysis::FormatWithError(e->value, e->se)) : QStringLiteral("-");
}

}  // namespace

// Builds one line per quantity, skipping any spread with n == 0. If no run has an answer the list
// is empty, and WriteSet then writes its placeholder line.
std::vector<std::string> SummaryLines(const analysis::Summary& s) {
  std::vector<std::string> lines;
  auto add = [&](const char* name, const analysis::Spread& spread, const char* unit) {
    if (spread.n == 0) return;
    lines.push_back(std::string(name) + " = " + analysis::SpreadText(spread) + " " + unit);
  };
  add("C", s.C, "J/C");
  add("\u03b1", s.ALPHA, "W/C");
  add("c", s.c, "J/(g\u00b7K)");
  return lines;
}

// Returns false at the first failure. reason is filled only when it is non-null, and the target
// file is never created on failure.
bool WriteSet(const SetContent& c, const QString& file, QString* reason) {
  auto fail = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  // An existing file is refused before anything is written. QFile::rename also refuses an existing
  // name, so a file appearing in between is not replaced either.
  if (QFileInfo::exists(file)) return fail(QString("%1 exists already").arg(file));
  const QFileInfo info(file);
  // The temporary file sits beside the target and is hidden by the leading dot. The final step is
  // then a rename within one folder.
  QTemporaryFile temp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  if (!temp.open()) return fail(QString("Cannot write %1: %2").arg(file, temp.errorString()));
  {
    QPdfWriter writer(&temp);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Zero margins and 72 dpi make one device unit one point measured from the page's edge.
    // Layout's constants and its Margin offsets rely on this.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Calorimetry runs"));
    writer.setCreator("calorimetry " + Q(c.version));
    QPainter painter;
    // Returning here drops temp, which removes its file by default.
    if (!painter.begin(&writer)) return fail(QString("Cannot write %1").arg(file));
    Layout page(writer, painter);
    // Layout draws footers only from NewPage, so the first page needs its footer drawn by hand.
    page.Footer();
    page.Text(QString("Calorimetry: %1 runs").arg(c.runs.size()), 16, true, 0, 8);
    page.Text("Report written: " + Q(c.reportedAt));
    page.Text("Program: calorimetry " + Q(c.version), 9, false, 0, 8);

    std::vector<analysis::Answer> answers;
    for (const SetRun& r : c.runs)
      if (r.error.empty()) answers.push_back(r.answer);
    std::vector<QString> box = {QStringLiteral("Mean \u00b1 standard error of the mean")};
    for (const std::string& line : SummaryLines(analysis::Summarize(answers)))
      box.push_back(Q(line));
    // A size of 1 means only the heading line is there.
    if (box.size() == 1) box.push_back(QStringLiteral("No run has an answer."));
    box.push_back(QStringLiteral(
        "SD: standard deviation of the runs (n - 1); each run's own standard error is in the "
        "table."));
    page.Box(box);

    page.Heading(QStringLiteral("Runs"));
    // The x offsets are in points from the left margin. Row ends each column 6 points before the
    // next one, and the last column at the text width.
    const std::vector<double> x = {0, 130, 185, 280, 395};
    page.Row({"File (student)", "Mass [g]", "C [J/C]", QString::fromUtf8("\u03b1 [W/C]"),
              QString::fromUtf8("c [J/(g\u00b7K)]")},
             x, true);
    page.Rule();
    for (const SetRun& r : c.runs) {
      QString who = QFileInfo(Q(r.file)).fileName();
      if (!r.student.empty()) who += " (" + Q(r.student) + ")";
      if (!r.error.empty()) {
        // This row has three cells over three offsets, so the message runs from 215 to the full
        // text width.
        page.Row({who, "", "not analysed: " + Q(r.error)}, {0, 150, 215});
        continue;
      }
      page.Row({who, r.answer.mass ? Q(analysis::FormatNumber(*r.answer.mass)) : "-",
                Value(r.answer.C), Value(r.answer.ALPHA), Value(r.answer.c)},
               x);
      QString method = "   " + Q(r.answer.method.empty() ? "no heat capacity" : r.answer.method);
      if (r.warnings > 0) method += QString(", %1 warning(s): see its own report").arg(r.warnings);
      page.Text(method, 7.5, false, 10, 1);
    }
    page.Heading(QStringLiteral("Chart"));
    page.Picture(c.chart, c.chartSize);
    painter.end();
  }
  if (!temp.flush() || temp.error() != QFileDevice::NoError)
    return fail(QString("Cannot write %1: %2").arg(file, temp.errorString()));
  temp.close();
  // The permissions are set explicitly because a temporary file is created readable by its owner
  // only.
  temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  if (!QFile::rename(temp.fileName(), file))
    return fail(QString("Cannot write %1: it exists or the folder refuses it").arg(file));
  // Once the rename has succeeded, this keeps the temporary object from deleting anything when it
  // is destroyed.
  temp.setAutoRemove(false);
  return true;
}

}  // namespace report
