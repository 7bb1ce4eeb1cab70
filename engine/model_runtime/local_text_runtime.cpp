/*
 * Answers null, which tells callers that no local text runtime exists.
 */
#include "model_runtime/local_text_runtime.hpp"

namespace ondara::model_runtime {

std::shared_ptr<const LocalTextRuntime> local_text_runtime() { return nullptr; }

}  // namespace ondara::model_runtime
