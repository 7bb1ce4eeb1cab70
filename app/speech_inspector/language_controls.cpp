#include "app/speech_inspector/language_controls.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

QString interfaceLocaleLanguage() { return interfaceLocaleName(); }

// A tile of the picker: an outlined, lightly filled box whose text takes the palette's colour.
QString languageTileStyle(int padding, const QColor& outline, bool selected, const QColor& accent) {
  const QColor fill = selected ? withOpacity(accent, 0.14) : currentInk(0.035);
  return QStringLiteral(
             "QPushButton { text-align: left; padding: %1px; border-radius: 14px; "
             "border: 1px solid %2; background: %3; %4 }")
      .arg(padding)
      .arg(styleSheetColor(outline), styleSheetColor(fill), QLatin1String(kStyleSheetTextColor));
}

// A tile of the language grid: its lines each cut short with an ellipsis where the shared column
// is narrower than they are, the whole name then offered as a tooltip.
class LanguageCell final : public QPushButton {
 public:
  LanguageCell(QStringList lines, int padding, QWidget* parent)
      : QPushButton(lines.join(QLatin1Char('\n')), parent),
        lines_(std::move(lines)),
        padding_(padding) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    fit();
  }
  // The style sheet's font arrives with the polish, after the first size.
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
  }

 private:
  void fit() {
    const int room = std::max(0, contentsRect().width() - 2 * (padding_ + 1));
    QStringList shown;
    bool cut = false;
    for (const QString& line : lines_) {
      shown.append(fontMetrics().elidedText(line, Qt::ElideRight, room));
      cut = cut || shown.last() != line;
    }
    setText(shown.join(QLatin1Char('\n')));
    setToolTip(cut ? lines_.join(QLatin1Char('\n')) : QString());
  }

  QStringList lines_;
  int padding_;
};

}  // namespace

SpeechSelectorLanguageControl::SpeechSelectorLanguageControl(SpeechLanguageControlSource source,
                                                             QWidget* parent)
    : QToolButton(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("SpeechSelectorLanguageControl"));
  shown_ = speechLanguageControlTitle(source_.selectedLanguage, source_.isOmniVoiceModel);
  setText((shown_.flag ? *shown_.flag + QLatin1Char(' ') : QString()) + shown_.title +
          QStringLiteral("  \u2195"));
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  picker_ = new QMenu(this);
  picker_->setObjectName(QStringLiteral("SpeechLanguagePickerPopover"));
  picker_->setMinimumWidth(224);
  for (const SpeechLanguagePickerRowModel& row : speechLanguagePickerRows(
           source_.options, source_.selectedLanguage, source_.allowsAutoSelection)) {
    const QString flag = row.flag ? *row.flag : QStringLiteral("\u2728");
    QAction* action = picker_->addAction(flag + QLatin1Char(' ') + voiceLanguageLabel(row.title));
    action->setCheckable(true);
    action->setChecked(row.isSelected);
    action->setData(row.rawValue ? QVariant(*row.rawValue) : QVariant());
    if (!row.rawValue) {
      connect(action, &QAction::triggered, this, [this] {
        if (source_.selectAuto) source_.selectAuto();
      });
      picker_->addSeparator();
      continue;
    }
    connect(action, &QAction::triggered, this, [this, value = *row.rawValue] {
      if (source_.selectLanguage) source_.selectLanguage(value);
    });
  }
  connect(this, &QToolButton::clicked, this, &SpeechSelectorLanguageControl::showPicker);
}

void SpeechSelectorLanguageControl::showPicker() {
  picker_->popup(mapToGlobal(QPoint(0, height())));
}

LanguagePickerOverlay::LanguagePickerOverlay(LanguagePickerOverlayInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("LanguagePickerOverlay"));
  useSheetFrame(*this);
  resize(760, 620);
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  auto* heading = new QHBoxLayout();
  QLabel* title = plainTextLabel(inputs_.title, this, false);
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  heading->addWidget(title);
  heading->addStretch(1);
  auto* dismiss = new QPushButton(symbolIcon(QStringLiteral("xmark")), QString(), this);
  dismiss->setObjectName(QStringLiteral("pickerDismiss"));
  nameSymbolButton(*dismiss, localizedString(QStringLiteral("alert.action.close")));
  dismiss->setFlat(true);
  connect(dismiss, &QPushButton::clicked, this, [this] {
    if (inputs_.close) inputs_.close();
  });
  heading->addWidget(dismiss);
  column->addLayout(heading);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("languageSearch"));
  search_->setPlaceholderText(localizedString(QStringLiteral("voices.search")));
  search_->addAction(symbolIcon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuildGrid(); });
  column->addWidget(search_);
  if (inputs_.allowsAutomaticSelection) {
    const bool selected = inputs_.selectedLanguage == inputs_.automaticSelectionValue;
    QString text = QStringLiteral("\U0001F310  ") +
                   localizedString(QStringLiteral("voices.language.automatic"));
    if (selected)
      text += QStringLiteral("  ") + localizedString(QStringLiteral("voices.status.selected"));
    if (inputs_.automaticDescription) text += QLatin1Char('\n') + *inputs_.automaticDescription;
    auto* automatic = new QPushButton(text, this);
    automatic->setObjectName(QStringLiteral("automaticLanguage"));
    automatic->setProperty("selected", selected);
    automatic->setCursor(Qt::PointingHandCursor);
    automatic->setStyleSheet(
        languageTileStyle(12, selected ? accent : withOpacity(accent, 0.15), selected, accent));
    connect(automatic, &QPushButton::clicked, this,
            [this] { choose(inputs_.automaticSelectionValue); });
    column->addWidget(automatic);
  }
  if (inputs_.sectionTitle) {
    QLabel* section = plainTextLabel(
        *inputs_.sectionTitle + QStringLiteral("  ") + QString::number(inputs_.options.size()),
        this, false);
    section->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(section);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(520);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_ = new QWidget(scroll);
  gridLayout_ = new QGridLayout(grid_);
  gridLayout_->setSpacing(inputs_.gridSpacing);
  gridLayout_->setAlignment(Qt::AlignTop);
  scroll->setWidget(grid_);
  column->addWidget(scroll, 1);
  empty_ = plainTextLabel(
      localizedString(QStringLiteral("omnivoice.language_picker.empty_title")) + QLatin1Char('\n') +
          localizedString(QStringLiteral("omnivoice.language_picker.empty_description")),
      this);
  empty_->setObjectName(QStringLiteral("emptyState"));
  column->addWidget(empty_);
  rebuildGrid();
}

QList<OmniVoiceLanguageOption> LanguagePickerOverlay::filteredOptions() const {
  return filteredLanguageOptions(inputs_.options, search_->text(),
                                 QLocale(interfaceLocaleLanguage()));
}

QList<QAbstractButton*> LanguagePickerOverlay::cells() const {
  QList<QAbstractButton*> buttons;
  for (int i = 0; i < gridLayout_->count(); ++i) {
    if (auto* button = qobject_cast<QAbstractButton*>(gridLayout_->itemAt(i)->widget())) {
      buttons.append(button);
    }
  }
  return buttons;
}

void LanguagePickerOverlay::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  search_->clear();
  search_->setFocus();
}

void LanguagePickerOverlay::rebuildGrid() {
  clearLayout(*gridLayout_);
  const QList<OmniVoiceLanguageOption> options = filteredOptions();
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  int index = 0;
  for (const OmniVoiceLanguageOption& option : options) {
    const bool selected =
        option.displayName.compare(inputs_.selectedLanguage, Qt::CaseInsensitive) == 0;
    QStringList lines{QStringLiteral("#") + QString::number(option.rank) + QStringLiteral("   ") +
                          omniVoiceLanguageFlag(option.displayName),
                      omniVoiceLanguageLabel(option.displayName)};
    if (selected) lines.append(localizedString(QStringLiteral("voices.status.selected")));
    auto* cell = new LanguageCell(std::move(lines), 10, grid_);
    cell->setObjectName(QStringLiteral("languageCell"));
    cell->setProperty("language", option.displayName);
    cell->setProperty("selected", selected);
    cell->setMinimumHeight(88);
    // The columns share the width; a long name does not widen its column.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cell->setCursor(Qt::PointingHandCursor);
    cell->setStyleSheet(
        languageTileStyle(10, selected ? accent : withOpacity(accent, 0.12), selected, accent));
    connect(cell, &QPushButton::clicked, this,
            [this, value = option.displayName] { choose(value); });
    gridLayout_->addWidget(cell, index / 4, index % 4);
    ++index;
  }
  grid_->setVisible(!options.isEmpty());
  empty_->setVisible(options.isEmpty());
}

void LanguagePickerOverlay::choose(const QString& value) {
  if (inputs_.onSelect) inputs_.onSelect(value);
  if (inputs_.close) inputs_.close();
}

LanguagePickerOverlay* makeOmniVoiceLanguagePickerOverlay(
    const QString& selectedLanguage, std::function<void(const QString&)> onSelect,
    std::function<void()> close, QWidget* parent) {
  LanguagePickerOverlayInputs inputs;
  inputs.title = localizedString(QStringLiteral("voice_design.model.omnivoice")) +
                 QLatin1Char(' ') +
                 localizedString(QStringLiteral("model_library.label.languages"));
  inputs.selectedLanguage = selectedLanguage;
  inputs.onSelect = std::move(onSelect);
  inputs.close = std::move(close);
  inputs.options = OmniVoiceLanguages::shared().catalog();
  inputs.sectionTitle =
      localizedString(QStringLiteral("omnivoice.language_picker.other_languages"));
  inputs.allowsAutomaticSelection = true;
  inputs.automaticDescription =
      localizedString(QStringLiteral("omnivoice.language_picker.automatic_description"));
  inputs.automaticSelectionValue = QStringLiteral("Auto");
  inputs.gridSpacing = 12;
  return new LanguagePickerOverlay(std::move(inputs), parent);
}

SpeechVoiceSelectionSection::SpeechVoiceSelectionSection(
    const QString& title, int spacing, const std::optional<QString>& modelID,
    const QList<QString>& languages, const std::optional<QString>& selectedLanguage,
    std::function<void(const std::optional<QString>&)> selectLanguage, QWidget* parent)
    : SpeechSectionCard(QStringLiteral("person.wave.2"), title, parent),
      selectedLanguage_(selectedLanguage),
      selectLanguage_(std::move(selectLanguage)) {
  setObjectName(QStringLiteral("SpeechVoiceSelectionSection"));
  body().setSpacing(spacing);
  const bool isOmniVoice = modelID == QStringLiteral("omnivoice");
  SpeechLanguageControlSource source;
  if (modelID)
    source.options = speechLanguageMenuOptions(*modelID, languages, selectedLanguage, isOmniVoice);
  source.selectedLanguage = selectedLanguage;
  source.allowsAutoSelection = isOmniVoice;
  source.isOmniVoiceModel = isOmniVoice;
  source.selectAuto = [this] {
    if (selectLanguage_) selectLanguage_(std::nullopt);
  };
  source.selectLanguage = [this, isOmniVoice](const QString& value) {
    if (isOmniVoice && core::text::trimmedWhitespaceAndNewlines(value) == QLatin1String("600+")) {
      showOmniVoicePicker();
      return;
    }
    if (selectLanguage_) selectLanguage_(value);
  };
  control_ = new SpeechSelectorLanguageControl(std::move(source));
  setHeaderAction(control_);
}

void SpeechVoiceSelectionSection::showOmniVoicePicker() {
  if (picker_) return;
  QPointer<SpeechVoiceSelectionSection> self(this);
  auto select = selectLanguage_;
  picker_ = makeOmniVoiceLanguagePickerOverlay(
      selectedLanguage_.value_or(QStringLiteral("Auto")),
      [select](const QString& value) {
        if (!select) return;
        select(value == QLatin1String("Auto") ? std::nullopt : std::optional<QString>(value));
      },
      [self] {
        if (self && self->picker_) self->picker_->close();
      },
      window());
  picker_->setAttribute(Qt::WA_DeleteOnClose);
  picker_->open();
}

}  // namespace ondara::app
