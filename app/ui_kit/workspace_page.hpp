#pragma once
// What every workspace of the main window shares: whether it is on screen, its isActive input,
// and (while the workspaces are placeholders) a draft field whose text survives module switches.

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class WorkspacePage : public QWidget {
  Q_OBJECT

 public:
  WorkspacePage(core::AppViewModel& viewModel, const QString& titleKey, QWidget* parent = nullptr);
  // A page of its own making: no hint and no draft field (draft() must not be called).
  struct WithoutDraft {};
  WorkspacePage(core::AppViewModel& viewModel, WithoutDraft, QWidget* parent = nullptr);

  core::AppViewModel& viewModel() const { return viewModel_; }
  // The environment value workspaceIsVisible (true by default).
  bool workspaceIsVisible() const { return workspaceIsVisible_; }
  void setWorkspaceIsVisible(bool visible);
  // The isActive input of the workspaces that take one.
  bool isActive() const { return isActive_; }
  void setActive(bool active);

  QPlainTextEdit& draft() const { return *draft_; }

 Q_SIGNALS:
  void workspaceIsVisibleChanged(bool visible);
  void activeChanged(bool active);

 protected:
  // Where a workspace adds its own controls, above the draft field.
  QVBoxLayout& body() const { return *body_; }

 private:
  core::AppViewModel& viewModel_;
  QVBoxLayout* body_;
  QPlainTextEdit* draft_ = nullptr;
  bool workspaceIsVisible_ = true;
  bool isActive_ = false;
};

}  // namespace ondara::app
