#pragma once
// The panel of one audited request: capability, task (input rows or transcript, the source
// audio while its file exists), caller, request line, request id and result with the first
// output artifact; or the select-request card. Also the small pieces the workspace's list rows
// share with it.

#include <QWidget>
#include <functional>
#include <optional>

#include "app/shell/shell_state.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"

class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

using NoticePresenter = std::function<void(const QString& message, OndaraAppNotice::Style style,
                                           std::optional<double> seconds)>;

// The status dot and text of an entry.
QWidget* statusBadge(const core::RequestAuditEntry& entry, int dotSize, QFont::Weight weight,
                     double fontSize, QWidget* parent);
// The symbol on a rounded tile of the tint at 0.16, 34 × 34.
QWidget* capabilityIconTile(const std::function<QColor()>& tint, const QString& symbolName,
                            QWidget* parent);
// The title and subtitle of an entry in a column with 4 px between.
// Rows keep each text on one line (`wraps` false).
QWidget* capabilityTitleBlock(const core::RequestAuditEntry& entry, QWidget* parent,
                              bool wraps = true);
// The tray symbol and the text of `key` in a bordered card.
QWidget* emptyStateCard(const QString& key, QWidget* parent);
// Clears the clipboard, puts `text` on it and shows the 1 s copied notice.
void copyToPasteboard(const QString& text, const NoticePresenter& notice);

class RequestAuditDetailPanel final : public QWidget {
  Q_OBJECT

 public:
  RequestAuditDetailPanel(core::AppViewModel& viewModel, NoticePresenter notice,
                          QWidget* parent = nullptr);

  // Rebuilds when the entry, its history match or the source file's presence changed.
  void update(const std::optional<core::RequestAuditEntry>& entry);
  const std::optional<core::RequestAuditEntry>& entry() const { return entry_; }
  // Number of rebuilds so far.
  int rebuildCount() const { return rebuilds_; }

 private:
  struct Key {
    std::optional<core::RequestAuditEntry> entry;
    std::optional<core::TranscriptionHistoryEntry> match;
    bool sourceExists = false;
    bool operator==(const Key&) const = default;
  };
  void rebuild(const Key& key);
  QWidget* section(const QString& labelKey, QWidget* content, bool separated);
  QWidget* copyableValue(const QString& value, const QString& name);
  QWidget* taskSummary(const Key& key);
  QWidget* callerBlock(const core::RequestAuditEntry& entry);

  core::AppViewModel& viewModel_;
  NoticePresenter notice_;
  std::optional<Key> shown_;
  std::optional<core::RequestAuditEntry> entry_;
  QWidget* body_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  int rebuilds_ = 0;
};

}  // namespace ondara::app
