#include "app/settings/open_source_licenses_sheet.hpp"

#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>
#include <memory>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {

namespace {

constexpr char kLicensesResource[] = ":/licenses/licenses.json";

bool dark() { return currentColorScheme() == ColorScheme::dark; }

struct GeneratedTables {
  std::vector<OpenSourceComponent> components;
  std::vector<LicenseReferenceDocument> references;
};

const GeneratedTables& generatedTables() {
  static const GeneratedTables tables = [] {
    GeneratedTables result;
    QFile file(QString::fromLatin1(kLicensesResource));
    QJsonParseError error{};
    const QJsonObject root = file.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(file.readAll(), &error).object()
                                 : QJsonObject();
    if (root.isEmpty()) {
      qWarning("licences list %s unreadable: %s", kLicensesResource,
               qPrintable(file.isOpen() ? error.errorString() : file.errorString()));
      return result;
    }
    // The rows' texts as the list stores them: the same in every interface language.
    for (const QJsonValue& value : root.value(QStringLiteral("components")).toArray()) {
      const QJsonObject row = value.toObject();
      result.components.push_back({row.value(QStringLiteral("id")).toString(),
                                   row.value(QStringLiteral("name")).toString(),
                                   row.value(QStringLiteral("summary")).toString(),
                                   row.value(QStringLiteral("licenseName")).toString()});
    }
    for (const QJsonValue& value : root.value(QStringLiteral("references")).toArray()) {
      const QJsonObject row = value.toObject();
      result.references.push_back({row.value(QStringLiteral("id")).toString(),
                                   row.value(QStringLiteral("title")).toString(),
                                   row.value(QStringLiteral("text")).toString()});
    }
    return result;
  }();
  return tables;
}

// A label in the platform's label or secondary label colour of the current appearance. Titles
// and headings are in the system's own font: Linux desktops ship no rounded design of it.
QLabel* styledLabel(const QString& text, QWidget* parent, double points, QFont::Weight weight,
                    bool secondary = false) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(kitFont(label->font(), points, weight));
  const auto colour = [label, secondary] {
    setTextColor(*label, secondary ? tones::secondaryText(currentColorScheme())
                                   : tones::labelText(currentColorScheme()));
  };
  colour();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, colour);
  return label;
}

// A rounded panel with the card fill (0.04 dark, 0.025 light by default) and a 0.08 outline.
class LicenseSurface : public QFrame {
 public:
  LicenseSurface(QWidget* parent, double darkFill, double lightFill)
      : QFrame(parent), darkFill_(darkFill), lightFill_(lightFill) {
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRoundedSurface(painter, rect(), 14, currentInk(dark() ? darkFill_ : lightFill_),
                        currentInk(0.08));
  }

 private:
  double darkFill_;
  double lightFill_;
};

// The dot and the title in a capsule. A title wider than the card wraps beside the dot, the
// capsule growing in height, the dot staying centred on the row.
class LicenseCategoryBadge final : public QWidget {
 public:
  LicenseCategoryBadge(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    setObjectName(QStringLiteral("LicenseCategoryBadge"));
    setAccessibleName(title_);
    setFont(kitFont(font(), 12, QFont::Bold));
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }
  QString title() const { return title_; }
  QColor tint() const { return system_colors::green(); }
  QSize sizeHint() const override {
    const int width = oneLineWidth();
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    const QFontMetrics metrics(font());
    const int width = kLeading + metrics.averageCharWidth() + kTrailing;
    return {width, heightForWidth(width)};
  }
  // The card's column asks at its own width, but the badge, aligned to the leading edge, is laid
  // out no wider than its one-line width.
  int heightForWidth(int width) const override {
    return kVertical + std::max(8, titleRect(std::min(width, oneLineWidth())).height()) + kVertical;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tint();
    const QRectF bounds = rect();
    painter.fillPath(capsulePath(bounds), withOpacity(color, 0.14));
    painter.fillPath(circlePath(QRectF(10, (bounds.height() - 8) / 2, 8, 8)), color);
    painter.setPen(color);
    painter.drawText(rect().adjusted(kLeading, kVertical, -kTrailing, -kVertical),
                     Qt::AlignVCenter | titleFlags(width()), title_);
  }

 private:
  // 10 of margin, the 8-point dot and 7 of spacing before the title; 10 after it; 7 above and
  // below.
  static constexpr int kLeading = 10 + 8 + 7;
  static constexpr int kTrailing = 10;
  static constexpr int kVertical = 7;

  int oneLineWidth() const {
    return kLeading + qCeil(QFontMetricsF(font()).horizontalAdvance(title_)) + kTrailing;
  }

  // Wrapping only below the one-line width: the wrapping layout also counts the last glyph's
  // bearing and would break a title that has its whole advance.
  int titleFlags(int width) const {
    return width < oneLineWidth() ? Qt::AlignLeft | Qt::TextWordWrap
                                  : Qt::AlignLeft | Qt::TextSingleLine;
  }

  QRect titleRect(int width) const {
    return QFontMetrics(font()).boundingRect(
        QRect(0, 0, std::max(1, width - kLeading - kTrailing), 1 << 24), titleFlags(width),
        title_);
  }

  QString title_;
};

// A model-family or component card: name, summary and the green licence badge.
QWidget* licenseCard(const QString& id, const QString& name, const QString& summary,
                     const QString& licenseName, QWidget* parent) {
  auto* card = new LicenseSurface(parent, 0.04, 0.025);
  card->setObjectName(QStringLiteral("licenseCard:") + id);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  texts->addWidget(styledLabel(name, card, 18, QFont::Bold));
  texts->addWidget(styledLabel(summary, card, 13, QFont::Medium, true));
  column->addLayout(texts);
  column->addWidget(new LicenseCategoryBadge(licenseName, card), 0, Qt::AlignLeft);
  return card;
}

class DisclosureHeader final : public QAbstractButton {
 public:
  DisclosureHeader(const LicenseReferenceDisclosure& owner, QWidget* parent)
      : QAbstractButton(parent), owner_(owner) {
    setText(owner.document().title);
    setFont(kitFont(font(), 16, QFont::Bold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.025, 0, 1.0, 0});
    pointingCursor(*this);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // The title, at least 8 of space with the row's 12 on either side, the symbol.
    return {16 + metrics.horizontalAdvance(text()) + 12 + 8 + 12 + 18 + 16,
            14 + std::max(18, metrics.height()) + 14};
  }

 protected:
  // The whole rounded rectangle takes the click, not its cut-off corners.
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), 14, pos);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRoundedSurface(painter, rect(), 14, currentInk(dark() ? 0.04 : 0.025), currentInk(0.08));
    const QRect inner = rect().adjusted(16, 14, -16, -14);
    painter.setPen(tones::labelText(currentColorScheme()));
    painter.drawText(inner.adjusted(0, 0, -(18 + 12 + 8 + 12), 0), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    const QPixmap chevron =
        symbolPixmap(owner_.chevronSymbol(), 18, tones::secondaryText(currentColorScheme()),
                     QFont::DemiBold);
    painter.drawPixmap(QRect(inner.right() - 17, inner.center().y() - 9, 18, 18), chevron);
  }

 private:
  const LicenseReferenceDisclosure& owner_;
};

QLabel* sectionHeading(const QString& key, QWidget* parent) {
  auto* heading = styledLabel(localizedString(key), parent, 18, QFont::Bold);
  heading->setObjectName(QStringLiteral("licenseSection:") + key);
  return heading;
}

// Holds the open text panel below the header, 12 points down, and shows as much of it as its
// own height allows from the panel's bottom edge up: growing from nothing, the panel comes in
// from the top edge as the room for it opens.
class LicenseTextReveal final : public QWidget {
 public:
  static constexpr int gap = 12;

  explicit LicenseTextReveal(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("licenseTextReveal"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
  }
  void setPanelHeight(int height) {
    panelHeight_ = height;
    place();
  }
  // 0 closed, 1 open.
  double shown() const { return shown_; }
  void setShown(double fraction) {
    shown_ = fraction;
    setFixedHeight(qRound(fraction * (panelHeight_ + gap)));
    place();
  }
  // Opens (`to` 1) or closes (0) over 0.18 s, easing in and out; `finished` runs at the end.
  void animate(double to, std::function<void()> finished = {}) {
    if (animation_) animation_->stop();
    const int duration = animationDuration(motion::entrance);
    if (duration <= 0 || shown_ == to) {
      setShown(to);
      if (finished) finished();
      return;
    }
    auto* animation = new QVariantAnimation(this);
    markKitAnimation(*animation);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation->setEasingCurve(easeInOut);
    animation->setDuration(duration);
    animation->setStartValue(shown_);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setShown(value.toDouble()); });
    connect(animation, &QAbstractAnimation::finished, this,
            [this, to, finished = std::move(finished)] {
              setShown(to);
              if (finished) finished();
            });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      child->setGeometry(0, height() - panelHeight_, width(), panelHeight_);
    }
  }

  int panelHeight_ = 0;
  double shown_ = 0;
  QPointer<QVariantAnimation> animation_;
};

// The height the panel takes for `text` in `font` at `width`: all of it up to 340 points.
int licenseTextPanelHeight(const QPlainTextEdit& text, int width) {
  const QFontMetrics metrics(text.font());
  const int chrome = 2 * text.frameWidth() + 2 * qCeil(text.document()->documentMargin());
  const int textWidth = std::max(1, width - chrome - text.verticalScrollBar()->sizeHint().width());
  const int textHeight =
      metrics.boundingRect(QRect(0, 0, textWidth, 1 << 24), Qt::TextWordWrap, text.toPlainText())
          .height();
  return std::min(340, textHeight + chrome);
}

}  // namespace

const std::vector<OpenSourceModelFamily>& openSourceModelFamilies() {
  // Every model is downloaded on demand: the application carries none of them.
  static const std::vector<OpenSourceModelFamily> families{
      {QStringLiteral("kokoro"), QStringLiteral("Kokoro AI Model"),
       QStringLiteral("Compact local text-to-speech model family used for fast speech "
                      "generation, downloaded on demand."),
       QStringLiteral("Apache License 2.0")},
      {QStringLiteral("qwen3_tts"), QStringLiteral("Qwen3 TTS"),
       QStringLiteral("Speech, CustomVoice, and Voice Design model family used across Ondara's "
                      "main voice workflows."),
       QStringLiteral("Apache License 2.0")},
      {QStringLiteral("chatterbox"), QStringLiteral("Chatterbox (MLX models)"),
       QStringLiteral("Expressive speech model family used for Chatterbox speech generation "
                      "paths in Ondara."),
       QStringLiteral("Apache License 2.0")},
      {QStringLiteral("omnivoice"), QStringLiteral("OmniVoice"),
       QStringLiteral("Massively multilingual speech, voice clone, and voice design model family "
                      "available on demand."),
       QStringLiteral("Apache License 2.0")},
      {QStringLiteral("voxcpm"), QStringLiteral("VoxCPM 2"),
       QStringLiteral("Multilingual expressive speech model family with clone and design "
                      "workflows, available on demand."),
       QStringLiteral("Apache License 2.0")},
      {QStringLiteral("whisper"), QStringLiteral("Whisper"),
       QStringLiteral("Local transcription model family downloaded on demand for speech-to-text "
                      "workflows."),
       QStringLiteral("MIT License")},
      {QStringLiteral("qwen3_asr"), QStringLiteral("Qwen3 ASR / ForcedAligner"),
       QStringLiteral("Local speech recognition and alignment model family downloaded on demand "
                      "for transcription and timing workflows."),
       QStringLiteral("Apache License 2.0")},
  };
  return families;
}

const std::vector<OpenSourceComponent>& openSourceComponents() {
  return generatedTables().components;
}

const std::vector<LicenseReferenceDocument>& licenseReferenceDocuments() {
  return generatedTables().references;
}

LicenseReferenceDisclosure::LicenseReferenceDisclosure(LicenseReferenceDocument document,
                                                       QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
  setObjectName(QStringLiteral("licenseReference:") + document_.id);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);  // the text's reveal holds the 12 points below the header
  header_ = new DisclosureHeader(*this, this);
  header_->setAccessibleName(document_.title);
  column->addWidget(header_);
  connect(header_, &QAbstractButton::clicked, this, [this] { toggle(); });
}

QString LicenseReferenceDisclosure::chevronSymbol() const {
  return isExpanded() ? QStringLiteral("chevron.up.circle.fill")
                      : QStringLiteral("chevron.down.circle.fill");
}

void LicenseReferenceDisclosure::toggle() {
  if (panel_) {
    // The panel goes at once; a picture of it fades out over 0.18 s as its room closes and it
    // moves up under the header.
    auto* reveal = static_cast<LicenseTextReveal*>(panel_->parentWidget());
    setVisibleFading(*panel_, false, animationDuration(motion::entrance));
    panel_->deleteLater();
    panel_ = nullptr;
    reveal->animate(0, [reveal] { reveal->deleteLater(); });
  } else {
    // The text is laid out only while open, in its own scroller of at most 340 points.
    auto* reveal = new LicenseTextReveal(this);
    auto* panel = new LicenseSurface(reveal, 0.03, 0.018);
    panel->setObjectName(QStringLiteral("licenseText"));
    panel->setMaximumHeight(340);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(panel);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setPlainText(document_.text);
    // The 16-point inset is the document's own, inside the scroller: scrolled text runs to the
    // panel's edges and the scroll bar stands at the panel's side.
    text->document()->setDocumentMargin(16);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::Medium);
    setExactDesignSize(mono, 11.5, *text);
    text->setFont(mono);
    configureScrollChrome(*text, true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(text);
    reveal->setPanelHeight(licenseTextPanelHeight(*text, width()));
    panel_ = panel;
    static_cast<QVBoxLayout*>(this->layout())->addWidget(reveal);
    reveal->show();
    panel_->hide();
    setVisibleFading(*panel_, true, animationDuration(motion::entrance));
    reveal->animate(1);
  }
  header_->update();
}

OpenSourceLicensesSheet::OpenSourceLicensesSheet(std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)) {
  setObjectName(QStringLiteral("OpenSourceLicensesSheet"));
  // The card takes the height it is given up to 840 points and stays centred beyond that.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(720, 840, this);
  card->setFixedWidth(720);
  outer->addStretch(0);
  outer->addWidget(card, 1, Qt::AlignHCenter);
  outer->addStretch(0);

  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);

  auto* header = new QHBoxLayout();
  header->setSpacing(14);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* title =
      styledLabel(localizedString(QStringLiteral("about.licenses.title")), card, 26, QFont::Bold);
  title->setObjectName(QStringLiteral("licensesTitle"));
  titles->addWidget(title);
  auto* subtitle = styledLabel(localizedString(QStringLiteral("about.licenses.subtitle")), card, 13,
                               QFont::Medium, true);
  subtitle->setObjectName(QStringLiteral("licensesSubtitle"));
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  auto* dismiss = new AppModalDismissControl(
      [this] {
        if (close_) close_();
      },
      card);
  dismiss->setObjectName(QStringLiteral("licensesClose"));
  header->addWidget(dismiss, 0, Qt::AlignTop);
  column->addLayout(header);

  auto* scroll = new QScrollArea(card);
  scroll->setObjectName(QStringLiteral("licensesBody"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  configureScrollChrome(*scroll, true);
  auto* body = new QWidget(scroll);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(0, 0, 4, 0);
  sections->setSpacing(20);
  // A heading and its column of cards are items of the body's 20-point column; the cards are 12
  // apart in their own.
  const auto addSection = [&](const QString& key, const std::function<void(QVBoxLayout&)>& fill) {
    sections->addWidget(sectionHeading(key, body));
    auto* section = new QVBoxLayout();
    section->setSpacing(12);
    fill(*section);
    sections->addLayout(section);
  };
  addSection(QStringLiteral("about.licenses.section.models"), [&](QVBoxLayout& rows) {
    for (const auto& family : openSourceModelFamilies()) {
      rows.addWidget(licenseCard(family.id, family.name, family.summary, family.licenseName, body));
    }
  });
  addSection(QStringLiteral("about.licenses.section.bundled"), [&](QVBoxLayout& rows) {
    for (const auto& component : openSourceComponents()) {
      rows.addWidget(licenseCard(component.id, component.name, component.summary,
                                 component.licenseName, body));
    }
  });
  addSection(QStringLiteral("about.licenses.section.references"), [&](QVBoxLayout& rows) {
    for (const auto& document : licenseReferenceDocuments()) {
      rows.addWidget(new LicenseReferenceDisclosure(document, body));
    }
  });
  sections->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
}

QList<LicenseReferenceDisclosure*> OpenSourceLicensesSheet::disclosures() const {
  return findChildren<LicenseReferenceDisclosure*>();
}

QWidget* OpenSourceLicensesSheet::card(const QString& id) const {
  return findChild<QWidget*>(QStringLiteral("licenseCard:") + id);
}

void OpenSourceLicensesSheet::scrollToCard(const QString& id) {
  auto* target = card(id);
  auto* scroll = findChild<QScrollArea*>(QStringLiteral("licensesBody"));
  if (!target || !scroll) return;
  scroll->widget()->adjustSize();
  scroll->ensureWidgetVisible(target, 0, 0);
}

QDialog* presentOpenSourceLicenses(QWidget& parent, QWidget* sheet,
                                   std::function<void()> closed) {
  QDialog* dialog =
      makeSheetDialog(&parent, sheet, QStringLiteral("OpenSourceLicensesDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMinimumSize(720, 760);
  QObject::connect(dialog, &QDialog::finished, dialog, [closed = std::move(closed)] {
    if (closed) closed();
  });
  dialog->resize(760, 840);
  dialog->open();
  return dialog;
}

QDialog* presentOpenSourceLicenses(QWidget& parent, std::function<void()> closed) {
  auto dialog = std::make_shared<QPointer<QDialog>>();
  auto* sheet = new OpenSourceLicensesSheet([dialog] {
    if (*dialog) (*dialog)->close();
  });
  *dialog = presentOpenSourceLicenses(parent, sheet, std::move(closed));
  return *dialog;
}

}  // namespace ondara::app
