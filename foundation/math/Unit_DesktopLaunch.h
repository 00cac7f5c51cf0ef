#pragma once
// Opening URLs and documents with the desktop's default handler, and
// starting programs without waiting for them. Programs start from an
// argument vector, never through a shell, so names and URLs reach them
// exactly as given; the desktop's handler is "xdg-open", found on PATH.

#include <string>

// Opens the URL (zero-terminated UTF-8) with the desktop's handler. False
// for nullptr (nothing is started), for a text that is not an absolute URL
// (scheme ":" and only URL characters, "%" followed by two hexadecimal
// digits), and when the handler cannot be started.
bool OpenURL(const char* URL);

// Opens the file with the desktop's default application; false for an
// empty name or when the handler cannot be started.
bool OpenDocument(const std::string& FileName);

// Starts Command (a path, or a name looked up on PATH) with Parameters split
// at blanks and tabs into separate arguments (no quoting, no shell
// expansion) in Folder as working directory (the current one when empty),
// without waiting. False when the program cannot be started (not found, not
// executable, folder missing).
bool ExecuteInBackground(const std::string& Command, const std::string& Parameters, const std::string& Folder);
