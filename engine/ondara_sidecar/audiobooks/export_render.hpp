#pragma once
// Rendering of one claimed export: the fragments joined into one WAV, chapter marks, the encode
// through FFmpeg and the manifest beside the delivered file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/ffmpeg_runner.hpp"

namespace ondara::sidecar::audiobooks {

inline constexpr std::string_view MANIFEST_SCHEMA = "ondara.audiobook.v2";
inline constexpr std::size_t EXPORT_BLOCK_FRAMES = 8192;

// <artifact root>/audiobook-exports.
std::filesystem::path export_folder();

// A value for FFmpeg's metadata file: "\" doubled, "=", ";" and "#" escaped, line feeds made
// spaces.
std::string _ffmetadata_escape(std::string_view value);

// Seconds as whole milliseconds, halves to the even neighbour.
std::int64_t _milliseconds(double seconds);

// Joins the items' fragments in order and delivers them in the claim's format with a manifest,
// both in export_folder(). On any failure (cancellation included) every file of the render is
// removed before the failure is raised again.
RenderedExport render_export(const ExportClaim& claim, const std::vector<ExportItem>& items,
                             const ShouldContinue& should_continue = nullptr);

}  // namespace ondara::sidecar::audiobooks
