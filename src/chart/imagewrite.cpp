// Chart images written whole (see imagewrite.h).
#include "imagewrite.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <string_view>

#include "atomicfile.h"

namespace imagewrite {

// Encodes the whole image into a byte array first, so a failure to encode leaves the file
// untouched; reason, when not null, is set only on failure.
bool WriteImage(const QImage& image, const QString& file, const char* format, int quality,
                QString* reason) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(false);
  writer.setOptimizedWrite(false);
  if (!writer.write(image)) {
    if (reason) *reason = QStringLiteral("Cannot encode %1: %2").arg(file, writer.errorString());
    return false;
  }
  // The name is converted with QFile::encodeName, and only the finished bytes are handed over for
  // the whole-file write.
  const atomicfile::WriteResult result = atomicfile::WriteWhole(
      QFile::encodeName(file).toStdString(), std::string_view(bytes.constData(), bytes.size()));
  if (!result.ok && reason) *reason = QString::fromStdString(result.reason);
  return result.ok;
}

}  // namespace imagewrite
