// Chart images on disk: encoded in memory, then written whole through a
// temporary file in the same folder (atomicfile), so that a full disk or a
// file size limit leaves no cut-off image and says why in the operating
// system's words. Used by "Save image" and calorimetry-analyze's images.
#pragma once

#include <QString>

class QImage;

namespace imagewrite {

// format "jpg" or "png"; quality as QImageWriter takes it (-1: default).
bool WriteImage(const QImage& image, const QString& file, const char* format, int quality,
                QString* reason);

}  // namespace imagewrite
