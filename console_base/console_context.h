// What every command needs from the program: the message box seam, the engine
// component facility and the file steps over drive C:.
#pragma once

#include <functional>
#include <memory>

#include <tavrin/encryption_engine.h>

namespace tavrin {

class UiPort;
namespace console_runtime {
class FileSteps;
}

using EngineFactory = std::function<std::unique_ptr<EncryptionEngine>()>;

struct ConsoleContext {
    UiPort& ui;
    EngineFactory createEngine;
    console_runtime::FileSteps& files;
};

}  // namespace tavrin
