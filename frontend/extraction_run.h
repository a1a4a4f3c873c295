// The extraction run: the file specification or the response file, the
// target or destination path and the date mode from the switches, one
// progress line, and one extraction call for each file specification.
#pragma once

#include <string>
#include <string_view>

#include "archive/library.h"
#include "frontend/command_line.h"
#include "platform/dos.h"

namespace briskout::frontend {

// The part of a path after its last ":" or "\", or the whole path when it
// holds neither. A "/" separates nothing.
std::string STRIPPATH(std::string_view path);

// Runs the extraction and returns when the program is to end: after the
// last call, after a fatal status has been reported, or when the response
// file cannot be opened.
void RunExtraction(platform::Dos& dos, archive::Library& library, CommandLine& commandLine,
                   std::string_view archiveName);

}  // namespace briskout::frontend
