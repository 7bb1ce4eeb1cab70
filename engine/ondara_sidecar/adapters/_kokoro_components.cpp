/*
 * Both probes end in one look-up, which loads nothing.
 */
#include "ondara_sidecar/adapters/_kokoro_components.hpp"

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"

namespace ondara::sidecar::adapters::detail {

bool _python_module_is_installed(const std::string& module_name) {
  // A Kokoro pipeline already loaded by the runtime stands for this module, so it needs no folder
  // on the search path.
  if (module_name == "mlx_audio" && model_runtime::kokoro_pipeline::loaded()) return true;
  return runtime_features::module_search_path().find_module(module_name);
}

bool _spacy_model_is_installed(const std::string& model_name) {
  return _python_module_is_installed(model_name);
}

}  // namespace ondara::sidecar::adapters::detail
