/*
 * Paints an agent tool's logo inside a square, or a symbol when no image can be loaded. The view
 * stores only its target, size and bundle and looks the image up at each paint, so a palette that
 * turns dark or light is followed at the next one. The lookup first finds a file path, then asks a
 * cache shared by the whole process for the decoded image.
 */
#include "app/agent/agent_skill_logo_view.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <mutex>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

namespace {

using T = core::OndaraAgentSkillTarget;

// Loaded logos by file path.
class LogoCache {
 public:
  static LogoCache& shared() {
    static LogoCache cache;
    return cache;
  }
  std::optional<QImage> image(const QString& path) {
    {
      // The lock covers the lookup and later the insert, but not the decoding between them, so a
      // slow file does not hold up other threads. Two threads that miss together both decode, and
      // the later insert replaces the earlier one.
      std::lock_guard lock(mutex_);
      if (const auto it = images_.constFind(path); it != images_.constEnd()) return *it;
    }
    QImage loaded;
    if (path.endsWith(QLatin1String(".svg"))) {
      QSvgRenderer renderer(path);
      // A drawing that is invalid or has no size leaves the image null, which ends as "no image"
      // below. A drawing of 24 by 12 is rasterised at 256 by 128.
      if (renderer.isValid() && !renderer.defaultSize().isEmpty()) {
        // Drawn large once, in the drawing's own proportions; views scale it down.
        loaded = QImage(renderer.defaultSize().scaled(256, 256, Qt::KeepAspectRatio),
                        QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is painted on
        // it.
        loaded.fill(Qt::transparent);
        QPainter painter(&loaded);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
      }
    } else {
      loaded.load(path);
    }
    if (loaded.isNull()) return std::nullopt;
    std::lock_guard lock(mutex_);
    images_.insert(path, loaded);
    return loaded;
  }

 private:
  std::mutex mutex_;
  QHash<QString, QImage> images_;
};

}  // namespace

std::optional<QString> agentLogoPath(T target, bool dark, const QString& bundle) {
  QString name = core::agent_targets::logoResourceBasename(target);
  if (name.isEmpty()) return std::nullopt;
  // The light file does not stand in for the dark one: if the "-dark" file is missing, the result
  // is nothing and the symbol appears.
  if (target == T::pi && dark) name += QStringLiteral("-dark");
  const QString file = name + QLatin1Char('.') + core::agent_targets::logoResourceExtension(target);
  for (const QString& candidate :
       {QDir(bundle).filePath(QStringLiteral("AgentLogos/") + file), QDir(bundle).filePath(file)}) {
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

std::optional<QImage> agentLogoImage(T target, bool dark, const QString& bundle) {
  const auto path = agentLogoPath(target, dark, bundle);
  if (!path) return std::nullopt;
  return LogoCache::shared().image(*path);
}

QString agentLogoFallbackSymbol(T target) {
  return target == T::sharedAgents ? QStringLiteral("folder.badge.gearshape")
                                   : QStringLiteral("cpu");
}

AgentSkillLogoView::AgentSkillLogoView(T target, int size, QWidget* parent, QString bundle)
    : QWidget(parent),
      target_(target),
      size_(size),
      bundle_(bundle.isEmpty() ? appResourceBundle() : std::move(bundle)) {
  setFixedSize(size, size);
}

bool AgentSkillLogoView::isDark() const {
  // Lightness runs from 0 to 255, so the cut lies in the middle: 127 is dark, 128 is light.
  return palette().color(QPalette::Window).lightness() < 128;
}

bool AgentSkillLogoView::showsImage() const {
  return agentLogoImage(target_, isDark(), bundle_).has_value();
}

void AgentSkillLogoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  if (const auto image = agentLogoImage(target_, isDark(), bundle_)) {
    // A 256 by 128 image in a view of 40 becomes 40 by 20 and starts 10 from the top.
    QSize fitted = image->size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    painter.drawImage(target, *image);
    return;
  }
  // A view of 40 gets a symbol of 23, drawn 8 from the left and top.
  const int side = static_cast<int>(size_ * 0.58);
  const QPixmap symbol =
      symbolPixmap(agentLogoFallbackSymbol(target_), side,
                   tones::secondaryText(isDark() ? ColorScheme::dark : ColorScheme::light),
                   QFont::DemiBold);
  painter.drawPixmap((width() - side) / 2, (height() - side) / 2, side, side, symbol);
}

}  // namespace ondara::app
