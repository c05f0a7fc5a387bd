#include "ui/views/view_icons.h"

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <vector>

#include "ui/views/window_themes.h"

// The drawings are compiled into the static GUI library: registered by name
// before first use.
static void registerViewIcons() { Q_INIT_RESOURCE(quillmark_icons); }

namespace qm::ui {

namespace {

const char* const kNames[] = {
    "application-exit",
    "document-open",
    "document-properties",
    "document-save",
    "drive-harddisk",
    "edit-find",
    "folder",
    "folder-saved-search",
    "go-jump",
    "go-next",
    "go-previous",
    "help-about",
    "help-browser",
    "journal",
    "mail-drafts",
    "mail-inbox",
    "mail-outbox",
    "mail-read",
    "mail-sent",
    "mail-unread",
    "media-playback-start",
    "note",
    "process-stop",
    "system-software-update",
    "task",
    "text-x-generic",
    "user-trash",
    "view-calendar-day",
    "view-calendar-month",
    "view-calendar-week",
    "view-calendar-workweek",
    "view-refresh",
    "view-split-left-right",
    "x-office-address-book",
    "x-office-calendar",
    "x-office-spreadsheet",
};

void prepare() {
  static const bool done = [] {
    registerViewIcons();
    // A desktop without a theme of its own (a bare window manager) still
    // gets the common one where it is installed; ours fill the gaps.
    const QString name = QIcon::themeName();
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
      QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (name.isEmpty() || name == QLatin1String("hicolor")) {
      for (const QString& dir : QIcon::themeSearchPaths())
        if (QFile::exists(dir + QStringLiteral("/Adwaita/index.theme"))) {
          QIcon::setThemeName(QStringLiteral("Adwaita"));
          break;
        }
    }
    return true;
  }();
  (void)done;
}

}  // namespace

QIcon ownIcon(const QString& name) {
  prepare();
  const QString path = QStringLiteral(":/quillmark/icons/%1.svg").arg(name);
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon viewIcon(const QString& name) {
  prepare();
  static QHash<QString, QIcon> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return *it;
  QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : ownIcon(name);
  cache.insert(name, icon);
  return icon;
}

QIcon paperClipIcon() {
  static const QIcon icon = [] {
    QPixmap pixmap(kListIconSize, kListIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A mid grey: at least 3:1 on the light lists and on the dark ones.
    p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1.4));
    QPainterPath path;
    path.moveTo(10, 5);
    path.lineTo(10, 12);
    path.arcTo(QRectF(6, 10, 4, 4), 0, -180);
    path.lineTo(6, 3);
    path.arcTo(QRectF(6, 1, 6, 4), 180, -180);
    path.lineTo(12, 12);
    p.drawPath(path);
    return QIcon(pixmap);
  }();
  return icon;
}

QIcon iconOn(const QIcon& icon, const QColor& background, const QColor& outline) {
  if (icon.isNull()) return icon;
  // The alpha from which a pixel counts as drawn: low, as some themes draw
  // a whole picture at 40% (the desktop theme's read-mail envelope).
  constexpr int kSolid = 64;
  QIcon shown;
  for (int size : {kListIconSize, 24, kRibbonIconSize, 48, 2 * kRibbonIconSize}) {
    // Each size is outlined as it will be shown, and none is scaled
    // afterwards (scaling would blur the outline): a theme with no picture
    // of that size gives its next larger one, scaled down here as Qt would.
    QPixmap drawn = icon.pixmap(QSize(size, size), 1.0);
    if (drawn.isNull()) continue;
    if (drawn.width() < size) {
      const QPixmap larger = icon.pixmap(QSize(2 * size, 2 * size), 1.0);
      if (larger.width() > drawn.width())
        drawn = larger.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A picture drawn up to its border is shrunk by a pixel each side, so
    // that its outline has room.
    const QImage plain = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
    bool touches = false;
    for (int i = 0; i < plain.width() && !touches; ++i)
      touches = qAlpha(plain.pixel(i, 0)) >= kSolid || qAlpha(plain.pixel(i, plain.height() - 1)) >= kSolid;
    for (int i = 0; i < plain.height() && !touches; ++i)
      touches = qAlpha(plain.pixel(0, i)) >= kSolid || qAlpha(plain.pixel(plain.width() - 1, i)) >= kSolid;
    const int room = touches && drawn.width() >= size ? size - 2 : size;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      const QSize fitted = drawn.size().scaled(drawn.size().boundedTo(QSize(room, room)), Qt::KeepAspectRatio);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawPixmap(QRect(QPoint((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted), drawn);
    }
    const int w = image.width(), h = image.height();
    const auto faint = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < kSolid) return false;
      const double a = c.alphaF();
      const QColor over = QColor::fromRgbF(float(c.redF() * a + background.redF() * (1 - a)),
                                           float(c.greenF() * a + background.greenF() * (1 - a)),
                                           float(c.blueF() * a + background.blueF() * (1 - a)));
      return contrastRatio(over, background) < 3.0;
    };
    std::vector<char> lost(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) lost[std::size_t(y) * std::size_t(w) + std::size_t(x)] = faint(x, y);
    // The outline goes round the outside only: holes inside the picture
    // (a magnifier's glass) stay as drawn.
    std::vector<char> outside(std::size_t(w) * std::size_t(h), 0);
    std::vector<QPoint> open;
    const auto reach = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= w || y >= h) return;
      char& seen = outside[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      if (seen || qAlpha(image.pixel(x, y)) >= kSolid) return;
      seen = 1;
      open.emplace_back(x, y);
    };
    for (int i = 0; i < w; ++i) reach(i, 0), reach(i, h - 1);
    for (int i = 0; i < h; ++i) reach(0, i), reach(w - 1, i);
    while (!open.empty()) {
      const QPoint p = open.back();
      open.pop_back();
      reach(p.x() - 1, p.y());
      reach(p.x() + 1, p.y());
      reach(p.x(), p.y() - 1);
      reach(p.x(), p.y() + 1);
    }
    QImage outlined = image;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!outside[std::size_t(y) * std::size_t(w) + std::size_t(x)]) continue;
        bool beside = false;
        for (int dy = -1; dy <= 1 && !beside; ++dy)
          for (int dx = -1; dx <= 1 && !beside; ++dx) {
            const int nx = x + dx, ny = y + dy;
            beside = nx >= 0 && ny >= 0 && nx < w && ny < h && lost[std::size_t(ny) * std::size_t(w) + std::size_t(nx)];
          }
        if (beside) outlined.setPixelColor(x, y, outline);
      }
    shown.addPixmap(QPixmap::fromImage(outlined));
  }
  return shown;
}

QIcon listIcon(const QString& name) {
  const QPalette palette = QGuiApplication::palette();
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  // The text colour softened towards the base: plain, but lighter than text.
  const QColor outline =
      QColor::fromRgbF(float(text.redF() * 0.7 + base.redF() * 0.3), float(text.greenF() * 0.7 + base.greenF() * 0.3),
                       float(text.blueF() * 0.7 + base.blueF() * 0.3));
  static QHash<QString, QIcon> cache;
  const QString key = name + QLatin1Char('/') + base.name() + outline.name();
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, iconOn(viewIcon(name), base, outline));
  return *it;
}

namespace {

// Redraws its button's picture for the button's palette.
class ReadableIcon final : public QObject {
 public:
  ReadableIcon(QAbstractButton* button, QString name) : QObject(button), m_button(button), m_name(std::move(name)) {
    button->installEventFilter(this);
    show();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_button &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
      show();
    return false;
  }

 private:
  void show() {
    const QPalette& palette = m_button->palette();
    m_button->setIcon(iconOn(viewIcon(m_name), palette.color(QPalette::Window), palette.color(QPalette::ButtonText)));
  }

  QAbstractButton* m_button;
  QString m_name;
};

}  // namespace

void showReadableIcon(QAbstractButton* button, const QString& name) {
  if (button) new ReadableIcon(button, name);
}

QStringList viewIconNames() {
  QStringList names;
  for (const char* name : kNames) names << QString::fromLatin1(name);
  return names;
}

}  // namespace qm::ui
