#include "app/transcribe/silence_parameter_menus.hpp"

#include <QHBoxLayout>
#include <QMenu>

#include "app/transcribe/logic/review_model.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

const QString kThresholdKey = QStringLiteral("transcribe.silence.param.threshold");

// The text of one option: decibels in the threshold menu, milliseconds in the others.
QString optionText(const QString& titleKey, qint64 value) {
  return localizedFormat(titleKey == kThresholdKey ? QStringLiteral("format.unit.decibels")
                                                   : QStringLiteral("format.unit.milliseconds"),
                         value);
}

}  // namespace

SilenceParameterMenus::SilenceParameterMenus(core::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  namespace sp = silence_parameters;
  minimum_ =
      addMenu(QStringLiteral("transcribe.silence.param.minimum"), sp::minimumSilenceOptions(),
              [this](qint64 value) { sp::setMinimumDuration(defaults_, value); });
  threshold_ = addMenu(kThresholdKey, sp::silenceThresholdOptions(),
                       [this](qint64 value) { sp::setThresholdSelection(defaults_, value); });
  keepContext_ = addMenu(QStringLiteral("transcribe.silence.param.keep_context"),
                         sp::silenceKeepContextOptions(),
                         [this](qint64 value) { sp::setPadding(defaults_, value); });
  connect(&defaults_, &core::UserDefaults::changed, this, [this] { refresh(); });
  refresh();
}

QToolButton* SilenceParameterMenus::addMenu(const QString& titleKey, const QList<qint64>& options,
                                            const std::function<void(qint64)>& pick) {
  auto* button = new QToolButton(this);
  button->setProperty("titleKey", titleKey);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  button->setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(button);
  for (qint64 value : options) {
    menu->addAction(optionText(titleKey, value), this, [pick, value] { pick(value); });
  }
  button->setMenu(menu);
  useKitFieldLook(*button);
  layout()->addWidget(button);
  return button;
}

void SilenceParameterMenus::refresh() {
  namespace sp = silence_parameters;
  const auto parameters = sp::stored(defaults_);
  const auto label = [](QToolButton* button, const QString& value) {
    button->setText(localizedString(button->property("titleKey").toString()) + QLatin1Char('\n') +
                    value);
  };
  label(minimum_, sp::minimumDurationText(parameters));
  label(threshold_, sp::thresholdText(parameters));
  label(keepContext_, sp::paddingText(parameters));
}

}  // namespace ondara::app
