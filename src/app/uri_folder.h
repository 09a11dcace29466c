#pragma once

#include <optional>
#include <string>
#include <vector>

// The folder a drop names: the first URI decides. A folder gives its own decoded name
// (a link to a folder gives the link's path); any other name, existing or not, gives its
// parent. Nothing (the drop is refused) for an empty list, a URI that is not a local file
// URI, or a name whose status cannot be read for a reason other than its absence.
std::optional<std::string> folder_for_dropped_uris(const std::vector<std::string>& uris);

// The folder one dropped URI names, under the rules of folder_for_dropped_uris.
std::optional<std::string> folder_for_dropped_uri(const std::string& uri);
