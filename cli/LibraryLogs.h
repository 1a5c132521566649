#pragma once
// The libraries' own log lines (the movie libraries', the encoders', what
// libraries print on stderr themselves) stay off stderr unless --verbose
// asks for them: an error they log waits for the tool's message of what
// failed, which quotes it, and the rest is dropped. Nothing here reaches
// the image or movie libraries, so the executable that only parses links
// none of them.

#include <string>
#include <string_view>

namespace mvs::cli {

// A library's message, which may run over several lines, as one.
std::string OneLine(std::string text);

// Keeps what libraries print on the C library's stderr themselves
// (libpng's "libpng error: ..." beside the reason OpenImageIO reports, x265's
// banner) off the terminal. The tool's own messages go through std::cerr,
// which keeps the stream it started with. Called at start, before any
// library is used.
void KeepLibrariesOffStderr();

// From now on the libraries' logs go to stderr as they come (--verbose),
// those the tool routes after the name of the part that logged them.
void ShowLibraryLogs();
bool LibraryLogsShown();

// A piece of a library's log, from any thread: pieces up to a newline make
// a line. `speaker` names the part of the library that logs it ("libx264");
// an error is kept for LastLibraryError.
void TakeLibraryLog(std::string_view speaker, bool error, std::string_view piece);

// "libx264: width not divisible by 2 (63x63)": the last error a library
// logged since the last call, or "" when none. The errors logged until now
// are explained by the failure that quotes it.
std::string LastLibraryError();

// After a run that succeeded: a line on the errors the libraries logged
// that no failure explained (a damaged frame a decoder concealed), or ""
// when there were none.
std::string UnexplainedLibraryErrors();

}  // namespace mvs::cli
