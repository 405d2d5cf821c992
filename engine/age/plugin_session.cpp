#include "age/plugin_session.h"

#include <sodium.h>

#include <functional>
#include <optional>

#include "age/plugin_process.h"

namespace tavrin::age {
namespace {

Stanza Message(std::string type, std::vector<std::string> args = {},
               std::span<const unsigned char> body = {}) {
    return Stanza{std::move(type), std::move(args), {body.begin(), body.end()}};
}

std::optional<std::string> DecodedArgument(const std::string& arg) {
    std::vector<unsigned char> bytes(base64::DecodedMaxSize(arg.size()));
    const auto n = base64::Decode(arg, bytes.data(), base64::Padding::None);
    if (!n) return std::nullopt;
    return ShowableText({bytes.data(), *n});
}

// One run: the process, the user interface, and the messages both ways.
class Conversation {
  public:
    Conversation(std::string_view name, PluginUserChannel* ui) : name_(name), ui_(ui) {}

    EngineStatus start(std::string_view stateMachine, std::string& why) {
        return process_.start(name_, stateMachine, why);
    }
    EngineStatus send(const Stanza& message, std::string& why) {
        return process_.send(message, why);
    }
    EngineStatus next(Stanza& message, std::string& why) {
        return process_.receive(
            message,
            [this] {
                if (ui_ != nullptr) ui_->waiting(name_);
            },
            why);
    }
    EngineStatus protocolError(std::string& why, const std::string& what) {
        process_.finish(false);
        why = "age-plugin-" + name_ + ": " + what;
        return EngineStatus::PluginFailed;
    }
    void end() { process_.finish(true); }
    // Answers one of the interactive commands; false for any other command.
    bool answerInteractive(const Stanza& command, EngineStatus& status, std::string& why);

  private:
    Stanza confirm(const Stanza& command);
    Stanza request(const Stanza& command, bool secret);

    std::string name_;
    PluginUserChannel* ui_;
    PluginProcess process_;
};

Stanza Conversation::confirm(const Stanza& command) {
    if (ui_ == nullptr || command.args.empty() || command.args.size() > 2) return Message("fail");
    const auto yes = DecodedArgument(command.args[0]);
    const auto no = command.args.size() == 2 ? DecodedArgument(command.args[1]) : std::string();
    if (!yes || !no) return Message("fail");
    bool choseYes = false;
    if (!ui_->confirm(name_, ShowableText(command.body), *yes, *no, choseYes)) {
        return Message("fail");
    }
    return Message("ok", {choseYes ? "yes" : "no"});
}

Stanza Conversation::request(const Stanza& command, bool secret) {
    SecureBuffer answer;
    if (ui_ == nullptr || !ui_->request(name_, ShowableText(command.body), secret, answer)) {
        return Message("fail");
    }
    return Message("ok", {}, answer.bytes());
}

bool Conversation::answerInteractive(const Stanza& command, EngineStatus& status,
                                     std::string& why) {
    Stanza reply;
    if (command.type == "msg") {
        const bool shown = ui_ != nullptr && ui_->display(name_, ShowableText(command.body));
        reply = Message(shown ? "ok" : "fail");
    } else if (command.type == "confirm") {
        reply = confirm(command);
    } else if (command.type == "request-public" || command.type == "request-secret") {
        reply = request(command, command.type == "request-secret");
    } else {
        return false;
    }
    status = send(reply, why);
    sodium_memzero(reply.body.data(), reply.body.size());
    return true;
}

// "error recipient 1", "error internal": the plugin's sentence, with what it names.
std::string PluginError(const Stanza& error) {
    std::string where;
    for (const std::string& arg : error.args) where += (where.empty() ? "" : " ") + arg;
    const std::string message = ShowableText(error.body);
    return where.empty() ? message : where + ": " + message;
}

EngineStatus SendPhaseOne(Conversation& run, const std::vector<Stanza>& commands,
                          std::string& why) {
    for (const Stanza& command : commands) {
        if (EngineStatus s = run.send(command, why); s != EngineStatus::Ok) return s;
    }
    return run.send(Message("done"), why);
}

std::vector<Stanza> AddIdentities(const PluginKeys& keys) {
    std::vector<Stanza> commands;
    for (const SecureBuffer* identity : keys.identities) {
        const std::string_view text(reinterpret_cast<const char*>(identity->data()),
                                    identity->size());
        commands.push_back(Message("add-identity", {std::string(text)}));
    }
    return commands;
}

void WipeArguments(std::vector<Stanza>& commands) {
    for (Stanza& command : commands) {
        for (std::string& arg : command.args) sodium_memzero(arg.data(), arg.size());
        sodium_memzero(command.body.data(), command.body.size());
    }
}

// A stanza the plugin sent in phase 2 of recipient-v1, "FILE_INDEX TYPE
// ARG...": empty, or what is wrong with it.
std::string TakeWrappedStanza(Stanza&& command, std::vector<Stanza>& out) {
    if (command.args.empty() || command.args[0] != "0") {
        return "sent a stanza for a file it was not given";
    }
    if (command.args.size() < 2) return "sent a stanza without a type";
    Stanza stanza;
    stanza.type = command.args[1];
    stanza.args.assign(command.args.begin() + 2, command.args.end());
    stanza.body = std::move(command.body);
    out.push_back(std::move(stanza));
    return {};
}

// Phase 2, the plugin's: its commands answered until its "done". `own`
// takes the state machine's own command (of type `ownType`) and says what is
// wrong with it, if anything, which ends the run; the plugin's errors are
// gathered and end it after its "done".
EngineStatus RunPhaseTwo(Conversation& run, std::string_view ownType,
                         const std::function<std::string(Stanza&)>& own, std::string& why) {
    std::string errors;
    while (true) {
        Stanza command;
        if (EngineStatus s = run.next(command, why); s != EngineStatus::Ok) return s;
        if (command.type == "done") break;
        EngineStatus status = EngineStatus::Ok;
        if (run.answerInteractive(command, status, why)) {
            if (status != EngineStatus::Ok) return status;
            continue;
        }
        Stanza reply = Message("ok");
        if (command.type == ownType) {
            const std::string wrong = own(command);
            if (!wrong.empty()) return run.protocolError(why, wrong);
        } else if (command.type == "error") {
            errors += (errors.empty() ? "" : "; ") + PluginError(command);
        } else {
            reply = Message("unsupported");
        }
        if (EngineStatus s = run.send(reply, why); s != EngineStatus::Ok) return s;
    }
    run.end();
    if (!errors.empty()) return run.protocolError(why, errors);
    return EngineStatus::Ok;
}

// A file key the plugin sent: empty, or what is wrong with it.
std::string TakeFileKey(Stanza& command, SecureBuffer& found) {
    const bool ours = command.args.size() == 1 && command.args[0] == "0";
    const bool sized = command.body.size() == kFileKeySize;
    const bool first = found.empty();
    if (ours && sized && first) found = SecureBuffer::CopyOf(command.body);
    sodium_memzero(command.body.data(), command.body.size());
    if (!ours) return "sent a file key for a file it was not given";
    if (!sized) return "sent a file key of the wrong size";
    if (!first) return "sent a second file key for the file";
    return {};
}

}  // namespace

std::string ShowableText(std::span<const unsigned char> bytes) {
    std::string text(bytes.begin(), bytes.end());
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) c = '?';
    }
    return text;
}

EngineStatus RunRecipientV1(std::string_view name, const PluginKeys& keys,
                            std::span<const unsigned char> fileKey, PluginUserChannel* ui,
                            std::vector<Stanza>& out, std::string& why) {
    Conversation run(name, ui);
    if (EngineStatus s = run.start("recipient-v1", why); s != EngineStatus::Ok) return s;
    std::vector<Stanza> commands;
    for (const std::string& recipient : keys.recipients) {
        commands.push_back(Message("add-recipient", {recipient}));
    }
    for (Stanza& add : AddIdentities(keys)) commands.push_back(std::move(add));
    commands.push_back(Message("wrap-file-key", {}, fileKey));
    const EngineStatus sent = SendPhaseOne(run, commands, why);
    WipeArguments(commands);
    if (sent != EngineStatus::Ok) return sent;
    std::vector<Stanza> stanzas;
    const auto take = [&](Stanza& command) {
        return TakeWrappedStanza(std::move(command), stanzas);
    };
    if (EngineStatus s = RunPhaseTwo(run, "recipient-stanza", take, why); s != EngineStatus::Ok) {
        return s;
    }
    const std::size_t wanted = keys.recipients.size() + keys.identities.size();
    if (stanzas.size() < wanted) {
        return run.protocolError(why, "wrapped the file key in " + std::to_string(stanzas.size()) +
                                          " stanzas for " + std::to_string(wanted) + " keys");
    }
    for (Stanza& stanza : stanzas) out.push_back(std::move(stanza));
    return EngineStatus::Ok;
}

EngineStatus RunIdentityV1(std::string_view name, const PluginKeys& keys,
                           std::span<const Stanza> stanzas, PluginUserChannel* ui,
                           SecureBuffer& fileKey, std::string& why) {
    Conversation run(name, ui);
    if (EngineStatus s = run.start("identity-v1", why); s != EngineStatus::Ok) return s;
    std::vector<Stanza> commands = AddIdentities(keys);
    for (const Stanza& stanza : stanzas) {
        std::vector<std::string> args{"0", stanza.type};
        args.insert(args.end(), stanza.args.begin(), stanza.args.end());
        commands.push_back(Message("recipient-stanza", std::move(args), stanza.body));
    }
    const EngineStatus sent = SendPhaseOne(run, commands, why);
    WipeArguments(commands);
    if (sent != EngineStatus::Ok) return sent;
    SecureBuffer found;
    const auto take = [&](Stanza& command) { return TakeFileKey(command, found); };
    if (EngineStatus s = RunPhaseTwo(run, "file-key", take, why); s != EngineStatus::Ok) return s;
    if (found.empty()) return EngineStatus::WrongPassphrase;
    fileKey = std::move(found);
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
