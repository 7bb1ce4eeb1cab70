/*
 * Keeps the storage page's dialogs in step with the flags and the query held by StorageActions.
 * The actions' change signal leads to a sync, which compares that state with the sheets now open,
 * then builds, opens or closes what differs. Buttons inside the sheets write to the actions and
 * leave the closing to the next sync. A sheet that ends by itself, say with Escape, reports back
 * through its finished signal, so state and screen agree again.
 */
#include "app/settings/storage_sheets.hpp"

#include <QBoxLayout>
#include <QLabel>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using Confirmation = StorageActions::Confirmation;

// A card text in the colour `color` gives for the appearance shown, now and after changes
// (the label's own colour when none).
QLabel* cardText(const QString& text, int pointSize, QFont::Weight weight, QColor (*color)(),
                 QWidget* parent) {
  // Plain text keeps a translated string with angle brackets from being read as markup.
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(kitFont(label->font(), pointSize, weight));
  if (color) {
    const auto paint = [label, color] { setTextColor(*label, color()); };
    paint();
    // The label is the connection's context, so the repainting ends with the label and the
    // captured pointer is not used after it.
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, paint);
  }
  return label;
}

// The three colours are functions so that cardText can ask again after an appearance change; a
// stored QColor would keep the old tone.
QColor cardOrange() { return withOpacity(system_colors::orange(), 0.92); }
QColor cardRed() { return system_colors::red(); }
QColor cardSecondary() { return tones::secondaryText(currentColorScheme()); }
// The statistics line of the unreferenced-files card; none without a count.
std::optional<QString> unreferencedStats(const SettingsDiskCensus& census) {
  // A missing count drops the line, but a count of 0 keeps it. Missing bytes count as 0: 3 files
  // without a byte total show the fixed zero-size text, as does any total below 1.
  if (!census.unreferencedArtifactFileCount) return std::nullopt;
  const qint64 bytes = census.unreferencedArtifactBytes.value_or(0);
  const QString size =
      bytes < 1 ? localizedString("status.info.text_0_kb") : formattedByteCount(bytes);
  return localizedCountFormat(QStringLiteral("settings.confirmation.unreferenced.stats"),
                              *census.unreferencedArtifactFileCount, size);
}

}  // namespace

StorageSheets::StorageSheets(StorageActions& actions, core::AppViewModel& viewModel,
                             ShellState& shellState, QWidget& host)
    : QObject(&host),
      actions_(actions),
      viewModel_(&core::viewModelPart<core::AppViewModelBase>(viewModel)),
      shellState_(shellState),
      host_(host) {
  // Nothing is synced here: state set before construction shows at the next change or at a direct
  // call of sync.
  connect(&actions_, &StorageActions::changed, this, &StorageSheets::sync);
}

StorageSheets::~StorageSheets() {
  // The sheets are given the host's window, not this object, so its end would not take them along.
  // They are deleted at once because their callbacks hold `this`. A sheet the window has already
  // destroyed reads as null and is passed over.
  for (QPointer<QDialog>* sheet :
       {&clearTemporary_, &clearUnreferenced_, &clearLocalData_, &auditCenter_}) {
    if (*sheet) delete sheet->data();
  }
}

QPointer<QDialog>& StorageSheets::slot(Confirmation which) {
  switch (which) {
    case Confirmation::clearTemporary:
      return clearTemporary_;
    case Confirmation::clearUnreferenced:
      return clearUnreferenced_;
    case Confirmation::clearLocalData:
      // Leaves the switch for the shared return below, which gives the function a result on every
      // path.
      break;
  }
  return clearLocalData_;
}

QDialog* StorageSheets::confirmation(Confirmation which) const {
  // The cast only lets a const caller reuse the lookup; the slot is read and its pointer copied
  // out.
  return const_cast<StorageSheets*>(this)->slot(which);
}

void StorageSheets::sync() {
  for (const Confirmation which : {Confirmation::clearTemporary, Confirmation::clearUnreferenced,
                                   Confirmation::clearLocalData}) {
    QPointer<QDialog>& sheet = slot(which);
    const bool wanted = actions_.isShowingConfirmation(which);
    // A sheet already open is left alone, so repeated syncs neither rebuild nor reopen it.
    if (wanted && !sheet) {
      sheet = makeConfirmation(which);
      sheet->open();
    } else if (!wanted && sheet) {
      QDialog* old = sheet;
      // Emptied before the close, so that a sync nested in the closing finds no sheet here and
      // does not close it twice.
      sheet.clear();
      old->close();
      // Deferred because the sync may run inside a click on one of this sheet's own buttons, which
      // must survive until its handler returns.
      old->deleteLater();
    }
  }
  syncAuditCenter();
}

// Builds the card without opening it: the switch fills the text column and picks the confirm
// button's title and role, and the rest is common to the three cards.
QDialog* StorageSheets::makeConfirmation(Confirmation which) {
  const ModalCardSheet made = makeModalCardSheet(host_.window(), 480, 320);
  QDialog* sheet = made.sheet;
  AppModalCard* card = made.card;
  QVBoxLayout* layout = made.content;
  auto* top = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  QString confirmTitle;
  ModalActionRole role = ModalActionRole::primary;
  // Titles in the system font: Linux desktops ship no rounded design of it.
  const auto title = [&](const char* k) {
    auto* label = cardText(localizedString(k), 22, QFont::Bold, nullptr, card);
    texts->addWidget(label);
  };
  switch (which) {
    case Confirmation::clearTemporary:
      sheet->setObjectName(QStringLiteral("ClearTemporaryConfirmation"));
      texts->setSpacing(6);
      title("settings.confirmation.temp.action");
      texts->addWidget(cardText(localizedString("settings.confirmation.temp.description"), 13,
                                QFont::Medium, cardSecondary, card));
      texts->addWidget(cardText(localizedString("settings.label.still_rely_on"), 13,
                                QFont::DemiBold, cardOrange, card));
      confirmTitle = localizedString("settings.storage.cleanup.clear_temporary");
      break;
    case Confirmation::clearUnreferenced: {
      sheet->setObjectName(QStringLiteral("ClearUnreferencedConfirmation"));
      texts->setSpacing(6);
      title("settings.confirmation.unreferenced.action");
      texts->addWidget(cardText(localizedString("settings.confirmation.unreferenced.description"),
                                13, QFont::Medium, cardSecondary, card));
      // The census is read once, while the card is built; a refresh that ends while the card is
      // open does not alter this line.
      if (const auto stats = unreferencedStats(actions_.diskCensus())) {
        auto* line = cardText(*stats, 13, QFont::DemiBold, cardOrange, card);
        line->setObjectName(QStringLiteral("UnreferencedStatistics"));
        texts->addWidget(line);
      }
      texts->addWidget(cardText(localizedString("settings.confirmation.temp.note"), 13, QFont::Bold,
                                cardRed, card));
      confirmTitle = localizedString("settings.storage.cleanup.clear_unreferenced");
      break;
    }
    case Confirmation::clearLocalData:
      sheet->setObjectName(QStringLiteral("ClearLocalDataConfirmation"));
      texts->setSpacing(8);
      {
        // A red label: the warning symbol before the title, both 22 bold.
        auto* label = cardText(localizedString("settings.confirmation.clear.action"), 22,
                               QFont::Bold, cardRed, card);
        label->setObjectName(QStringLiteral("ClearLocalDataTitle"));
        auto* mark = new QLabel(card);
        // The colour is baked into the pixmap, so the symbol has to be drawn again for each
        // appearance.
        const auto paintMark = [mark] {
          mark->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                       designPixelSize(22), cardRed(), QFont::Bold));
        };
        paintMark();
        connect(&AppearanceContext::shared(), &AppearanceContext::changed, mark, paintMark);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(mark, 0, Qt::AlignVCenter);
        row->addWidget(label, 1);
        texts->addLayout(row);
      }
      texts->addWidget(cardText(localizedString("settings.confirmation.clear.description"), 13,
                                QFont::Medium, cardSecondary, card));
      texts->addWidget(cardText(localizedString("settings.storage.danger.keeps_cache"), 13,
                                QFont::Medium, cardSecondary, card));
      texts->addWidget(cardText(localizedString("settings.confirmation.temp.note"), 13, QFont::Bold,
                                cardRed, card));
      confirmTitle = localizedString("settings.storage.danger.clear_all");
      // The other two cards keep the primary role set above.
      role = ModalActionRole::danger;
      break;
  }
  top->addLayout(texts, 1);
  top->addWidget(new AppModalDismissControl(
                     [this, which] { actions_.setShowingConfirmation(which, false); }, card),
                 0, Qt::AlignTop);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addWidget(new AppModalActionButton(
      localizedString("settings.label.cancel"), ModalActionRole::secondary,
      [this, which] { actions_.setShowingConfirmation(which, false); }, card));
  auto* confirm = new AppModalActionButton(
      confirmTitle, role, [this, which] { actions_.confirm(which); }, card);
  confirm->setObjectName(QStringLiteral("StorageConfirm"));
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  // Covers an end that did not come from the state. Without it the flag would stay set beside a
  // hidden sheet, and sync would see nothing to do. When sync itself closes the sheet the flag is
  // already off, so nothing is written.
  connect(sheet, &QDialog::finished, this, [this, which] {
    if (actions_.isShowingConfirmation(which)) actions_.setShowingConfirmation(which, false);
  });
  return sheet;
}

void StorageSheets::syncAuditCenter() {
  const auto& query = actions_.auditCenterQuery();
  // Equal queries are not enough: the sheet must also exist exactly when a query does. With the
  // same query but its sheet gone, the check fails and a new one is built.
  if (query == shownQuery_ && (auditCenter_ != nullptr) == query.has_value()) return;
  if (auditCenter_) {
    QDialog* old = auditCenter_;
    // The finished handler below compares against this pointer. Were it still set while query A
    // gives way to query B, closing A's sheet would erase B.
    auditCenter_.clear();
    old->close();
    old->deleteLater();
  }
  shownQuery_ = query;
  if (!query || !viewModel_) return;
  AuditCenterOverlay::Services services;
  // The shell state is held weakly, so a notice sent after its end is dropped.
  services.showNotice = [shell = QPointer<ShellState>(&shellState_)](
                            const QString& message, OndaraAppNotice::Style style,
                            std::optional<double> seconds) {
    if (shell) shell->showNotice(message, style, seconds);
  };
  // The close callback only clears the query; the sheet itself goes in the sync that follows.
  auto* sheet = new AuditCenterOverlay(
      viewModel_->viewModel(), *query, [this] { actions_.setAuditCenterQuery(std::nullopt); },
      [](const QString&) {}, std::move(services), host_.window());
  sheet->resize(980, 760);
  auditCenter_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Only the current sheet may clear the query; one already replaced is ignored.
    if (auditCenter_ == sheet) actions_.setAuditCenterQuery(std::nullopt);
  });
  sheet->open();
}

}  // namespace ondara::app
