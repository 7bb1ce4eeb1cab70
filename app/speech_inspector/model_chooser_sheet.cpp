#include "app/speech_inspector/model_chooser_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::ModelLibraryEntry;
using core::ModelVariant;

QColor chooserStatusColor(StatusColor color) {
  switch (color) {
    case StatusColor::green:
      return QColor(52, 199, 89);
    case StatusColor::red:
      return QColor(255, 59, 48);
    case StatusColor::orange:
      break;
  }
  return QColor(255, 149, 0);
}

QLabel* coloredLabel(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent, true);
  setTextColor(*label, color);
  return label;
}

// A status text after a dot in its colour, both added to `line`.
QLabel* statusText(const QString& text, const QColor& color, QBoxLayout& line, QWidget* parent) {
  auto* dot = symbolMark(QStringLiteral("circle.fill"), 8, color, parent);
  line.addWidget(dot, 0, Qt::AlignVCenter);
  QLabel* label = coloredLabel(text, color, parent);
  line.addWidget(label);
  return label;
}

QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = plainTextLabel(localizedString(text), parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; "
                                      "padding: 2px 7px; }")
                           .arg(styleSheetColor(color), styleSheetColor(withOpacity(color, 0.14))));
  return label;
}

}  // namespace

void setViewModelLibraryActions(ModelChooserSheetInputs& inputs, core::AppViewModel& viewModel) {
  core::AppViewModel* vm = &viewModel;
  inputs.variantDownload = [vm](const ModelLibraryEntry& entry, const ModelVariant& variant) {
    startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).downloadLibraryModel(
        entry, variant.modelRef));
  };
  inputs.variantCancelDownload = [vm](const ModelLibraryEntry&, const ModelVariant& variant) {
    if (variant.download)
      startDetached(
          core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).cancelLibraryModelDownload(
              *variant.download));
  };
  inputs.runtimeInstall = [vm](const ModelLibraryEntry& entry) {
    startDetached(
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).installLibraryModelRuntime(
            entry));
  };
  inputs.runtimeInstallJob = [vm](const std::optional<QString>& capabilityID) {
    return core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).runtimeInstallJob(
        capabilityID);
  };
  inputs.variantClearCache = [vm](const ModelLibraryEntry&, const ModelVariant& variant) {
    startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).clearLibraryModelCache(
        variant.modelRef));
  };
}

VariantRowControl variantRowControl(const ModelCardLabels& labels, const ModelVariant& variant,
                                    bool hasRuntimeInstallAction) {
  const VariantRowState state = labels.variantRowState(variant);
  const bool canInstall = labels.canInstallRuntime(variant.status);
  if (state.downloading) return VariantRowControl::progressAndCancel;
  if (state.downloadFailed) return VariantRowControl::retry;
  if (labels.isRuntimeInstallInFlight() && canInstall) return VariantRowControl::installingBadge;
  if (canInstall && hasRuntimeInstallAction) return VariantRowControl::installRuntime;
  if (state.mayBeUsed) return VariantRowControl::use;
  return VariantRowControl::download;
}

ModelChooserSheet::ModelChooserSheet(ModelChooserSheetInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("ModelChooserSheet"));
  useSheetFrame(*this);
  setMinimumSize(560, 520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  auto* header = new QHBoxLayout();
  header->setSpacing(18);
  QLabel* title = plainTextLabel(localizedString(inputs_.title), this, false);
  title->setObjectName(QStringLiteral("chooserTitle"));
  title->setFont(kitFont(title->font(), 24, QFont::Bold));
  header->addWidget(title);
  header->addStretch(1);
  auto* dismiss = new QPushButton(this);
  dismiss->setObjectName(QStringLiteral("chooserDismiss"));
  dismiss->setIcon(symbolIcon(QStringLiteral("xmark")));
  nameSymbolButton(*dismiss, localizedString(QStringLiteral("alert.action.close")));
  dismiss->setFlat(true);
  dismiss->setCursor(Qt::PointingHandCursor);
  connect(dismiss, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(dismiss, 0, Qt::AlignTop);
  column->addLayout(header);
  column->addWidget(hairlineRule(this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* list = new QWidget(scroll);
  cards_ = new QVBoxLayout(list);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(12);
  cards_->setAlignment(Qt::AlignTop);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  rebuild();
}

void ModelChooserSheet::setInputs(ModelChooserSheetInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

void ModelChooserSheet::setExpanded(const QString& entryID, bool expanded) {
  if (expanded == expanded_.contains(entryID)) return;
  if (expanded) {
    expanded_.insert(entryID);
  } else {
    expanded_.remove(entryID);
  }
  rebuild();
}

void ModelChooserSheet::rebuild() {
  clearLayout(*cards_);
  for (const ModelLibraryEntry& entry : inputs_.models) cards_->addWidget(makeCard(entry));
}

QWidget* ModelChooserSheet::makeCard(const ModelLibraryEntry& entry) {
  ModelCardInputs cardInputs;
  cardInputs.entry = entry;
  cardInputs.isCurrentModel = inputs_.currentModelID && *inputs_.currentModelID == entry.modelID;
  if (cardInputs.isCurrentModel) cardInputs.currentVariantRef = inputs_.currentVariantRef;
  if (inputs_.runtimeInstallJob && entry.runtimeManagement) {
    cardInputs.runtimeInstallJob = inputs_.runtimeInstallJob(entry.runtimeManagement->capabilityID);
  }
  const ModelCardLabels labels(std::move(cardInputs));
  const QColor selection = modelChooserSelectionAccent();
  const ColorScheme scheme = AppearanceContext::shared().scheme();

  auto* card = new InspectorCard();
  card->setObjectName(QStringLiteral("ModelCard:") + entry.id());
  const bool expanded = expanded_.contains(entry.id());

  auto* header = new QPushButton(card);
  header->setObjectName(QStringLiteral("cardHeader"));
  header->setFlat(true);
  header->setCursor(Qt::PointingHandCursor);
  header->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  const TaskPresentation task = taskPresentation(entry.task);
  auto* tile = new QLabel(header);
  tile->setFixedSize(52, 52);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(symbolPixmap(task.symbolName, 20, Qt::white));
  tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                          .arg(styleSheetColor(task.tileColor)));
  row->addWidget(tile);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* titleLine = new QHBoxLayout();
  titleLine->setSpacing(8);
  QLabel* name = plainTextLabel(entry.displayName, header, false);
  name->setFont(kitFont(name->font(), 15, QFont::Bold));
  setTextColor(*name, tones::strongText(scheme));
  titleLine->addWidget(name);
  titleLine->addWidget(badge(task.badgeText, tones::mutedText(scheme), header));
  if (auto variantBadge = labels.headerVariantBadgeText()) {
    titleLine->addWidget(
        badge(*variantBadge, labels.inputs().isCurrentModel ? selection : tones::mutedText(scheme),
              header));
  }
  if (labels.inputs().isCurrentModel) {
    titleLine->addWidget(badge(QStringLiteral("inspector.model_chooser.label.current_selection"),
                               selection, header));
  }
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(10);
  const core::ModelStatus status = labels.cardStatus();
  statusText(localizedString(modelStatusTextKey(status)),
             chooserStatusColor(modelStatusColor(status)), *statusLine, header)
      ->setObjectName(QStringLiteral("cardStatus"));
  statusLine->addWidget(coloredLabel(labels.variantCountText(), tones::mutedText(scheme), header));
  statusLine->addStretch(1);
  texts->addLayout(statusLine);
  row->addLayout(texts, 1);
  auto* chevron = new QLabel(header);
  chevron->setPixmap(
      symbolPixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 12,
                   tones::mutedText(scheme)));
  row->addWidget(chevron);
  header->setMinimumHeight(56);
  const QString id = entry.id();
  connect(header, &QPushButton::clicked, this,
          [this, id] { setExpanded(id, !expanded_.contains(id)); });
  card->content().addWidget(header);
  if (!expanded) return card;

  const core::ModelLibraryFamilyPresentation family = entry.familyPresentation();
  if (!family.recommendation.isEmpty()) {
    card->content().addWidget(plainTextLabel(localizedString(family.recommendation), card));
  }
  auto* facts = new QVBoxLayout();
  const std::pair<const char*, QString> rows[] = {
      {"inspector.model_chooser.field.languages", labels.languagesSummary()},
      {"inspector.model_chooser.field.best_for", localizedString(family.bestFor)},
      {"inspector.model_chooser.field.features", localizedString(family.features)},
  };
  for (const auto& [key, value] : rows) {
    auto* line = new QHBoxLayout();
    line->setSpacing(16);
    QLabel* label =
        coloredLabel(localizedString(QString::fromLatin1(key)), tones::mutedText(scheme), card);
    label->setFixedWidth(76);
    line->addWidget(label, 0, Qt::AlignTop);
    line->addWidget(plainTextLabel(value, card), 1);
    facts->addLayout(line);
  }
  card->content().addLayout(facts);
  for (const ModelVariant& variant : entry.variants) {
    card->content().addWidget(makeVariantRow(labels, variant, card));
  }
  return card;
}

QWidget* ModelChooserSheet::makeVariantRow(const ModelCardLabels& labels,
                                           const ModelVariant& variant, QWidget* parent) {
  const ModelLibraryEntry entry = labels.inputs().entry;
  const VariantRowState state = labels.variantRowState(variant);
  auto* rowWidget = new QWidget(parent);
  rowWidget->setObjectName(state.isCurrentVariant ? QStringLiteral("CurrentVariantRow")
                                                  : QStringLiteral("VariantRow"));
  rowWidget->setProperty("variantRef", variant.modelRef);
  if (state.isCurrentVariant) {
    rowWidget->setAttribute(Qt::WA_StyledBackground);
    rowWidget->setStyleSheet(
        QStringLiteral("#CurrentVariantRow { background: %1; border-radius: 8px; }")
            .arg(styleSheetColor(withOpacity(modelChooserSelectionAccent(), 0.08))));
  }
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  QLabel* label = plainTextLabel(labels.variantLabel(variant), rowWidget, false);
  label->setFont(kitFont(label->font(), 13, QFont::DemiBold));
  texts->addWidget(label);
  const VariantStatusLine line = labels.variantStatusLine(variant);
  QString status = line.text;
  if (line.showsCurrentSelection) {
    status += QLatin1Char(' ') +
              localizedString(QStringLiteral("inspector.model_chooser.separator.bullet")) +
              QLatin1Char(' ') +
              localizedString(QStringLiteral("inspector.model_chooser.label.current_selection"));
  }
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(6);
  statusText(status, chooserStatusColor(line.textColor), *statusLine, rowWidget)
      ->setObjectName(QStringLiteral("variantStatus"));
  statusLine->addStretch(1);
  texts->addLayout(statusLine);
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  for (const auto& summary :
       {labels.variantSizeSummary(variant), labels.variantDetailSummary(variant)}) {
    if (summary) texts->addWidget(coloredLabel(*summary, tones::mutedText(scheme), rowWidget));
  }
  row->addLayout(texts, 1);

  auto addControl = [&](const char* key, ModalActionRole role, std::function<void()> action,
                        bool enabled = true) {
    auto* control = new AppModalCompactActionControl(localizedString(QString::fromLatin1(key)),
                                                     role, std::move(action), rowWidget);
    control->setObjectName(QString::fromLatin1(key));
    control->setEnabled(enabled);
    control->setCursor(Qt::PointingHandCursor);
    row->addWidget(control);
  };
  const auto call = [&entry, &variant](const auto& action) {
    return [action, entry, variant] {
      if (action) action(entry, variant);
    };
  };
  switch (variantRowControl(labels, variant, static_cast<bool>(inputs_.runtimeInstall))) {
    case VariantRowControl::progressAndCancel: {
      auto* bar = new QProgressBar(rowWidget);
      bar->setFixedWidth(80);
      bar->setRange(0, 1000);
      bar->setTextVisible(false);
      bar->setValue(static_cast<int>(downloadProgressFraction(*variant.download) * 1000));
      row->addWidget(bar);
      addControl("inspector.model_chooser.action.cancel", ModalActionRole::danger,
                 call(inputs_.variantCancelDownload));
      break;
    }
    case VariantRowControl::retry:
      addControl("inspector.model_chooser.action.retry", ModalActionRole::secondary,
                 call(inputs_.variantDownload));
      break;
    case VariantRowControl::installingBadge:
      row->addWidget(
          coloredLabel(localizedString(QStringLiteral("model_library.status.installing_runtime")),
                       modelChooserSelectionAccent(), rowWidget));
      break;
    case VariantRowControl::installRuntime:
      addControl("model_library.action.install_runtime", ModalActionRole::secondary,
                 [action = inputs_.runtimeInstall, entry] { action(entry); });
      break;
    case VariantRowControl::use: {
      const bool current = state.isCurrentVariant;
      std::function<void()> use;
      if (inputs_.allowsVariantSelection) {
        use = call(inputs_.variantSelection);
      } else {
        use = [action = inputs_.primarySelection, entry] {
          if (action) action(entry);
        };
      }
      addControl(current ? "inspector.model_chooser.label.current_selection"
                         : "inspector.model_chooser.action.use",
                 ModalActionRole::secondary, std::move(use), !current);
      break;
    }
    case VariantRowControl::download:
      if (variant.hasBrokenCache && inputs_.variantClearCache) {
        addControl("inspector.model_chooser.action.clear_cache", ModalActionRole::danger,
                   call(inputs_.variantClearCache));
      }
      addControl("inspector.model_chooser.action.download", ModalActionRole::secondary,
                 call(inputs_.variantDownload));
      break;
  }
  return rowWidget;
}

}  // namespace ondara::app
