// What a plugin may ask of its user while it runs, handed to the program that
// uses the library: the library itself never reads or writes a terminal.
//
// Texts from a plugin reach these functions with control characters (other
// than line feeds and tabs) replaced by '?', so that a hostile plugin cannot
// drive the user's terminal through them.
#pragma once

#include <string_view>

#include "ground/secure_buffer.h"

namespace tavrin::age {

class PluginUserChannel {
  public:
    virtual ~PluginUserChannel() = default;
    // A message for the user ("insert your token"); false when none can be shown.
    virtual bool display(std::string_view plugin, std::string_view message) = 0;
    // A value the user types in answer to `prompt`, in guarded memory; a
    // secret one (a PIN) is not echoed. False when none can be had.
    virtual bool request(std::string_view plugin, std::string_view prompt, bool secret,
                         SecureBuffer& answer) = 0;
    // A choice between `yes` and `no` (empty when the plugin offers only
    // `yes`); false when it cannot be asked.
    virtual bool confirm(std::string_view plugin, std::string_view message, std::string_view yes,
                         std::string_view no, bool& choseYes) = 0;
    // The plugin has said nothing for a few seconds; told once a run.
    virtual void waiting(std::string_view plugin) = 0;
};

}  // namespace tavrin::age
