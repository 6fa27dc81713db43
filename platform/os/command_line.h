// Windows command-line texts and argument vectors. The loader builds the main
// program's argument vector from an INI text ("PROG.EXE /X \"C:\A B\""), and
// programs here start from argument vectors, never through a shell.
// Splitting follows the rules of CommandLineToArgvW:
//   - the first argument (the program) runs to the first blank or tab, or, when it
//     starts with a quote, to the next quote; backslashes are plain characters in it;
//     a text that starts with a blank has an empty program, an empty text no arguments;
//   - after it, blanks and tabs outside quotes separate arguments; a quote toggles
//     quoting; 2n backslashes before a quote give n backslashes (and the quote
//     toggles), 2n+1 give n backslashes and a literal quote; other backslashes are
//     plain; inside quotes, each third quote of a run of quotes is a literal quote;
//   - "" is an empty argument.
// Plain functions; thread-safe.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace os {

std::vector<std::string> CommandLineToArgv(std::string_view commandLine);
// Quotes one argument so that CommandLineToArgv gives it back unchanged.
std::string quoteArgument(std::string_view arg);

}  // namespace os
