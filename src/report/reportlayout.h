// The report's page layout, shared by the measurement report and the report
// of a set of runs: a cursor down A4 pages in points that writes wrapped
// text, headings, boxes, table rows and recorded pictures.
#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QString>
#include <vector>

namespace report {

// Page geometry in points (1/72 inch) on A4, 595 x 842.
constexpr double PageWidth = 595, PageHeight = 842;
constexpr double Margin = 48;
constexpr double TextWidth = PageWidth - 2 * Margin;
constexpr double Bottom = PageHeight - Margin;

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
  // Lines in a framed box across the page, the first one bold.
  void Box(const std::vector<QString>& lines) {
    constexpr double Pad = 6;
    const QRectF inner(Margin + Pad, 0, TextWidth - 2 * Pad, 10000);
    std::vector<double> heights;
    double total = 2 * Pad;
    for (size_t i = 0; i < lines.size(); ++i) {
      p_.setFont(Font(i == 0 ? 11 : 9, i == 0));
      heights.push_back(p_.boundingRect(inner, Qt::TextWordWrap, lines[i]).height() + 2);
      total += heights.back();
    }
    Need(total);
    p_.save();
    p_.setPen(QPen(Qt::black, 1));
    p_.setBrush(QColor(245, 245, 250));
    p_.drawRect(QRectF(Margin, y_, TextWidth, total));
    p_.restore();
    double y = y_ + Pad;
    for (size_t i = 0; i < lines.size(); ++i) {
      p_.setFont(Font(i == 0 ? 11 : 9, i == 0));
      p_.drawText(QRectF(Margin + Pad, y, TextWidth - 2 * Pad, heights[i]), Qt::TextWordWrap,
                  lines[i]);
      y += heights[i];
    }
    y_ += total + 6;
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

}  // namespace report
