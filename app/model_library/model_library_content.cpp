#include "app/model_library/model_library_content.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/model_library/model_entry_labels.hpp"
#include "app/model_library/model_library_rules.hpp"
#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::ModelLibraryEntry;
using core::ModelLibraryTask;

struct SectionRow {
  ModelLibraryTask task;
  const char* titleKey;
  const char* symbol;
};
constexpr SectionRow kSections[] = {
    {ModelLibraryTask::speech, "model_library.section.speech", "waveform"},
    {ModelLibraryTask::voiceDesign, "model_library.section.voice_design", "sparkles"},
    {ModelLibraryTask::voiceSwap, "model_library.section.voice_swap", "arrow.triangle.branch"},
    {ModelLibraryTask::transcription, "model_library.section.transcription",
     "waveform.badge.magnifyingglass"},
    {ModelLibraryTask::alignment, "model_library.section.alignment", "text.append"},
};

// A card that takes a click anywhere on its rectangle.
class EntryCard final : public QFrame {
 public:
  EntryCard(std::function<void()> select, QWidget* parent)
      : QFrame(parent), select_(std::move(select)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      select_();
    }
  }

 private:
  std::function<void()> select_;
};

// The chevron of a card: presses count inside its rounded tile only.
class ChevronButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
  }
};

// The card's title line: the name and its tags in one row when that row fits the width the line
// gets, else the name above a row of the tags. Its height follows the width, so a card grows as
// soon as its tags move under the name.
class CardTitleLine final : public QWidget {
 public:
  CardTitleLine(QLabel* name, QList<QWidget*> tags, QWidget* parent)
      : QWidget(parent), name_(name), tags_(std::move(tags)) {
    setObjectName(QStringLiteral("cardTitleLine"));
    setProperty("stacked", false);
    for (QWidget* child : QList<QWidget*>{name_} + tags_) {
      child->setParent(this);
      child->show();
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QSize sizeHint() const override { return {rowWidth(), rowHeight()}; }
  QSize minimumSizeHint() const override {
    return {std::max(name_->minimumSizeHint().width(), tagsWidth()), rowHeight()};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return stacks(width) ? name_->sizeHint().height() + kLineSpacing + tagsHeight() : rowHeight();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  static constexpr int kSpacing = 8;
  static constexpr int kLineSpacing = 5;

  bool stacks(int width) const { return !tags_.isEmpty() && width < rowWidth(); }
  int tagsWidth() const {
    int width = 0;
    for (const QWidget* tag : tags_) width += (width ? kSpacing : 0) + tag->sizeHint().width();
    return width;
  }
  int tagsHeight() const {
    int height = 0;
    for (const QWidget* tag : tags_) height = std::max(height, tag->sizeHint().height());
    return height;
  }
  int rowWidth() const {
    return name_->sizeHint().width() + (tags_.isEmpty() ? 0 : kSpacing + tagsWidth());
  }
  int rowHeight() const { return std::max(name_->sizeHint().height(), tagsHeight()); }

  void place() {
    const bool stacked = stacks(width());
    setProperty("stacked", stacked);
    const int nameHeight = name_->sizeHint().height();
    const int nameWidth =
        std::min(name_->sizeHint().width(), stacked ? width() : width() - kSpacing - tagsWidth());
    const int rowTop = stacked ? 0 : (rowHeight() - nameHeight) / 2;
    name_->setGeometry(0, rowTop, std::max(nameWidth, 0), nameHeight);
    int x = stacked ? 0 : nameWidth + kSpacing;
    const int tagsTop = stacked ? nameHeight + kLineSpacing : 0;
    for (QWidget* tag : tags_) {
      const QSize size = tag->sizeHint();
      const int top = tagsTop + (stacked ? 0 : (rowHeight() - size.height()) / 2);
      tag->setGeometry(x, top, size.width(), size.height());
      x += size.width() + kSpacing;
    }
  }

  QLabel* name_;
  QList<QWidget*> tags_;
};

}  // namespace

ModelLibraryContent::ModelLibraryContent(core::AppViewModel& viewModel, Options options,
                                         QWidget* parent)
    : QScrollArea(parent),
      viewModel_(&core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      options_(options) {
  setObjectName(QStringLiteral("ModelLibraryContent"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setMinimumHeight(300);
  configureScrollChrome(*this, false);
  connect(viewModel_.data(), &core::AppViewModelBase::stateChanged, this,
          [this] { refreshIfChanged(); });
  // Fills, borders, inks and the accent are chosen when the cards are built: a new appearance
  // or theme builds them again.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    shown_.clear();
    rebuild();
  });
  // More cards once the list is scrolled to within a screenful of its end (or does not fill
  // its view).
  const auto extend = [this] {
    const QScrollBar* bar = verticalScrollBar();
    if (!pendingGrids_.isEmpty() && bar->value() >= bar->maximum() - bar->pageStep()) extendGrids();
  };
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, extend);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, extend] {
    restoreOffset(true);
    extend();
  });
  rebuild();
}

void ModelLibraryContent::extendGrids() {
  constexpr qsizetype kBatch = 24;
  qsizetype budget = kBatch;
  while (budget > 0 && !pendingGrids_.isEmpty()) {
    PendingGrid& pending = pendingGrids_.front();
    if (!pending.section) {
      pendingGrids_.removeFirst();
      continue;
    }
    for (; budget > 0 && pending.built < pending.entries.size(); ++pending.built, --budget) {
      const qsizetype i = pending.built;
      pending.grid->addWidget(card(pending.entries[i], gridAll_, pending.section),
                              static_cast<int>(i / 2), static_cast<int>(i % 2), Qt::AlignTop);
    }
    if (pending.built == pending.entries.size()) pendingGrids_.removeFirst();
  }
}

void ModelLibraryContent::setFocusedTask(std::optional<ModelLibraryTask> task) {
  if (task == options_.focusedTask) return;
  options_.focusedTask = task;
  rebuild();
}

void ModelLibraryContent::setSelectedEntryID(std::optional<QString> id) {
  if (id == selectedEntryID_) return;
  const std::optional<QString> previous = std::exchange(selectedEntryID_, std::move(id));
  if (!widget() || shown_.size() < 2) {
    rebuild();
    return;
  }
  // Only the highlight of the cards left and chosen changes: they are restyled in place, so the
  // list keeps its scroll position and its built cards. Cards still to build take the new one.
  shown_[1] = selectedEntryID_.value_or(QString());
  for (auto* card : widget()->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
    const QString cardID = card->property("entryID").toString();
    if (cardID == previous || cardID == selectedEntryID_) styleCard(*card);
  }
}

void ModelLibraryContent::styleCard(QWidget& card) const {
  const bool current = card.property("current").toBool();
  const bool highlighted = current || selectedEntryID_ == card.property("entryID").toString();
  card.setProperty("highlighted", highlighted);
  const bool light = currentColorScheme() == ColorScheme::light;
  const QColor fill = light ? withOpacity(Qt::white, highlighted ? 0.66 : 0.54)
                            : withOpacity(Qt::white, highlighted ? 0.05 : 0.03);
  const QColor border =
      current ? withOpacity(currentAccentColor(), 0.4)
              : (light ? withOpacity(Qt::black, 0.055) : withOpacity(Qt::white, 0.06));
  setContinuousSurface(card, 14, fill, border);
}

QList<ModelLibraryEntry> ModelLibraryContent::allEntries() const {
  if (!viewModel_ || (!cachedAllEntries_.isEmpty() && !entriesStale_)) return cachedAllEntries_;
  return libraryContentEntries(viewModel_->modelLibraryEntries());
}

void ModelLibraryContent::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  rebuild();
}

void ModelLibraryContent::refreshIfChanged() {
  if (!viewModel_) return;
  const quint64 reflected = std::exchange(reflectedRevision_, viewModel_->libraryRevision());
  // The cards show no download figures: a change of only those leaves them as they are, unless
  // the colour scheme changed since they were built.
  if (widget() && viewModel_->downloadTransferAfter(reflected) &&
      builtScheme_ == static_cast<int>(currentColorScheme())) {
    entriesStale_ = true;
    return;
  }
  QList<ModelLibraryEntry> entries = viewModel_->modelLibraryEntries();
  if (entries == source_ && !cachedAllEntries_.isEmpty()) {
    entriesStale_ = false;
    return;
  }
  rebuild(std::move(entries));
}

void ModelLibraryContent::rebuild() {
  if (viewModel_) rebuild(viewModel_->modelLibraryEntries());
}

void ModelLibraryContent::rebuild(QList<ModelLibraryEntry> entries) {
  if (!viewModel_) return;
  source_ = std::move(entries);
  cachedAllEntries_ = libraryContentEntries(source_);
  entriesStale_ = false;
  const QList<ModelLibraryEntry> all = allEntries();
  QStringList shown = shownTexts(all);
  if (widget() && shown == shown_) return;
  shown_ = std::move(shown);
  builtScheme_ = static_cast<int>(currentColorScheme());
  pendingGrids_.clear();
  gridAll_ = all;

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("ModelLibraryContentBody"));
  auto* column = new QVBoxLayout(content);
  column->setSpacing(14);
  if (all.isEmpty()) {
    column->setContentsMargins(0, 0, options_.trailingPadding, 0);
    column->addStretch();
    column->addWidget(emptyState(content));
    column->addStretch();
  } else {
    column->setContentsMargins(options_.horizontalPadding, 0, options_.trailingPadding,
                               options_.usesWideCardGrid ? 10 : 0);
    for (const SectionRow& row : kSections) {
      if (options_.focusedTask && *options_.focusedTask != row.task) continue;
      column->addWidget(section(row.task, entriesForTask(all, row.task), content));
    }
    column->addStretch();
  }
  // The new cards take the place of the old at the same scroll position: as many are built
  // as were, and the position comes back once the new body has its height.
  const int offset = verticalScrollBar()->value();
  const qsizetype built =
      widget() ? widget()->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).size() : 0;
  QWidget* old = takeWidget();
  setWidget(content);
  // No fill of its own (setWidget turns it on): the content lies on the card.
  content->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  if (old) old->deleteLater();
  extendGrids();
  while (!pendingGrids_.isEmpty() &&
         content->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).size() < built)
    extendGrids();
  restoredOffset_ = offset > 0 ? std::optional<int>(offset) : std::nullopt;
  restoreOffset(false);
}

void ModelLibraryContent::restoreOffset(bool laidOut) {
  if (!restoredOffset_) return;
  QScrollBar* bar = verticalScrollBar();
  // Before the new body is laid out, only a position the range already holds; after, the
  // nearest one a shorter list has.
  if (!laidOut && bar->maximum() < *restoredOffset_) return;
  bar->setValue(std::min(*std::exchange(restoredOffset_, std::nullopt), bar->maximum()));
}

QStringList ModelLibraryContent::shownTexts(const QList<ModelLibraryEntry>& all) const {
  const core::SidecarDisplayState& state = viewModel_->state();
  QStringList shown = {options_.focusedTask ? core::enumText(*options_.focusedTask) : QString(),
                       selectedEntryID_.value_or(QString()),
                       QString::number(static_cast<int>(currentColorScheme()))};
  if (all.isEmpty()) {
    const EmptyLibraryState empty = emptyLibraryState(state);
    shown << empty.title << empty.symbol << empty.message << empty.hint.value_or(QString());
    return shown;
  }
  for (const SectionRow& row : kSections) {
    if (options_.focusedTask && *options_.focusedTask != row.task) continue;
    shown << QString::fromLatin1(row.titleKey);
    for (const ModelLibraryEntry& entry : entriesForTask(all, row.task)) {
      const LibraryCardStatus status = cardStatus(
          entry, all, state, viewModel_->isRuntimeInstallInFlight(entry.runtimeManagement));
      // The inputs of the tag, subtitle and language texts rather than the texts: looking the
      // labels up for every entry on every catalogue change costs more than the rest.
      const std::optional<QString> tagRef = preferredVariantRef(entry, state);
      QString tagName;
      for (const core::ModelVariant& variant : entry.variants) {
        if (tagRef && variant.modelRef == *tagRef) tagName = variant.displayName;
      }
      shown << entry.id() << entry.displayName << tagRef.value_or(QString()) << tagName
            << QString::number(isCurrentSelection(entry, state))
            << entry.languages.join(QLatin1Char(',')) << status.text
            << QString::number(static_cast<int>(status.color)) << status.detail.value_or(QString())
            << QString::number(entry.variants.size());
    }
  }
  return shown;
}

QWidget* ModelLibraryContent::section(ModelLibraryTask task,
                                      const QList<ModelLibraryEntry>& entries, QWidget* parent) {
  const SectionRow* row = nullptr;
  for (const SectionRow& candidate : kSections) {
    if (candidate.task == task) row = &candidate;
  }
  auto* section = new QWidget(parent);
  section->setObjectName(QStringLiteral("ModelLibrarySection:") + core::enumText(task));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* icon = new QLabel(section);
  icon->setPixmap(
      symbolPixmap(QString::fromLatin1(row->symbol), 13, currentAccentColor(), QFont::DemiBold));
  header->addWidget(icon);
  // The system font for the rounded design (no rounded face ships: platform limit).
  auto* title = kitTextLabel(localizedString(row->titleKey), 15, QFont::DemiBold,
                             tones::labelText(currentColorScheme()), section);
  title->setObjectName(QStringLiteral("ModelLibrarySectionTitle"));
  header->addWidget(title);
  header->addStretch();
  column->addLayout(header);

  const QList<ModelLibraryEntry> all = allEntries();
  if (entries.isEmpty()) {
    auto* none = kitTextLabel(localizedString("model_library.label.no_category_models"), 13,
                              QFont::Medium, tones::secondaryText(currentColorScheme()), section);
    none->setContentsMargins(0, 6, 0, 6);
    column->addWidget(none);
  } else if (entries.size() >= 2 && options_.usesWideCardGrid) {
    auto* grid = new QGridLayout();
    // Each card sits 1 in from its cell's sides, past its outline: 1 at the column's edges and
    // 10 + 2 between two cards.
    grid->setContentsMargins(1, 0, 1, 0);
    grid->setHorizontalSpacing(10 + 2);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    pendingGrids_.append({section, grid, entries, 0});
    column->addLayout(grid);
  } else {
    auto* cards = new QVBoxLayout();
    cards->setContentsMargins(1, 0, 1, 0);
    cards->setSpacing(column->spacing());
    for (const ModelLibraryEntry& entry : entries) cards->addWidget(card(entry, all, section));
    column->addLayout(cards);
  }
  return section;
}

QWidget* ModelLibraryContent::card(const ModelLibraryEntry& entry,
                                   const QList<ModelLibraryEntry>& all, QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_->state();
  const QString id = entry.id();
  const bool current = isCurrentSelection(entry, state);
  const auto select = [this, id] { Q_EMIT entrySelected(id); };

  auto* card = new EntryCard(select, parent);
  card->setObjectName(QStringLiteral("ModelLibraryCard"));
  card->setProperty("entryID", id);
  card->setProperty("current", current);
  card->setStyleSheet(QStringLiteral("#ModelLibraryCard { border: 1px solid transparent; }"));
  styleCard(*card);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(15, 15, 15, 15);
  row->setSpacing(14);
  // At least 94 points high in the grid, taller when the title and its tags need it (a minimum
  // set on the card itself would hold it at 94 and squeeze its lines).
  if (options_.usesWideCardGrid) row->addStrut(94 - 2 * 15);

  auto* tile = new QLabel(card);
  tile->setFixedSize(52, 52);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(
      symbolPixmap(taskPresentation(entry.task).symbolName, 20, Qt::white, QFont::Bold));
  setContinuousSurface(*tile, 14, taskTileColor(entry.task), Qt::transparent);
  row->addWidget(tile);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  // The system font for the rounded design (no rounded face ships: platform limit).
  auto* name =
      kitElidingLabel(entry.displayName, 16, QFont::Bold,
                      withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.94), card);
  name->setObjectName(QStringLiteral("cardName"));
  QList<QWidget*> tags;
  if (const std::optional<QString> tag = variantTagText(entry, state)) {
    auto* tagLabel = capsuleTagLabel(
        *tag, current ? currentAccentColor() : tones::secondaryText(currentColorScheme()), card);
    tagLabel->setObjectName(QStringLiteral("cardVariantTag"));
    tags.append(tagLabel);
  }
  if (current) {
    auto* currentTag = capsuleTagLabel(QStringLiteral("model_library.status.current_selection"),
                                       currentAccentColor(), card);
    currentTag->setObjectName(QStringLiteral("cardCurrentTag"));
    tags.append(currentTag);
  }
  texts->addWidget(new CardTitleLine(name, std::move(tags), card));

  const QString subtitle = shortPresentationTitleKey(entry).value_or(
      languageSummary(entry).value_or(modelLibraryTaskLabel(entry.task)));
  auto* subtitleLabel = kitElidingLabel(subtitle, 13, QFont::Medium,
                                        tones::secondaryText(currentColorScheme()), card);
  subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
  texts->addWidget(subtitleLabel);

  const LibraryCardStatus status =
      cardStatus(entry, all, state, viewModel_->isRuntimeInstallInFlight(entry.runtimeManagement));
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(10);
  auto* statusText =
      kitElidingLabel(status.text, 12, QFont::DemiBold, libraryStatusColor(status.color), card);
  statusText->setObjectName(QStringLiteral("cardStatus"));
  statusLine->addWidget(statusText);
  auto* variantCount =
      kitTextLabel(QString::number(entry.variants.size()) + QLatin1Char(' ') +
                       localizedString(QStringLiteral("model_library.label.variants")),
                   12, QFont::Medium, tones::secondaryText(currentColorScheme()), card);
  variantCount->setObjectName(QStringLiteral("cardVariantCount"));
  statusLine->addWidget(variantCount);
  if (status.detail) {
    auto* detail = kitElidingLabel(*status.detail, 12, QFont::Medium,
                                   tones::secondaryText(currentColorScheme()), card);
    detail->setObjectName(QStringLiteral("cardDetail"));
    statusLine->addWidget(detail);
  }
  statusLine->addStretch();
  texts->addLayout(statusLine);
  row->addLayout(texts, 1);

  auto* chevron = new ChevronButton(card);
  chevron->setObjectName(QStringLiteral("cardChevron"));
  chevron->setFlat(true);
  chevron->setCursor(Qt::PointingHandCursor);
  chevron->setFixedSize(30, 30);
  chevron->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  auto* chevronTile = iconTile(QStringLiteral("chevron.right"), chevron);
  chevronTile->setObjectName(QStringLiteral("cardChevronTile"));
  chevronTile->setAttribute(Qt::WA_TransparentForMouseEvents);
  OndaraHoverEffect::apply(*chevron, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  connect(chevron, &QPushButton::clicked, card, select);
  row->addWidget(chevron);
  return card;
}

QWidget* ModelLibraryContent::emptyState(QWidget* parent) {
  const EmptyLibraryState empty = emptyLibraryState(viewModel_->state());
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("ModelLibraryEmptyState"));
  holder->setMinimumHeight(360);
  auto* outer = new QVBoxLayout(holder);
  const int inset = std::max(8, options_.horizontalPadding);
  // At least 32 of flexible space above and below the card, which keeps its natural height.
  outer->setContentsMargins(inset, 0, inset, 0);
  outer->addSpacing(32);
  outer->addStretch(1);
  auto* card = new QFrame(holder);
  card->setObjectName(QStringLiteral("emptyCard"));
  // At most 560 inside its 20 of padding.
  card->setMaximumWidth(560 + 2 * 20);
  const QColor ink = adaptiveForegroundColor(currentColorScheme());
  card->setStyleSheet(QStringLiteral("#emptyCard { border: 1px solid transparent; }"));
  setContinuousSurface(*card, 14,
                       withOpacity(ink, currentColorScheme() == ColorScheme::light ? 0.04 : 0.03),
                       withOpacity(ink, 0.08));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  auto* titleRow = new QHBoxLayout();
  auto* icon = new QLabel(card);
  icon->setPixmap(symbolPixmap(empty.symbol, 15, currentAccentColor(), QFont::DemiBold));
  titleRow->addWidget(icon);
  // The system font for the rounded design (no rounded face ships: platform limit).
  auto* title = kitTextLabel(empty.title, 18, QFont::Bold, withOpacity(ink, 0.94), card);
  title->setObjectName(QStringLiteral("emptyTitle"));
  titleRow->addWidget(title);
  titleRow->addStretch();
  column->addLayout(titleRow);
  auto* message = kitTextLabel(empty.message, 14, QFont::Medium,
                               tones::secondaryText(currentColorScheme()), card, true);
  message->setObjectName(QStringLiteral("emptyMessage"));
  column->addWidget(message);
  if (empty.hint) {
    auto* hint =
        kitTextLabel(*empty.hint, 12, QFont::Medium,
                     withOpacity(tones::secondaryText(currentColorScheme()), 0.72), card, true);
    hint->setObjectName(QStringLiteral("emptyHint"));
    column->addWidget(hint);
  }
  // The card takes the row's width up to its maximum, centred: the spaces either side share
  // what is left. Its own row, not an alignment, places it: an aligned item is given the
  // height its text needs at the full width, so a message that wraps at the card's narrower
  // width would be cut.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* cardRow = new QHBoxLayout();
  cardRow->setContentsMargins(0, 0, 0, 0);
  cardRow->setSpacing(0);
  cardRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  cardRow->addWidget(card, 1);
  cardRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  outer->addLayout(cardRow);
  outer->addStretch(1);
  outer->addSpacing(32);
  return holder;
}

}  // namespace ondara::app
