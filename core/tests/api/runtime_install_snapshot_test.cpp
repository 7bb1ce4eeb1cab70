// The jobs overlay's runtime install snapshots as the view model builds them from the engine's
// install jobs and the catalogue's runtime descriptors.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace install_snapshots {
namespace {

// Sets only the id, task, status and capability. Progress, error and timestamps keep their
// defaults, which the job_other expectation relies on.
JobResponse runtimeInstall(QString id, QString capability, JobStatus status) {
  JobResponse job;
  job.id = std::move(id);
  job.task = QStringLiteral("runtime.install");
  job.status = status;
  // The result has to hold a value before the capability can be written through the arrow.
  job.result = JobResultResponse{};
  job.result->capabilityID = std::move(capability);
  return job;
}

class RuntimeInstallSnapshotTest : public test::FakeSidecarViewModelTest {};

TEST_F(RuntimeInstallSnapshotTest, TitlesComeFromTheDeclaringModelElseTheCapability) {
  TranscriptionModelOption declaring;
  declaring.id = QStringLiteral("whisper-mlx");
  declaring.displayName = QStringLiteral("Whisper");
  // The descriptor names mlx, the same capability the failed job carries, and supplies the title
  // and detail text expected for it.
  declaring.runtimeManagement = RuntimeManagementDescriptor::make(
      QStringLiteral("mlx"), std::nullopt, {}, {QStringLiteral("mlx")},
      QStringLiteral("MLX runtime"), QStringLiteral("Runs models on the GPU."), false,
      RuntimeCapabilityDownloadPolicy::promptOnFirstUse,
      RuntimeCapabilityInstallScope::managedData, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt);
  ModelCatalog catalog;
  catalog.transcriptionModels = {declaring};
  sidecar_->catalogScript.always(catalog);
  // The catalogue is loaded before the jobs are read. An assert stops the test here, since the
  // title checks mean nothing without the declaring model.
  ASSERT_TRUE(test::runTask(model_->refreshModels(true, false)));

  JobResponse failed = runtimeInstall(QStringLiteral("job_mlx"), QStringLiteral("mlx"),
                                      JobStatus::failed);
  failed.progress = 35;
  // The third string, the "Try again." text, has no counterpart in the expected snapshot, which
  // holds just the code and the message.
  failed.error = JobErrorResponse{QStringLiteral("runtime_install_failed"),
                                  QStringLiteral("The package could not be copied."),
                                  QStringLiteral("Try again.")};
  // Both times are exact in binary floating point, so they can be compared for equality.
  failed.createdAt = 100.5;
  failed.updatedAt = 200.25;
  // No model in the catalogue declares cuda-extras, so this job exercises the fallback.
  const JobResponse unknown = runtimeInstall(QStringLiteral("job_other"),
                                             QStringLiteral("cuda-extras"), JobStatus::processing);
  // One scripted reply carries both jobs and must be queued before the refresh that consumes it.
  sidecar_->runtimeInstallJobsScript.pushValue({failed, unknown});
  test::runTask(model_->refreshRuntimeInstallJobs(false));

  const QList<RuntimeInstallProgressSnapshot> snapshots = model_->runtimeInstallProgressSnapshots();
  // Looking up by id keeps the test independent of snapshot order. A missing id records a failure
  // and yields a default snapshot, so the end iterator is never dereferenced.
  auto snapshot = [&](const char* id) {
    auto found = std::find_if(snapshots.begin(), snapshots.end(),
                              [id](const auto& s) { return s.id == QLatin1String(id); });
    EXPECT_NE(found, snapshots.end()) << id;
    return found == snapshots.end() ? RuntimeInstallProgressSnapshot{} : *found;
  };
  EXPECT_EQ(snapshot("job_mlx"),
            (RuntimeInstallProgressSnapshot{
                QStringLiteral("job_mlx"), QStringLiteral("mlx"), QStringLiteral("MLX runtime"),
                QStringLiteral("Runs models on the GPU."), JobStatus::failed, 35,
                QStringLiteral("runtime_install_failed"),
                QStringLiteral("The package could not be copied."), 100.5, 200.25}));
  // With no descriptor, the capability id stands in for both title and detail. Progress is 0, and
  // the error and time fields stay empty.
  EXPECT_EQ(snapshot("job_other"),
            (RuntimeInstallProgressSnapshot{
                QStringLiteral("job_other"), QStringLiteral("cuda-extras"),
                QStringLiteral("cuda-extras"), QStringLiteral("cuda-extras"),
                JobStatus::processing, 0, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt}));
}

}  // namespace
}  // namespace install_snapshots
}  // namespace ondara::core
