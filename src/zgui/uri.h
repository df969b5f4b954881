// File names from the text/uri-list a file manager hands over on a drop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// The URIs of a text/uri-list: one per line (CRLF or LF), comment lines
// (starting with '#') and blank lines left out.
std::vector<std::string> uriLines(std::string_view list);

// The absolute path a file URI names on this machine: "file:///p",
// "file://localhost/p" or "file://<host>/p" where <host> is `hostName`,
// percent escapes decoded. Nothing for other schemes, other hosts, a broken
// or NUL escape, or a relative path.
std::optional<std::string> fileFromUri(std::string_view uri, std::string_view hostName);

// This machine's host name ("" when unknown).
std::string localHostName();

}  // namespace zgui
