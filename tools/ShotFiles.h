// Where the screenshot programs (tools/screenshots, tools/chartshot) put their pictures.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

namespace shots {

// The output folder as given (the system's bytes), made absolute. A name that starts with ":"
// is a folder of the current one: Qt would take it for one of its resources.
inline QString OutputFolder(int argc, char** argv) {
  QString out = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral(".");
  if (out.startsWith(QLatin1Char(':'))) out.prepend(QStringLiteral("./"));
  return QDir::cleanPath(QDir::current().absoluteFilePath(out));
}

// Makes the output folder; says so on stderr when it cannot.
inline bool MakeOutputFolder(const QString& out) {
  if (QDir().mkpath(out)) return true;
  std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(out));
  return false;
}

// Saves a picture; says so on stderr when it cannot.
inline bool Save(const QImage& image, const QString& path) {
  if (image.save(path)) return true;
  std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
  return false;
}

}  // namespace shots
