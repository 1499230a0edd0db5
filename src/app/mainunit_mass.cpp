// The sample's mass and, once its heat capacity is on the chart, its specific
// heat in J/(g K) with the standard error, beside the mass field.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <cmath>

#include "analysisrun.h"
#include "anastate.h"
#include "overlay.h"
#include "resulttable.h"
#include "uncertainty.h"

namespace mainunit {

// Builds the mass caption, field and result label in the strip at the window's top left.
// MassResult must exist before the closing UpdateSpecificHeat call, which writes to it.
void TMain::BuildMassField() {
  QFont sans("Sans");
  sans.setPixelSize(16);
  auto* caption = new QLabel("Sample mass [g]", this);
  caption->setObjectName("MassCaption");
  caption->setGeometry(8, 8, 136, 36);
  caption->setFont(sans);
  MassEdit = new QLineEdit(this);
  MassEdit->setObjectName("MassEdit");
  MassEdit->setGeometry(150, 8, 120, 36);
  MassEdit->setFont(sans);
  caption->setBuddy(MassEdit);
  MassResult = new QLabel(this);
  MassResult->setGeometry(8, 50, 300, 56);
  MassResult->setWordWrap(true);
  MassResult->setFont(sans);
  MassResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connect(MassEdit, &QLineEdit::textChanged, this, [] { RefreshAnswer(); });
  UpdateSpecificHeat();
}

// Gives nullopt when the window or field is not built yet, or when the trimmed text is not a
// C-locale number, is not finite, or is not above 0. For example "2,5" gives 2.5, while "0", "-1"
// and "abc" give nullopt.
std::optional<double> SampleMass() {
  if (!main || !main->MassEdit) return std::nullopt;
  QString typed = main->MassEdit->text().trimmed();
  // A comma as the decimal point too.
  typed.replace(',', '.');
  bool ok = false;
  const double grams = QLocale::c().toDouble(typed, &ok);
  if (!ok || !std::isfinite(grams) || !(grams > 0)) return std::nullopt;
  return grams;
}

// An empty field leaves the label empty. Otherwise the first case that applies wins: a bad mass,
// then the current run's loss-corrected c, then the uncorrected c from C_SAMPLE and the mass, then
// a hint on what is still needed.
void TMain::UpdateSpecificHeat() {
  QString text;
  if (!MassEdit->text().trimmed().isEmpty()) {
    const std::optional<double> grams = SampleMass();
    if (!grams) {
      text = "The mass must be a number above 0";
    } else if (const analysis::FileRun run = CurrentRun();
               const auto c = analysis::LossCorrected(run).C_SPECIFIC) {
      // The answer: the heating fit's route, as the chart's answer row.
      text = QString::fromUtf8("c = %1 J/(g\u00b7K) (loss-corrected)")
                 .arg(Text(analysis::FormatWithError(c->value, c->se)));
    } else if (const auto u = analysis::SpecificHeat(analysis::CurrentDerived().C_SAMPLE, *grams)) {
      text = QString::fromUtf8(
                 "c = %1 \u00b1 %2 J/(g\u00b7K), uncorrected (straight line): "
                 "Fit heating gives the loss-corrected one")
                 .arg(Text(analysis::FormatNumber(u->value)), Text(analysis::FormatNumber(u->se)));
    } else {
      text = "Specific heat: needs C_sample (Fit heating, then Integral)";
    }
  }
  // This runs after every chart replot, so the label is set only when its text actually changes.
  if (MassResult->text() != text) MassResult->setText(text);
}

}  // namespace mainunit
