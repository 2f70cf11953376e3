// The one way the designer's commands report a mistake in their input or a
// failure to write their output.
#pragma once

#include <stdexcept>
#include <string>

namespace surfproj {

// The whole English message: the file, the item and the cause. A caller
// that knows more (the scene file's line and column of the item) prefixes
// it with PrefixedError.
struct DesignError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The same error with "prefix: " in front of its message.
inline DesignError PrefixedError(const std::string& prefix, const DesignError& error) {
  return DesignError(prefix + ": " + error.what());
}

}  // namespace surfproj
