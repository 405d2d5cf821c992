/*
 * Answers a plugin's requests through the terminal. Messages and the waiting note go to standard
 * error, while questions open /dev/tty, secrets by way of AskPassphrase and everything else by way
 * of AskLine. A false return tells the caller that no usable answer came.
 */
#include "cli/plugin_terminal.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/passphrase_prompt.h"
#include "ground/file_io.h"

namespace tavrin::cli {
namespace {

// What a plugin says, under its program's name.
void Say(std::string_view plugin, std::string_view text) {
    // The views need not end in a null byte, so each length goes along as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "tavrin-age: age-plugin-%.*s: %.*s\n", static_cast<int>(plugin.size()),
                 plugin.data(), static_cast<int>(text.size()), text.data());
}

// One line typed with echo after `prompt`, without its line end.
bool AskLine(std::string_view prompt, std::string& line) {
    const ground::io::Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid() || ground::io::WriteAll(tty.get(), prompt.data(), prompt.size()) != 0) {
        return false;
    }
    line.clear();
    char c = 0;
    while (true) {
        const std::int64_t n = ground::io::Read(tty.get(), &c, 1);
        if (n < 0) return false;
        // Input that ends without a newline still counts when something was typed: "ab" then the
        // end gives "ab", while the end alone gives false.
        if (n == 0) return !line.empty();
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
}

}  // namespace

bool TerminalPluginUi::display(std::string_view plugin, std::string_view message) {
    Say(plugin, message);
    return true;
}

bool TerminalPluginUi::request(std::string_view plugin, std::string_view prompt, bool secret,
                               std::span<char> answer, std::size_t& length) {
    const std::string asked =
        "age-plugin-" + std::string(plugin) + ": " + std::string(prompt) + " ";
    if (secret) {
        SecretText typed;
        PromptFailure failure;
        // An empty secret is refused by AskPassphrase, whereas an empty public value is accepted
        // below. The size is checked first because copy() would silently cut a longer answer; no
        // terminator is written, so `length` alone marks the end.
        if (!AskPassphrase(typed, failure, asked) || typed.size() > answer.size()) return false;
        length = typed.text().copy(answer.data(), answer.size());
        return true;
    }
    std::string typed;
    if (!AskLine(asked, typed) || typed.size() > answer.size()) return false;
    length = typed.copy(answer.data(), answer.size());
    return true;
}

bool TerminalPluginUi::confirm(std::string_view plugin, std::string_view message,
                               std::string_view yes, std::string_view no, bool& choseYes) {
    // With `yes` "Use" and `no` "Skip" the question ends in "([y] Use, [n] Skip) ". With `no`
    // empty only the first choice shows, and typing "n" just asks again.
    const std::string choices = no.empty() ? "[y] " + std::string(yes)
                                           : "[y] " + std::string(yes) + ", [n] " + std::string(no);
    const std::string asked =
        "age-plugin-" + std::string(plugin) + ": " + std::string(message) + " (" + choices + ") ";
    // Asked again until one of the choices is typed; the end of input refuses.
    for (std::string typed; AskLine(asked, typed);) {
        if (typed == "y" || typed == yes) {
            choseYes = true;
            return true;
        }
        if (!no.empty() && (typed == "n" || typed == no)) {
            choseYes = false;
            return true;
        }
    }
    return false;
}

void TerminalPluginUi::waiting(std::string_view plugin) {
    Say(plugin, "waiting for the plugin (it may want a touch of your security key)...");
}

}  // namespace tavrin::cli
