// `qxf list --json`: one document for every archive named.
#pragma once

#include <string>
#include <vector>

#include "qxf/listing.h"

namespace briskout::qxf {

// {"archives": [{"path", "comment", "members": [{"name", "name_hex", "size",
// "packed_size", "method", "date_time", "offset", "data_offset"}], and
// "error" when the archive could not be read whole}]}, with a line end.
// With --salvage, each member also has "found_by": "chain" or "scanning".
std::string JsonListing(const std::vector<ListedArchive>& archives);

}  // namespace briskout::qxf
