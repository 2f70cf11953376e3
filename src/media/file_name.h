// File names as the designer's readers and writers look at them.
#pragma once

#include <cctype>
#include <string>

#include "formats/files.h"

namespace surfproj {

// The extension of the file name, from its last dot, in lower case ("" for
// none): "Vault.OBJ" gives ".obj".
// The name without its folders: "scenes/vault.toml" gives "vault.toml".
inline std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string LowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace surfproj
