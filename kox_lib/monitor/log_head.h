// The fixed head of every log file: title, style sheet, script, header bar.
#pragma once

#include "monitor/line_out.h"

#include <string_view>

namespace kox::monitor {

// Writes the head for a file of the device `io_id` begun on the given local
// date. It ends with an opened "<article>" and no line end; the file is never
// closed further, browsers supply the missing end tags.
void write_document_head(LineOut &out, std::string_view io_id, int year, int month, int day);

} // namespace kox::monitor
