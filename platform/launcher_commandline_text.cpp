/*
 * Turns an argument vector into one command text and back, using the common command-line rules for
 * double quotes and backslashes. The join is built so that
 * splitCommandArguments(joinCommandArguments(v)) gives v again.
 */
#include "platform/launcher_commandline_text.h"

namespace ZELK::Core {

namespace {

// Empty arguments are quoted too, so they survive as "" instead of vanishing between blanks.
bool needsQuotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
}

// Backslashes are counted, not written, until the next character shows whether they stand before a
// quote. Example: the four characters a, \, ", b become "a\\\"b", with three backslashes before
// the quote.
void appendQuoted(std::string& out, const std::string& argument) {
    out += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // they stand before the closing quote
    out += '"';
}

}  // namespace

std::string joinCommandArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ' ';
        if (needsQuotes(arguments[i])) {
            appendQuoted(text, arguments[i]);
        } else {
            text += arguments[i];
        }
    }
    return text;
}

std::vector<std::string> splitCommandArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            std::size_t run = 0;
            while (i + run < text.size() && text[i + run] == '\\') ++run;
            // Leaves i on the last backslash of the run, so the loop's ++i moves on to the
            // character that follows.
            i += run - 1;
            inArgument = true;
            if (i + 1 < text.size() && text[i + 1] == '"') {
                // 2n backslashes and a quote: n backslashes, the quote delimits;
                // 2n + 1: n backslashes and a literal quote.
                current.append(run / 2, '\\');
                // An odd run escapes the quote: it is added literally and skipped. An even run
                // leaves the quote to toggle quoting on the next pass.
                if (run % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(run, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
            continue;
        }
        // Outside quotes, a blank or tab ends the current argument. Repeated blanks add nothing,
        // because inArgument is then false.
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        current += c;
        inArgument = true;
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace ZELK::Core
