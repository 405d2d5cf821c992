// One run of an age plugin: the program age-plugin-NAME, found in the
// absolute folders of PATH (never the working directory, never a relative
// entry), started with --age-plugin=STATE_MACHINE, its standard input and
// output the two ends of the conversation and its standard error the user's.
//
// Everything the plugin writes is hostile input. Reads are bounded (see
// plugin_messages.h); a plugin that says nothing is announced after a few
// seconds and given up after minutes, so nothing hangs; a plugin that exits
// or closes its input mid-conversation is an error, never a SIGPIPE. The
// process is reaped and its pipes closed however the run ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "ground/file_io.h"

namespace tavrin::age {

struct PluginTiming {
    // Silence after which the user is told that the plugin is still running.
    std::chrono::milliseconds announceAfter{std::chrono::seconds(5)};
    // Silence after which the plugin is given up (it may be waiting for a
    // touch of a hardware key, so this is generous).
    std::chrono::milliseconds giveUpAfter{std::chrono::minutes(5)};
};

// What runs use; tests shorten it (the hook is in the test-only library).
PluginTiming CurrentPluginTiming();
void SetPluginTimingForTesting(const PluginTiming& timing);
namespace detail {
void StorePluginTiming(const PluginTiming& timing);
}  // namespace detail

// Whether `name` is a plugin name as age allows it: letters, digits, "-_.+".
bool IsPluginName(std::string_view name);

class PluginProcess {
  public:
    PluginProcess() = default;
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // Starts age-plugin-NAME for the state machine ("recipient-v1").
    EngineStatus start(std::string_view name, std::string_view stateMachine, std::string& why);
    // Sends one message; the text is wiped afterwards (it may hold a file key).
    EngineStatus send(const Stanza& message, std::string& why);
    // The plugin's next message. `onSilence` is called once a run when the
    // plugin has said nothing for the announcement's time.
    EngineStatus receive(Stanza& message, const std::function<void()>& onSilence, std::string& why);
    // Closes the conversation and reaps the process: a plugin that ended the
    // conversation gets a moment to exit, any other is killed.
    void finish(bool conversationEnded);

  private:
    EngineStatus fail(std::string& why, const std::string& what);
    bool waitUntil(int fd, short events, std::chrono::steady_clock::time_point giveUp,
                   const std::function<void()>& onSilence);

    std::string name_;
    pid_t pid_ = -1;
    ground::io::Fd toPlugin_;
    ground::io::Fd fromPlugin_;
    std::string received_;
    bool announced_ = false;
    PluginTiming timing_;
};

}  // namespace tavrin::age
