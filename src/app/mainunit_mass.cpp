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
#include "runanswer.h"
#include "tempchart.h"
#include "uncertainty.h"

namespace mainunit {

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
  connect(MassEdit, &QLineEdit::textChanged, this, [this] { UpdateSpecificHeat(); });
  setTabOrder(FitaxesButton, MassEdit);
  UpdateSpecificHeat();
}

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

namespace {

struct ShownHeat : analysis::Estimate {
  bool heating = false;
};

// The specific heat of the results on the chart, by the route the report's
// answer takes: the heating fit's when it and the integral are shown, else
// the linear and exponential fits'.
std::optional<ShownHeat> ShownSpecificHeat(double grams) {
  if (tempchart::HeatFuncActive() && analysis::IntB) {
    const analysis::Answer a = analysis::AnswerOf(CurrentRun());
    if (a.c && a.method.rfind("heating", 0) == 0) return ShownHeat{*a.c, true};
  }
  if (const auto c = analysis::SpecificHeat(analysis::CurrentDerived().C_SAMPLE, grams))
    return ShownHeat{*c, false};
  return std::nullopt;
}

}  // namespace

void TMain::UpdateSpecificHeat() {
  QString text;
  if (!MassEdit->text().trimmed().isEmpty()) {
    const std::optional<double> grams = SampleMass();
    if (!grams) {
      text = "The mass must be a number above 0";
    } else if (const auto c = ShownSpecificHeat(*grams)) {
      text = QString::fromUtf8("c = %1 \u00b1 %2 J/(g\u00b7K)")
                 .arg(Text(analysis::FormatNumber(c->value)), Text(analysis::FormatNumber(c->se)));
      if (c->heating) text += " (heating fit)";
    } else {
      text = "Specific heat: needs C_sample (Fit linear, Fit exp., then Integral)";
    }
  }
  if (MassResult->text() != text) MassResult->setText(text);
}

}  // namespace mainunit
