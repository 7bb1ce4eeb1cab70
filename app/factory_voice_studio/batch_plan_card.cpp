#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/factory_voice_studio/studio_pieces.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

namespace {

QString countTitle(int count) {
  return localizedFormat(QStringLiteral("factory_studio.stepper.per_language"), count);
}

// One half of the count stepper: draws its minus or plus bar in the foreground colour.
class StepButton : public SymbolButton {
 public:
  StepButton(SymbolButtonLook look, bool increases, std::function<void()> action,
             QWidget* parent)
      : SymbolButton(std::move(look), std::move(action), parent), increases_(increases) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    SymbolButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.35);
    QPen pen(look().foreground, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF centre = QRectF(rect()).center();
    constexpr double half = 4.5;
    painter.drawLine(centre - QPointF(half, 0), centre + QPointF(half, 0));
    if (increases_) painter.drawLine(centre - QPointF(0, half), centre + QPointF(0, half));
  }

 private:
  bool increases_;
};

}  // namespace

QWidget* makeBatchPlanCard(FactoryVoiceStudioView& view, QWidget* parent) {
  const FactoryVoiceStudioState& state = view.state();
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("batchPlanCard"));
  // The colours of the appearance shown: a new one builds the card again.
  setContinuousSurface(*card, 14, withOpacity(adaptiveForegroundColor(scheme), 0.04),
                       Qt::transparent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);

  auto* title =
      plainTextLabel(localizedString(QStringLiteral("factory_studio.section.batch_plan")), card);
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  setStudioTextColor(*title, studioPrimaryText());
  column->addWidget(title);

  const auto& engineList = allFactoryVoiceEngines();
  QList<std::pair<QString, QString>> engineSegments;
  int chosenEngine = -1;
  for (const FactoryVoiceEngine engine : engineList) {
    if (engine == state.planEngine) chosenEngine = static_cast<int>(engineSegments.size());
    engineSegments.append(
        {engineLabelKey(engine), QStringLiteral("planEngine_") + engineModelID(engine)});
  }
  auto* engines = makeStudioSegments(engineSegments, chosenEngine, card);
  QObject::connect(engines, &SegmentedModeControl::segmentClicked, &view,
                   [&view, &engineList](int index) { view.setPlanEngine(engineList.at(index)); });
  column->addWidget(engines);

  const QList<QString>& languages = designLanguages(engineModelID(state.planEngine));
  auto* scroll = new QScrollArea(card);
  scroll->setObjectName(QStringLiteral("planLanguageScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setMaximumHeight(248);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(languages.size() > 10 ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* grid = new QWidget(scroll);
  grid->setAutoFillBackground(false);
  auto* cells = new QGridLayout(grid);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setHorizontalSpacing(8);
  cells->setVerticalSpacing(6);
  // Two columns of one width, so a name has the same room on either side.
  cells->setColumnStretch(0, 1);
  cells->setColumnStretch(1, 1);
  for (qsizetype i = 0; i < languages.size(); ++i) {
    const QString name = languages[i];
    auto* toggle = new QCheckBox(studioLanguageLabel(name), grid);
    toggle->setObjectName(QStringLiteral("planLanguage_") + name);
    toggle->setFont(kitFont(toggle->font(), 11, QFont::DemiBold));
    toggle->setChecked(state.planLanguages.contains(name));
    QObject::connect(toggle, &QCheckBox::toggled, &view,
                     [&view, name](bool on) { view.setPlanLanguage(name, on); });
    cells->addWidget(toggle, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  scroll->setWidget(grid);
  column->addWidget(scroll);

  auto* stepperRow = new QHBoxLayout();
  auto* stepperTitle = plainTextLabel(countTitle(state.planCount), card, false);
  stepperTitle->setObjectName(QStringLiteral("planCountTitle"));
  stepperTitle->setFont(kitFont(stepperTitle->font(), 12, QFont::DemiBold));
  setStudioTextColor(*stepperTitle, studioPrimaryText());
  // The stepper: its title shows the count, its two buttons step it within 1...24.
  auto* stepper = new QWidget(card);
  stepper->setObjectName(QStringLiteral("planCount"));
  auto* steps = new QHBoxLayout(stepper);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(2);
  for (const auto& [name, key, delta] :
       {std::tuple{"planCountDown", "factory_studio.stepper.decrease", -1},
        std::tuple{"planCountUp", "factory_studio.stepper.increase", 1}}) {
    SymbolButtonLook look;
    look.accessibleName = localizedString(QString::fromLatin1(key));
    look.foreground = studioPrimaryText();
    look.fill = studioContrast(0.06);
    look.outline = studioContrast(0.12);
    look.shape = OndaraHoverShape::rounded(6);
    look.fontPoints = 13;
    look.horizontalInset = 8;
    look.verticalInset = 2;
    look.minimumWidth = 26;
    look.minimumHeight = 22;
    auto* step = new StepButton(
        look, delta > 0, [&view, delta] { view.setPlanCount(view.state().planCount + delta); },
        stepper);
    step->setToolTip(look.accessibleName);
    step->setObjectName(QString::fromLatin1(name));
    steps->addWidget(step);
  }
  stepperRow->addWidget(stepperTitle, 1);
  stepperRow->addWidget(stepper);
  column->addLayout(stepperRow);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  if (state.isBatchBusy) actions->addWidget(makeBusyIndicator(card));
  PillButton* generate = makeStudioButton(QStringLiteral("sparkles"),
                                          QStringLiteral("factory_studio.action.generate_drafts"),
                                          QStringLiteral("generateDraftsButton"), card, true);
  generate->setFillsWidth(true);
  QObject::connect(generate, &QAbstractButton::clicked, &view,
                   [&view] { view.startGenerateDrafts(); });
  actions->addWidget(generate, 1);
  column->addLayout(actions);

  if (state.planErrorMessage) {
    auto* error = plainTextLabel(*state.planErrorMessage, card);
    error->setObjectName(QStringLiteral("planError"));
    error->setFont(kitFont(error->font(), 11, QFont::DemiBold));
    setStudioTextColor(*error, studioColor(StudioColor::red));
    column->addWidget(error);
  }
  syncBatchPlanCard(view, card);
  return card;
}

void syncBatchPlanCard(FactoryVoiceStudioView& view, QWidget* root) {
  if (!root) return;
  const FactoryVoiceStudioState& state = view.state();
  if (auto* generate = root->findChild<PillButton*>(QStringLiteral("generateDraftsButton"))) {
    generate->setEnabled(!state.isBatchBusy && !state.planLanguages.isEmpty());
  }
  if (auto* title = root->findChild<QLabel*>(QStringLiteral("planCountTitle"))) {
    title->setText(countTitle(state.planCount));
  }
  if (auto* down = root->findChild<QWidget*>(QStringLiteral("planCountDown"))) {
    down->setEnabled(state.planCount > 1);
  }
  if (auto* up = root->findChild<QWidget*>(QStringLiteral("planCountUp"))) {
    up->setEnabled(state.planCount < 24);
  }
}

}  // namespace ondara::app
