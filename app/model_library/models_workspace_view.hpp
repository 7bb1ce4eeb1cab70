#pragma once
// The main window's models workspace: the model library list in the wide card grid. A click on
// an entry asks the window to show that entry's detail card.

#include <functional>

#include "app/ui_kit/workspace_page.hpp"

namespace ondara::app {

class ModelLibraryContent;

class ModelsWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  ModelsWorkspaceView(core::AppViewModel& viewModel,
                      std::function<void(const QString& entryID)> openDetail,
                      QWidget* parent = nullptr);

  ModelLibraryContent& content() const { return *content_; }

 private:
  ModelLibraryContent* content_;
};

}  // namespace ondara::app
