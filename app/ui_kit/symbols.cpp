/*
 * Turns a symbol name into an icon, a pixmap or a label. A name is first checked against a static
 * table; the icon path then prefers the desktop theme, while the pixmap path prefers the bundled
 * SVG, which can take a tint. A bundled drawing is recoloured and reweighted as text, rendered,
 * and kept in one bounded cache that pixmaps and the icon engine share. The engine holds just a
 * name and a stroke factor and goes back to that cache at each paint. The static tables and caches
 * are used without locks, so calls belong on the GUI thread.
 */
#include "app/ui_kit/symbols.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QThread>
#include <algorithm>
#include <utility>

namespace ondara::app {
namespace {

Q_LOGGING_CATEGORY(symbolLog, "ondara.symbols")

struct SymbolRow {
  const char* name;
  // The freedesktop icon-theme name; empty where no theme icon stands for the symbol.
  const char* themeName;
};

// Every symbol name of the interface; each has its drawing under ":/Symbols/<name>.svg".
constexpr SymbolRow kSymbols[] = {
    {"antenna.radiowaves.left.and.right", "network-wireless"},
    {"app.badge", ""},
    {"archivebox", ""},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.counterclockwise", "edit-undo"},
    {"arrow.down", ""},
    {"arrow.down.circle", "folder-download"},
    {"arrow.down.circle.fill", "folder-download"},
    {"arrow.down.doc", ""},
    {"arrow.left.arrow.right", ""},
    {"arrow.right", ""},
    {"arrow.triangle.2.circlepath", "media-playlist-repeat"},
    {"arrow.triangle.branch", ""},
    {"arrow.trianglehead.clockwise", ""},
    {"arrow.up.arrow.down", ""},
    {"arrow.up.circle", ""},
    {"arrow.up.doc", ""},
    {"arrow.up.forward.app", ""},
    {"arrow.up.left.and.arrow.down.right", ""},
    {"arrow.up.right", ""},
    {"arrow.up.to.line", ""},
    {"arrow.up.to.line.compact", ""},
    {"arrow.uturn.backward", ""},
    {"arrow.uturn.backward.circle", ""},
    {"arrow.uturn.left", ""},
    {"bell.badge", ""},
    {"bolt.horizontal", ""},
    {"bolt.slash", ""},
    {"book.closed.fill", "x-office-address-book"},
    {"book.pages", "accessories-text-editor"},
    {"books.vertical", "accessories-dictionary"},
    {"books.vertical.fill", "accessories-dictionary"},
    {"brain", ""},
    {"briefcase", "applications-office"},
    {"bubble.left.and.bubble.right", ""},
    {"calendar", "x-office-calendar"},
    {"captions.bubble", ""},
    {"captions.bubble.fill", ""},
    {"chart.bar.doc.horizontal", ""},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.seal.fill", "emblem-default"},
    {"checkmark.shield", ""},
    {"chevron.down", "go-down"},
    {"chevron.down.circle.fill", "go-down"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"chevron.up", "go-up"},
    {"chevron.up.chevron.down", ""},
    {"chevron.up.circle.fill", "go-up"},
    {"circle", "radio"},
    {"circle.dashed", "content-loading-symbolic"},
    {"circle.fill", "media-record"},
    {"circle.lefthalf.filled", ""},
    {"clock", ""},
    {"clock.arrow.circlepath", ""},
    {"clock.arrow.trianglehead.counterclockwise.rotate.90", "document-open-recent"},
    {"clock.badge.exclamationmark", ""},
    {"cpu", "cpu"},
    {"cube", ""},
    {"curlybraces", ""},
    {"cylinder", ""},
    {"cylinder.split.1x2", ""},
    {"desktopcomputer", ""},
    {"doc.badge.ellipsis", ""},
    {"doc.badge.plus", "document-import"},
    {"doc.on.doc", "edit-copy"},
    {"doc.plaintext", ""},
    {"doc.text", "text-x-generic"},
    {"ellipsis", "view-more-symbolic"},
    {"ellipsis.circle", "view-more-symbolic"},
    {"exclamationmark", ""},
    {"exclamationmark.circle", "dialog-information"},
    {"exclamationmark.circle.fill", "dialog-information"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"externaldrive", "drive-harddisk"},
    {"eye", "view-visible"},
    {"eye.slash", "view-hidden"},
    {"film", "video-x-generic"},
    {"folder", "folder"},
    {"folder.badge.gearshape", ""},
    {"folder.badge.plus", ""},
    {"forward.end.alt", ""},
    {"gearshape", "preferences-system"},
    {"globe", "applications-internet"},
    {"hammer", ""},
    {"heart.text.square", ""},
    {"hourglass", "appointment-soon"},
    {"info.circle", "help-about"},
    {"info.circle.fill", "dialog-information"},
    {"internaldrive", ""},
    {"lightbulb", ""},
    {"line.3.horizontal.decrease.circle", "view-filter"},
    {"link", "insert-link"},
    {"link.badge.plus", ""},
    {"list.bullet", "view-list"},
    {"list.bullet.rectangle", "view-list-details"},
    {"lock", "changes-prevent"},
    {"lock.fill", "changes-prevent"},
    {"lock.shield", ""},
    {"macwindow", "window-new"},
    {"magnifyingglass", "edit-find"},
    {"magnifyingglass.circle", ""},
    {"memorychip", "media-flash"},
    {"menubar.rectangle", ""},
    {"mic", "audio-input-microphone"},
    {"mic.badge.plus", ""},
    {"mic.fill", "audio-input-microphone"},
    {"minus.circle", "list-remove"},
    {"number", ""},
    {"paintbrush", ""},
    {"paintpalette", ""},
    {"pause.circle", "media-playback-pause"},
    {"pause.circle.fill", "media-playback-pause"},
    {"pause.fill", "media-playback-pause"},
    {"pencil", "document-edit"},
    {"pencil.and.outline", ""},
    {"pencil.circle", "document-edit"},
    {"pencil.circle.fill", ""},
    {"person.2", ""},
    {"person.2.wave.2", ""},
    {"person.badge.plus", ""},
    {"person.circle", "avatar-default"},
    {"person.crop.circle", "avatar-default"},
    {"person.crop.circle.badge.plus", ""},
    {"person.fill", ""},
    {"person.wave.2", "system-users"},
    {"play.circle", "media-playback-start"},
    {"play.circle.fill", "media-playback-start"},
    {"play.fill", "media-playback-start"},
    {"play.rectangle.fill", ""},
    {"plus", "list-add"},
    {"power", "application-exit"},
    {"questionmark.circle", "help-contents"},
    {"rectangle.stack.badge.person.crop", ""},
    {"scissors", "edit-cut"},
    {"server.rack", ""},
    {"shield.lefthalf.filled", "security-medium"},
    {"shippingbox", "package-x-generic"},
    {"shippingbox.and.arrow.backward.fill", "package-x-generic"},
    {"shippingbox.fill", ""},
    {"shuffle", ""},
    {"sidebar.right", ""},
    {"slider.horizontal.3", "preferences-other"},
    {"sparkle", ""},
    {"sparkles", "starred"},
    {"speaker.wave.1.fill", ""},
    {"speaker.wave.2", ""},
    {"speaker.wave.3.fill", ""},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.down.fill", "document-save"},
    {"square.and.arrow.up", "document-send"},
    {"square.grid.2x2", "view-grid"},
    {"square.split.2x1", ""},
    {"square.stack.3d.up", ""},
    {"star", ""},
    {"star.fill", "starred"},
    {"stop.circle", "media-playback-stop"},
    {"stop.circle.fill", "media-playback-stop"},
    {"stop.fill", "media-playback-stop"},
    {"tag", ""},
    {"terminal", "utilities-terminal"},
    {"text.alignleft", ""},
    {"text.append", ""},
    {"text.badge.checkmark", "document-properties"},
    {"text.badge.plus", "document-new"},
    {"text.badge.sparkles", "tools-check-spelling"},
    {"text.badge.star", ""},
    {"text.badge.waveform", ""},
    {"text.bubble", ""},
    {"text.magnifyingglass", "edit-find"},
    {"text.quote", ""},
    {"textformat.size", "format-text-bold"},
    {"trash", "user-trash"},
    {"trash.slash", "edit-clear-all"},
    {"tray", "mail-inbox"},
    {"tray.full", "mail-inbox"},
    {"wand.and.stars", ""},
    {"waveform", "audio-x-generic"},
    {"waveform.badge.exclamationmark", ""},
    {"waveform.badge.magnifyingglass", ""},
    {"waveform.badge.minus", "audio-volume-muted"},
    {"waveform.badge.plus", "audio-x-generic"},
    {"waveform.circle.fill", "audio-x-generic"},
    {"waveform.path.ecg", ""},
    {"waveform.path.ecg.rectangle", ""},
    {"xmark", "window-close"},
    {"xmark.circle", ""},
    {"xmark.circle.fill", "dialog-error"},
    {"xmark.octagon.fill", "dialog-error"},
};

// Built on first use and read for two purposes: the theme name, and whether a symbol is known at
// all. A row with an empty theme name still makes its symbol known, so test contains() for that
// and not the value.
const QHash<QString, QString>& themeNames() {
  static const QHash<QString, QString> names = [] {
    QHash<QString, QString> table;
    for (const SymbolRow& row : kSymbols) {
      table.insert(QString::fromLatin1(row.name), QString::fromLatin1(row.themeName));
    }
    return table;
  }();
  return names;
}

// Whether the interface knows the name; an unknown one is reported once.
bool isKnownSymbol(const QString& symbolName) {
  // An empty name is refused without a report.
  if (symbolName.isEmpty()) return false;
  if (themeNames().contains(symbolName)) return true;
  // Holds each unknown name already logged, so a widget that asks on every repaint does not flood
  // the log.
  static QSet<QString> reported;
  if (!reported.contains(symbolName)) {
    reported.insert(symbolName);
    qCWarning(symbolLog, "the symbol \"%s\" is not in the symbol table",
              qUtf8Printable(symbolName));
  }
  return false;
}

QString bundledPath(const QString& symbolName) {
  return QStringLiteral(":/Symbols/") + symbolName + QStringLiteral(".svg");
}

// How much thicker than drawn a weight makes the strokes; the drawings are the regular weight.
double strokeScale(QFont::Weight weight) {
  // The tests run from light to heavy with inclusive upper bounds, so their order matters. Thin
  // and Light both give 0.8, Medium gives 1.1, and a weight between Medium and DemiBold already
  // gives 1.2.
  if (weight <= QFont::Light) return 0.8;
  if (weight <= QFont::Normal) return 1.0;
  if (weight <= QFont::Medium) return 1.1;
  if (weight <= QFont::DemiBold) return 1.2;
  if (weight <= QFont::Bold) return 1.3;
  return 1.4;
}

// Copies the SVG text and rewrites each stroke-width attribute on the way, so stroke-width="1.5"
// at a scale of 1.2 becomes "1.80". Just the double-quoted attribute form matches; a width inside
// a style attribute keeps its value. Latin-1 maps each byte to one character and back, so bytes
// outside ASCII survive the round trip.
QByteArray scaledStrokes(const QByteArray& svg, double scale) {
  static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
  QString text = QString::fromLatin1(svg);
  QString out;
  // The end of the last match, from which the untouched text is copied next.
  qsizetype from = 0;
  for (auto it = width.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += QStringView(text).mid(from, match.capturedStart() - from);
    // QString::number() writes a point as the decimal separator whatever the default locale is, as
    // SVG requires.
    out += QStringLiteral("stroke-width=\"%1\"")
               .arg(QString::number(match.captured(1).toDouble() * scale, 'f', 2));
    from = match.capturedEnd();
  }
  // The tail after the last match; with no match at all this is the whole text.
  out += QStringView(text).mid(from);
  return out.toLatin1();
}

// Returns a null pixmap when the drawing cannot be opened. The size is in device-independent
// pixels, so 16 at a ratio of 2 gives a pixmap of 32 by 32 real pixels.
QPixmap renderBundled(const QString& symbolName, int size, const QColor& tint, qreal ratio,
                      double strokes) {
  QFile file(bundledPath(symbolName));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The drawings use pure black for their ink.
  QByteArray svg = file.readAll();
  // Takes the tint's colour without its alpha, which is applied below as painter opacity. Ink
  // written in another form than this exact text would keep its own colour.
  svg.replace("#000000", tint.name(QColor::HexRgb).toLatin1());
  // Skipped at the regular weight, which leaves the drawing's own widths exactly as written.
  if (strokes != 1.0) svg = scaledStrokes(svg, strokes);
  QSvgRenderer renderer(svg);
  QPixmap pixmap(QSize(size, size) * ratio);
  // A new pixmap has undefined content, so it is cleared before the drawing goes on top.
  pixmap.fill(Qt::transparent);
  {
    // The block ends the painter before the pixmap is changed and returned.
    QPainter painter(&pixmap);
    painter.setOpacity(tint.alphaF());
    renderer.render(&painter);
  }
  // Set after painting, so the renderer fills the pixmap in real pixels; from here on it counts as
  // `size` wide.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// One rendering of a bundled drawing: what the render reads of the tint (its colour as text and
// its opacity), the size and the device pixel ratio.
struct RenderKey {
  QString symbolName;
  int size = 0;
  QString ink;
  qreal opacity = 1;
  qreal ratio = 1;
  // The stroke factor and not the font weight, so weights that share a factor share one rendering.
  double strokes = 1;

  // Compares each member. A new input to renderBundled() must become a member here and go into
  // qHash() too, or two different renderings would be taken for one.
  bool operator==(const RenderKey&) const = default;
};

size_t qHash(const RenderKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.symbolName, key.size, key.ink, key.opacity, key.ratio, key.strokes);
}

// The renderings made so far, GUI thread only (like QPixmap). The names, sizes and tints the
// screens ask for are few, so the cache rarely drops anything; it is still bounded, by bytes, so
// a caller that animates a tint cannot make it grow without end.
constexpr qsizetype kRenderCacheBytes = 16 * 1024 * 1024;

// The limit is a sum of costs, and cachedBundled() gives each pixmap's cost in bytes.
QCache<RenderKey, QPixmap>& renderCache() {
  static QCache<RenderKey, QPixmap> cache(kRenderCacheBytes);
  return cache;
}

// Looks up the rendering and makes it on a miss. The ratio is part of the key, so a change of
// screen scale leads to new renderings while the old ones age out.
QPixmap cachedBundled(const QString& symbolName, int size, const QColor& tint,
                      double strokes = 1.0) {
  Q_ASSERT_X(!qApp || QThread::currentThread() == qApp->thread(), "symbols",
             "symbol pixmaps are made on the GUI thread only");
  // Qt gives the highest ratio among the screens here, so a pixmap is sharp on the densest one and
  // scaled down on the others. Without an application object the ratio is 1.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  RenderKey key{symbolName, size, tint.name(QColor::HexRgb), tint.alphaF(), ratio, strokes};
  // Returned by value: the pointer belongs to the cache and may die with a later insert, while the
  // copy shares its pixels cheaply.
  if (const QPixmap* cached = renderCache().object(key)) return *cached;
  QPixmap pixmap = renderBundled(symbolName, size, tint, ratio, strokes);
  // A failure is not cached, so the next call tries to open the drawing again.
  if (pixmap.isNull()) return pixmap;
  // Width and height are real pixels: 32 by 32 at 32 bits is 4096 bytes, so the limit holds 4096
  // of those. The lower bound of 1 keeps the cost above zero for depths under 8 bits.
  const qsizetype bytes =
      qsizetype(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
  // The cache owns the new pixmap and deletes it at once if its cost exceeds the whole limit,
  // which is why the local copy is what gets returned.
  renderCache().insert(std::move(key), new QPixmap(pixmap), bytes);
  return pixmap;
}

// Whether each name has a bundled drawing; the drawings are compiled in, so this never changes.
bool bundledExists(const QString& symbolName) {
  // Keeps negative answers as well, so a missing drawing is looked for once.
  static QHash<QString, bool> known;
  const auto found = known.constFind(symbolName);
  if (found != known.constEnd()) return *found;
  const bool exists = QFile::exists(bundledPath(symbolName));
  known.insert(symbolName, exists);
  return exists;
}

// A bundled symbol drawn in the window text colour of the application palette at the time it is
// painted, so an icon follows a change of look without being set again. Disabled and selected
// renderings are made from it by the style, as for an icon of fixed pixmaps.
class PaletteSymbolEngine final : public QIconEngine {
 public:
  PaletteSymbolEngine(QString symbolName, double strokes)
      : symbolName_(std::move(symbolName)), strokes_(strokes) {}

  // Draws a square on the shorter side of the requested size, so 24 by 16 gives 16. The on or off
  // state makes no difference.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    // At least 1, so that an empty size does not ask for a pixmap without pixels.
    const int side = std::max(1, std::min(size.width(), size.height()));
    // The normal group serves each mode, because the style derives the disabled and selected looks
    // from this drawing below.
    const QColor ink = QApplication::palette().color(QPalette::Normal, QPalette::WindowText);
    QPixmap drawn = cachedBundled(symbolName_, side, ink, strokes_);
    if (mode == QIcon::Disabled || mode == QIcon::Selected) {
      QStyleOption option;
      option.palette = QApplication::palette();
      const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
      // A style may return nothing for a mode; the plain drawing then stands in. Generated looks
      // are not put in the cache.
      if (!generated.isNull()) drawn = generated;
    }
    return drawn;
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
    return pixmap(size, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }
  // Reports the square that pixmap() will draw, so layouts do not reserve the longer side.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }
  // Sizes to offer to code that asks for a list; pixmap() renders at other sizes just as well.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {{16, 16}, {24, 24}, {32, 32}, {48, 48}};
  }
  // True to its word because symbolIcon() checks that the drawing exists before it builds an
  // engine.
  bool isNull() override { return false; }
  // Names the kind of engine, not the symbol, so it cannot tell two icons apart.
  QString key() const override { return QStringLiteral("OndaraPaletteSymbol"); }
  // QIcon clones its engine when a shared icon is detached; the copy needs both fields to draw the
  // same symbol at the same weight.
  QIconEngine* clone() const override { return new PaletteSymbolEngine(symbolName_, strokes_); }

 private:
  QString symbolName_;
  double strokes_;
};

}  // namespace

// An unknown name and a name without a theme icon both give a string for which isEmpty() holds.
QString symbolThemeName(const QString& symbolName) { return themeNames().value(symbolName); }

bool hasBundledSymbol(const QString& symbolName) { return bundledExists(symbolName); }

// Walks the array and not the hash, so the names come in table order.
QStringList symbolNames() {
  QStringList names;
  for (const SymbolRow& row : kSymbols) names.push_back(QString::fromLatin1(row.name));
  return names;
}

// Theme first, drawing second. "trash" becomes the theme's "user-trash" where that exists, while
// "cube" has no theme name and goes straight to its drawing. The weight affects the drawing alone.
QIcon symbolIcon(const QString& symbolName, QFont::Weight weight) {
  if (!isKnownSymbol(symbolName)) return {};
  const QString themeName = symbolThemeName(symbolName);
  // Asked before fromTheme(), which would give an empty icon for a missing name and hide the
  // fallback.
  if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  if (!hasBundledSymbol(symbolName)) return {};
  // The icon takes ownership of the engine.
  return QIcon(new PaletteSymbolEngine(symbolName, strokeScale(weight)));
}

// The reverse order of symbolIcon(): a theme icon comes with its own colours, so it serves just
// when there is no drawing to tint, and then both tint and weight are ignored.
QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& tint,
                     QFont::Weight weight) {
  if (!isKnownSymbol(symbolName)) return {};
  if (hasBundledSymbol(symbolName))
    return cachedBundled(symbolName, size, tint, strokeScale(weight));
  const QString themeName = symbolThemeName(symbolName);
  if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
    return QIcon::fromTheme(themeName).pixmap(size, size);
  return {};
}

// The label belongs to `parent`, or to the caller when that is null. The pixmap is made once here,
// so unlike symbolIcon() it keeps its tint after a change of look.
QLabel* symbolMark(const QString& symbolName, int size, const QColor& tint, QFont::Weight weight,
                   QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setProperty("symbol", symbolName);
  label->setPixmap(symbolPixmap(symbolName, size, tint, weight));
  // Fixed even when the pixmap is null, so an unknown symbol leaves a gap of the right size and
  // not a collapsed row.
  label->setFixedSize(size, size);
  return label;
}

void nameSymbolButton(QAbstractButton& button, const QString& name) {
  button.setToolTip(name);
  button.setAccessibleName(name);
}

}  // namespace ondara::app
