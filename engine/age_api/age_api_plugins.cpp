// <tavrin/age.h>: the caller's functions for what plugins ask, and the
// plugin without an identity of its own.
#include <tavrin/age.h>

#include <memory>
#include <string>

#include "age/plugin_user_channel.h"
#include "age_api/age_handles.h"
#include "age_api/status.h"

namespace tavrin {
namespace {

// Room for a typed answer: far past any PIN or passphrase.
constexpr std::size_t kAnswerRoom = 4096;

// The caller's C functions as the age layer's user interface.
class CallerChannel final : public age::PluginUserChannel {
  public:
    explicit CallerChannel(const tavrin_age_plugin_ui& ui) : ui_(ui) {}

    // The C function reports success with 0, which becomes true here; a missing function counts as
    // not shown. A string_view need not end in a NUL, hence the std::string copies, whose pointers
    // are good only during the call.
    bool display(std::string_view plugin, std::string_view message) override {
        return ui_.display != nullptr && ui_.display(ui_.context, std::string(plugin).c_str(),
                                                     std::string(message).c_str()) == 0;
    }

    bool request(std::string_view plugin, std::string_view prompt, bool secret,
                 SecureBuffer& answer) override {
        if (ui_.request == nullptr) return false;
        // The typed answer may be a secret, so the caller's function writes into a SecureBuffer;
        // if none can be had, the request fails before anyone is asked.
        SecureBuffer room = SecureBuffer::TryAllocate(kAnswerRoom);
        if (room.empty()) return false;
        std::size_t length = 0;
        const int s =
            ui_.request(ui_.context, std::string(plugin).c_str(), std::string(prompt).c_str(),
                        secret ? 1 : 0, reinterpret_cast<char*>(room.data()), room.size(), &length);
        // The length comes from the caller's function, so it is checked before first() uses it: a
        // length equal to the room is accepted, one more is refused.
        if (s != 0 || length > room.size()) return false;
        // Copies only the bytes reported as used. The length starts at 0, so a function that
        // succeeds without setting it gives an empty answer.
        answer = SecureBuffer::CopyOf(room.bytes().first(length));
        return true;
    }

    bool confirm(std::string_view plugin, std::string_view message, std::string_view yes,
                 std::string_view no, bool& choseYes) override {
        if (ui_.confirm == nullptr) return false;
        const std::string noText(no);
        int chose = 0;
        // An empty `no` goes out as NULL, so the caller's function can tell a question with one
        // choice from one with two.
        const int s =
            ui_.confirm(ui_.context, std::string(plugin).c_str(), std::string(message).c_str(),
                        std::string(yes).c_str(), no.empty() ? nullptr : noText.c_str(), &chose);
        // Written even when the function failed, so the return value must be looked at first. A
        // function that succeeds without setting its choice counts as not having chosen yes.
        choseYes = chose != 0;
        return s == 0;
    }

    void waiting(std::string_view plugin) override {
        if (ui_.waiting != nullptr) ui_.waiting(ui_.context, std::string(plugin).c_str());
    }

  private:
    // A copy, so the caller's struct may go away after the setter returns. The context is copied
    // only as a pointer, and what it points to must last as long as the functions can be called.
    tavrin_age_plugin_ui ui_;
};

// A NULL interface becomes an empty pointer, which the setters below hand on in place of a
// channel. Otherwise each call makes a channel of its own, so recipients and identities do not
// share one.
std::shared_ptr<age::PluginUserChannel> UiFrom(const tavrin_age_plugin_ui* ui) {
    if (ui == nullptr) return nullptr;
    return std::make_shared<CallerChannel>(*ui);
}

}  // namespace
}  // namespace tavrin

using tavrin::CEntry;
using tavrin::EngineStatus;

extern "C" int tavrin_age_recipients_set_plugin_ui(tavrin_age_recipients* recipients,
                                                   const tavrin_age_plugin_ui* ui) {
    return CEntry("setting the plugins' user interface", [&] {
        if (recipients == nullptr) return EngineStatus::BadArgument;
        recipients->keys.setPluginUi(tavrin::UiFrom(ui));
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_identities_set_plugin_ui(tavrin_age_identities* identities,
                                                   const tavrin_age_plugin_ui* ui) {
    return CEntry("setting the plugins' user interface", [&] {
        if (identities == nullptr) return EngineStatus::BadArgument;
        identities->keys.setPluginUi(tavrin::UiFrom(ui));
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_identities_add_plugin(tavrin_age_identities* identities,
                                                const char* name) {
    return CEntry("adding a plugin", [&] {
        // The name is required, unlike the type in tavrin_age_identities_generate, where NULL
        // selects a default.
        if (identities == nullptr || name == nullptr) return EngineStatus::BadArgument;
        std::string why;
        return tavrin::Explain(identities->keys.addPlugin(name, why), "adding a plugin", why);
    });
}
