// What plugins ask of the user, answered on the terminal: their messages and
// the note that one is still running on standard error, PINs and other
// secrets without echo as the passphrase is asked, public values and choices
// typed on /dev/tty (never standard input, which may carry the data).
#pragma once

#include <tavrin/age_cxx.h>

namespace tavrin::cli {

class TerminalPluginUi final : public age::PluginUi {
  public:
    bool display(std::string_view plugin, std::string_view message) override;
    bool request(std::string_view plugin, std::string_view prompt, bool secret,
                 std::span<char> answer, std::size_t& length) override;
    bool confirm(std::string_view plugin, std::string_view message, std::string_view yes,
                 std::string_view no, bool& choseYes) override;
    void waiting(std::string_view plugin) override;
};

}  // namespace tavrin::cli
