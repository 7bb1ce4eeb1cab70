#pragma once
// The failure of an MCP registration, shared by the installer and its per-tool readers.

#include <exception>
#include <string>

namespace ondara::core {

class OndaraMCPInstallerError : public std::exception {
 public:
  enum class Code {
    unsupportedTarget,
    launcherUnavailable,
    configurationInvalid,
    nameConflict,
    configurationChanged,
    commandUnavailable,
    commandFailed,
  };
  explicit OndaraMCPInstallerError(Code code);
  Code code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Code code_;
  std::string text_;
};

}  // namespace ondara::core
