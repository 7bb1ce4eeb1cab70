#pragma once
// The storage page's frame: one section stacking the seven panels, with the short-lived notice
// toast over its top trailing corner, and the timing of its census refreshes (while visible:
// 150 ms after it shows, then every 60 s; once when the engine comes up while it is visible).

#include <qcoro/qcorotask.h>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/settings/storage/storage_page_model.hpp"
#include "app/settings/storage/storage_rows.hpp"
#include "core/api/engine_status.hpp"
#include "core/support/cancel.hpp"
#include "core/support/task_holder.hpp"

class QComboBox;
class QVBoxLayout;

class QGraphicsDropShadowEffect;

namespace ondara::app {

class SettingsToggleRow;

// The toast of the page's notice: a check mark and the message on a rounded card.
class DiskJanitorNoticeToast final : public QFrame {
 public:
  DiskJanitorNoticeToast(const QString& message, QWidget* parent = nullptr);
  QString message() const { return message_->text(); }
  // The opacity the whole toast (fill, outline, texts and shadow) is drawn at.
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  // Fades the toast to `to` over `milliseconds` (ease in and out), deleting it at the end when
  // `deleteAtEnd`; at once while animations are off.
  void fadeTo(double to, int milliseconds, bool deleteAtEnd);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The colours of the appearance shown, at the toast's opacity.
  void restyle();

  QLabel* check_;
  QLabel* message_;
  QGraphicsDropShadowEffect* shadow_;
  double opacity_ = 1;
};

class SettingsStorageSectionView final : public QWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    // The refresh loop while visible; it ends when its token is cancelled.
    std::function<QCoro::Task<void>(core::CancelToken)> onRefreshWhileVisible;
    // Starts one refresh that outlives the section.
    std::function<void()> onRefreshForStateChange;
  };

  explicit SettingsStorageSectionView(Callbacks callbacks, QWidget* parent = nullptr);

  // Shows the seven panels (overview, locations, request audit, operation history, maintenance,
  // shortcuts, danger), in this order, taking them over. A panel already shown that holds the
  // same items keeps its widgets and takes the new one's texts, values and enabled states;
  // others (all with `replace`) are replaced where they stand.
  void showPanels(const QList<QWidget*>& panels, bool replace);
  void setNotice(const std::optional<QString>& notice, const std::optional<QUuid>& token);
  void setStorageSectionVisible(bool visible);
  void setStatePhase(core::SidecarPhase phase);

  DiskJanitorNoticeToast* toast() const { return toast_; }
  // Whether the refresh loop runs for a visible section (a cancelled one ends at its next wait).
  bool isRefreshLoopRunning() const { return visible_ && visibleTask_.isRunning(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeToast();

  Callbacks callbacks_;
  QVBoxLayout* column_;
  QList<QPointer<QWidget>> panels_;
  QPointer<DiskJanitorNoticeToast> toast_;
  std::optional<QUuid> noticeToken_;
  bool visible_ = false;
  std::optional<core::SidecarPhase> phase_;
  core::TaskHolder visibleTask_;
};

// The property naming the items a panel was built for (the folders or actions its rows call on);
// a panel built for other items is replaced rather than updated.
inline constexpr char kStoragePanelItems[] = "storagePanelItems";
// Makes `shown` show what `fresh`, built the same way, shows: texts, tooltips, enabled states,
// switch and chooser values and bar fractions, keeping every widget. The overview's body is
// swapped whole when its widgets differ. False, touching nothing, when the two panels differ
// in their items or widgets outside that body.
bool adoptStoragePanel(QWidget& shown, QWidget& fresh);

// The overview panel: total, second line, hint, volume box, breakdown and footnote.
// Every panel takes its tints from the current look and follows its changes.
QWidget* makeStorageOverviewPanel(const StoragePageModel& model, std::function<void()> onRefresh);

// The two policy panels' bindings.
struct StorageRetentionBinding {
  std::function<qint64()> get;
  std::function<void(qint64)> set;
};
struct StorageSwitchBinding {
  std::function<bool()> get;
  std::function<void(bool)> set;
};

QWidget* makeStorageRequestAuditPanel(StorageSwitchBinding auditRequests,
                                      StorageRetentionBinding retention,
                                      StorageSwitchBinding hideSystemNoise,
                                      StorageSwitchBinding meaningfulRequestsOnly,
                                      const QList<qint64>& choices, int pickerWidth);
QWidget* makeStorageOperationHistoryPanel(StorageSwitchBinding includeExternal,
                                          StorageRetentionBinding retention,
                                          const QList<qint64>& choices, int pickerWidth);
// The panel of the maintenance rows with its note.
QWidget* makeDiskJanitorPanel(const QList<QWidget*>& rows);
// A panel of rows under a title, with dividers between them.
QWidget* makeStorageRowsPanel(const QString& titleKey, const QString& icon,
                              const QList<QWidget*>& rows);
QWidget* makeStorageDangerPanel(const QString& buttonTitleKey, bool isButtonDisabled,
                                std::function<void()> onTrigger,
                                const std::optional<QString>& lastCleanup, StorageTint keepTint);

// The picker's stored day count for a chosen text: a decimal integer (optional sign, digits
// only, 64-bit), else `fallback`.
qint64 retentionChoiceValue(const QString& text, qint64 fallback);
// Fills `picker` with the choices ("Forever" for 0) and selects `days` (none when not among them).
void fillRetentionPicker(QComboBox& picker, const QList<qint64>& choices, qint64 days);

}  // namespace ondara::app
