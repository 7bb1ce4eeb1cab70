#pragma once
// Catalogue entries and download states for the model library's tests and benchmarks.

#include <QString>

#include "core/api/model_catalog.hpp"

namespace ondara::app::test {

// An available model of `task` without variants, named by its id.
inline core::TTSModelOption taskOption(const char* id, core::ModelLibraryTask task) {
  core::TTSModelOption model;
  model.id = QString::fromLatin1(id);
  model.task = task;
  model.displayName = model.id;
  model.status = core::ModelStatus::available;
  return model;
}

// A download of `ref` under way at `bytes` of 1 GB, at 20 MB/s, with its time left.
inline core::ModelDownloadState transferringDownload(const QString& ref, const QString& jobID,
                                                     core::JobStatus status, qint64 bytes) {
  core::ModelDownloadState download;
  download.jobID = jobID;
  download.modelRef = ref;
  download.status = status;
  download.totalBytes = 1'000'000'000;
  download.downloadedBytes = bytes;
  download.progress = static_cast<double>(bytes) / 1e7;
  download.speedBytesPerSecond = 20'000'000;
  download.etaSeconds = static_cast<double>(1'000'000'000 - bytes) / 20'000'000;
  download.currentFile = QStringLiteral("model.safetensors");
  return download;
}

}  // namespace ondara::app::test
