// Quoting for /bin/sh of the texts a command line takes from file names and file contents, and
// the reading of one such word back (for the operations the launcher carries out itself).
//
// A quoted word holds no byte that the loader or the launcher's own command scan would take for
// a separator: carriage return, the operation bytes 19h-1Fh and every other control byte except
// line feed and tab are written as "$(printf '\ooo')" inside double quotes; a line feed stays a
// line feed inside single quotes (the loader hands the script to /bin/sh whole). A single quote is
// written as "'" and the rest goes into single quotes. No backslash ever appears outside quotes,
// so a DOS path (with its backslashes) reads back unchanged as a word of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// True when /bin/sh would take some byte of text for more than itself (blanks, quotes, $, `,
// \, globs, redirections, separators, a leading ~, '=', control bytes), or text is empty.
// Bytes 80h and above are plain bytes to the shell.
bool needsShellQuote(std::string_view text);

// text as one shell word: unchanged when it needs no quoting, else quoted as described above.
std::string shellQuote(std::string_view text);

// Reads the word that starts at pos (blanks before it skipped): plain bytes above blank are taken
// as they stand, '...' and "..." as written by shellQuote (inside double quotes only plain text
// and the printf form). pos moves past the word. Nothing when no word starts there, or a quote is
// not closed, or a double-quoted part holds anything shellQuote does not write.
std::optional<std::string> readShellWord(std::string_view line, std::size_t& pos);

}  // namespace vx
