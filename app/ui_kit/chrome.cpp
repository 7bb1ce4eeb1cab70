#include "app/ui_kit/chrome.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QPushButton* button(const QString& text, const std::function<void()>& action, QWidget* parent) {
  auto* result = new QPushButton(text, parent);
  QObject::connect(result, &QPushButton::clicked, parent, [action] {
    if (action) action();
  });
  return result;
}

QString primaryActionKey(const OndaraAppAlert::Action& action) {
  switch (action.kind) {
    case OndaraAppAlert::Action::Kind::openModelLibrary:
      return QStringLiteral("alert.action.open_model_library");
    case OndaraAppAlert::Action::Kind::installRuntime:
      return QStringLiteral("model_library.action.install_runtime");
    case OndaraAppAlert::Action::Kind::openTextAISettings:
      return QStringLiteral("alert.action.open_text_ai_settings");
    case OndaraAppAlert::Action::Kind::openLogs:
      return QStringLiteral("alert.action.open_logs");
  }
  return {};
}

QString noticeColor(OndaraAppNotice::Style style) {
  switch (style) {
    case OndaraAppNotice::Style::success:
      return QStringLiteral("#2f9e5b");
    case OndaraAppNotice::Style::info:
      return QStringLiteral("#3a78d8");
    case OndaraAppNotice::Style::warning:
      return QStringLiteral("#d98a1c");
    case OndaraAppNotice::Style::error:
      return QStringLiteral("#d9434b");
  }
  return {};
}

}  // namespace

ProductSidebarView::ProductSidebarView(ShellState& shellState, QWidget* parent)
    : QFrame(parent), shellState_(shellState) {
  setObjectName(QStringLiteral("ProductSidebarView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 14, 10, 14);
  auto* brand = plainLabel(localizedString(QStringLiteral("app.name")), this);
  QFont brandFont = brand->font();
  brandFont.setBold(true);
  brandFont.setPointSizeF(brandFont.pointSizeF() * 1.4);
  brand->setFont(brandFont);
  layout->addWidget(brand);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSpacing(3);
  for (const auto module : allProductShellModules()) {
    auto* item = new QListWidgetItem(localizedString(titleKey(module)), list_);
    item->setData(Qt::UserRole, static_cast<int>(module));
    item->setToolTip(localizedString(tipKey(module)));
  }
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    choose(static_cast<ProductShellModule>(item->data(Qt::UserRole).toInt()));
  });
  layout->addWidget(list_, 1);
  collapse_ = button(
      localizedString(QStringLiteral("shell.sidebar.collapse")),
      [this] { shellState_.setSidebarCollapsed(!shellState_.isSidebarCollapsed()); }, this);
  collapse_->setFlat(true);
  layout->addWidget(collapse_);
  connect(&shellState_, &ShellState::selectedModuleChanged, this, [this] { follow(); });
  connect(&shellState_, &ShellState::isSidebarCollapsedChanged, this, [this] { follow(); });
  follow();
}

void ProductSidebarView::choose(ProductShellModule module) {
  shellState_.setSelectedModule(module);
  shellState_.commitModuleSelection();
}

void ProductSidebarView::follow() {
  const int row = static_cast<int>(shellState_.selectedModule());
  if (list_->currentRow() != row) list_->setCurrentRow(row);
  setFixedWidth(shellState_.isSidebarCollapsed() ? 64 : 220);
}

PlayerBarView::PlayerBarView(core::AppViewModel&, std::function<void()> openJobsAndProgress,
                             QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("PlayerBarView"));
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon(QStringLiteral("waveform")).pixmap(18, 18));
  layout->addWidget(icon);
  auto* idle = plainLabel(localizedString(QStringLiteral("player.idle")), this);
  idle->setEnabled(false);
  layout->addWidget(idle, 1);
  layout->addWidget(button(localizedString(QStringLiteral("workspace.action.open_jobs")),
                           openJobsAndProgress, this));
}

OndaraAppNoticeBanner::OndaraAppNoticeBanner(const OndaraAppNotice& notice,
                                             std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("OndaraAppNoticeBanner"));
  setStyleSheet(QStringLiteral("#OndaraAppNoticeBanner { background: %1; border-radius: 12px; }"
                               " QLabel, QPushButton { color: white; }")
                    .arg(noticeColor(notice.style)));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 8, 8, 8);
  message_ = plainLabel(notice.message, this);
  layout->addWidget(message_, 1);
  auto* close = button(QStringLiteral("\u2715"), dismiss, this);
  close->setFlat(true);
  layout->addWidget(close);
}

OndaraAppAlertSheet::OndaraAppAlertSheet(const OndaraAppAlert& alert,
                                         std::function<void()> onPrimaryAction,
                                         std::function<void()> dismiss, QWidget* parent)
    : QDialog(parent),
      alert_(alert),
      onPrimaryAction_(std::move(onPrimaryAction)),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("OndaraAppAlertSheet"));
  setWindowTitle(localizedString(alert_.title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(22, 22));
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* title = plainLabel(localizedString(alert_.title), this);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  layout->addLayout(header);
  layout->addWidget(plainLabel(localizedString(alert_.message), this));
  if (alert_.suggestion && !alert_.suggestion->isEmpty()) {
    auto* suggestion = plainLabel(localizedString(*alert_.suggestion), this);
    suggestion->setEnabled(false);
    layout->addWidget(suggestion);
  }
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(button(
      localizedString(QStringLiteral("alert.action.close")), [this] { triggerDismiss(); }, this));
  if (alert_.primaryAction) {
    primary_ = button(
        localizedString(primaryActionKey(*alert_.primaryAction)),
        [this] { triggerPrimaryAction(); }, this);
    primary_->setDefault(true);
    buttons->addWidget(primary_);
  }
  layout->addLayout(buttons);
  setMinimumWidth(420);
}

QString OndaraAppAlertSheet::primaryActionText() const {
  return primary_ ? primary_->text() : QString();
}

void OndaraAppAlertSheet::triggerPrimaryAction() {
  if (onPrimaryAction_) onPrimaryAction_();
}

void OndaraAppAlertSheet::triggerDismiss() {
  if (dismiss_) dismiss_();
}

void OndaraAppAlertSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ondara::app
