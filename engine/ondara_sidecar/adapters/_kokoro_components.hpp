#pragma once
// Whether a component Kokoro needs is present, asked without loading it. The phonemiser set-up
// and the Kokoro adapter's dependency checks share it.

#include <string>

namespace ondara::sidecar::adapters::detail {

// Whether a component of that module name is present, without loading it: a component the
// runtime loaded in this process, else a folder of that name on the module search path.
bool _python_module_is_installed(const std::string& module_name);
// spaCy is never loaded here, so this is the module probe of `model_name`.
bool _spacy_model_is_installed(const std::string& model_name);

}  // namespace ondara::sidecar::adapters::detail
