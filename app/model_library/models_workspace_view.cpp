/*
 * Fills the body of a workspace page with the model library list in its wide grid, without
 * horizontal padding of its own, and passes the id of a selected entry to the callback given at
 * construction.
 */
#include "app/model_library/models_workspace_view.hpp"

#include <QVBoxLayout>

#include "app/model_library/model_library_content.hpp"

namespace ondara::app {

ModelsWorkspaceView::ModelsWorkspaceView(core::AppViewModel& viewModel,
                                         std::function<void(const QString& entryID)> openDetail,
                                         QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent) {
  setObjectName(QStringLiteral("ModelsWorkspaceView"));
  ModelLibraryContent::Options options;
  options.usesWideCardGrid = true;
  options.horizontalPadding = 0;
  options.trailingPadding = 0;
  content_ = new ModelLibraryContent(viewModel, options, this);
  body().addWidget(content_, 1);
  // The callback is moved into the connection, which ends with this page; an empty callback is
  // skipped.
  connect(content_, &ModelLibraryContent::entrySelected, this,
          [openDetail = std::move(openDetail)](const QString& id) {
            if (openDetail) openDetail(id);
          });
}

}  // namespace ondara::app
