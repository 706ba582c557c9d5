// The interaction in force and the class library's file-dialog conventions.
#include "ui/Interaction.h"

#include <QFileInfo>
#include <QStringList>

#include "ui/QtInteraction.h"

namespace ui {

namespace {
QtInteraction& QtDefault() {
  static QtInteraction qt;
  return qt;
}
Interaction* g_interaction = nullptr;
}  // namespace

Interaction& CurrentInteraction() { return g_interaction ? *g_interaction : QtDefault(); }

// The pointer is kept without ownership, so the object must outlive its installation. Passing the
// returned value back restores the earlier state, also when it is nullptr.
Interaction* SetInteraction(Interaction* interaction) {
  Interaction* previous = g_interaction;
  g_interaction = interaction;
  return previous;
}

QString QtFilterFromLibraryFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Parts are taken in pairs of text and patterns, and a last part without a partner is dropped.
  // "A|*.db;*.dbf" becomes "A (*.db *.dbf)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

QString ApplyDefaultExt(const QString& path, const QString& defaultExt) {
  QString ext = defaultExt;
  if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  if (ext.isEmpty() || path.isEmpty()) return path;
  // Only the last path component is tested, so a dot in a directory does not count: "/a.b/x" with
  // "db" becomes "/a.b/x.db".
  const QString name = QFileInfo(path).fileName();
  if (name.contains(QLatin1Char('.'))) return path;
  return path + QLatin1Char('.') + ext;
}

}  // namespace ui
